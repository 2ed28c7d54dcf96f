// Tray, shortcuts and notifications of the headless backend: records kept in
// the application's own state, so they go away with it.
#include <map>
#include <mutex>

#include "fw/headless_desktop.hpp"
#include "fw/plugin.hpp"

namespace fw {
namespace headless {
namespace {

// One icon, shared by the FakeDesktop list and the HeadlessTray that create_tray hands out, so a
// change made through the icon shows up in the list.
struct FakeTray {
  TrayRecord rec;
  TrayMenuHandler handler;
};

// mu guards the containers and notify_error below it. Functions that call a handler copy it out
// first and release mu, since a handler may come back into them.
struct FakeDesktop {
  FakeDesktop() = default;
  FakeDesktop(const FakeDesktop&) = delete;
  ~FakeDesktop();
  std::mutex mu;
  std::vector<std::shared_ptr<FakeTray>> trays;
  std::map<std::string, std::pair<Accelerator, ShortcutHandler>> shortcuts;  // by toolkit form
  std::vector<NotificationRecord> notes;
  std::optional<std::string> notify_error;
};

// Chords taken in this process, like grabs on one X server: by whom.
std::mutex g_grab_mu;
// Guarded by g_grab_mu. The value is only an identity to compare: the address of the FakeDesktop
// that registered the chord, or of kOtherProgram.
std::map<std::string, const void*> g_grabs;
const int kOtherProgram = 0;

// Gives back this application's chords, so the next application in the process can register them;
// entries held by others stay.
FakeDesktop::~FakeDesktop() {
  std::lock_guard lock(g_grab_mu);
  for (auto it = g_grabs.begin(); it != g_grabs.end();)
    it = it->second == this ? g_grabs.erase(it) : std::next(it);
}

FakeDesktop& desktop(const AppHandle& app) {
  if (auto* d = app.state<FakeDesktop>()) return *d;
  app.emplace<FakeDesktop>();
  return *app.state<FakeDesktop>();
}

class HeadlessTray final : public TrayIcon {
 public:
  HeadlessTray(const AppHandle& app, std::shared_ptr<FakeTray> tray) : core_(app.core()), tray_(std::move(tray)) {}
  Result<void> set_title(const std::optional<std::string>& title) override {
    // An empty title is stored as no title, the same form create_tray gives it.
    return change([&](TrayRecord& r) { r.title = title && !title->empty() ? title : std::nullopt; });
  }
  Result<void> set_tooltip(const std::string& tooltip) override {
    return change([&](TrayRecord& r) { r.tooltip = tooltip; });
  }

 private:
  // Common path of the setters: the application must still exist and the call must come from its
  // main thread. Either failure leaves the record untouched.
  template <class F>
  Result<void> change(F&& f) {
    auto core = core_.lock();
    if (!core) return error("the application has ended");
    AppHandle app(core);
    if (!app.on_main_thread()) return error("tray calls belong on the main thread");
    auto& d = desktop(app);
    std::lock_guard lock(d.mu);
    f(tray_->rec);
    return {};
  }
  // Weak: the icon lives in the application's own state, and a strong
  // reference would keep the application alive forever.
  std::weak_ptr<detail::AppCore> core_;
  std::shared_ptr<FakeTray> tray_;
};

}  // namespace

std::optional<TrayRecord> tray(const AppHandle& app, const std::string& id) {
  auto& d = desktop(app);
  std::lock_guard lock(d.mu);
  for (auto& t : d.trays)
    if (t->rec.id == id) return t->rec;
  return std::nullopt;
}

bool click_tray_item(AppHandle& app, const std::string& tray_id, const std::string& item_id) {
  // Copied out under the lock and called after it is released: mu is not recursive, so a handler
  // that calls set_title would otherwise block on itself.
  TrayMenuHandler handler;
  {
    auto& d = desktop(app);
    std::lock_guard lock(d.mu);
    for (auto& t : d.trays)
      if (t->rec.id == tray_id) handler = t->handler;
  }
  // Covers both an unknown tray and one without a handler; item_id is not checked against the
  // menu.
  if (!handler) return false;
  handler(app, item_id);
  return true;
}

std::vector<std::string> shortcuts(const AppHandle& app) {
  auto& d = desktop(app);
  std::lock_guard lock(d.mu);
  std::vector<std::string> out;
  for (auto& [k, v] : d.shortcuts) out.push_back(v.first.text());
  return out;
}

bool press_shortcut(AppHandle& app, const std::string& accelerator, ShortcutState state) {
  auto a = parse_accelerator(accelerator);
  if (!a) return false;
  ShortcutHandler handler;
  {
    auto& d = desktop(app);
    std::lock_guard lock(d.mu);
    // Looked up by toolkit form, so different spellings that parse to the same chord find one
    // entry.
    auto it = d.shortcuts.find(a->toolkit());
    if (it == d.shortcuts.end()) return false;
    handler = it->second.second;
  }
  if (handler) handler(app, ShortcutEvent{*a, state});
  return true;
}

// Plays another program holding the chord. emplace does not overwrite, so a chord an application
// already has stays with it; text that does not parse is kept as its own key.
HeldShortcut::HeldShortcut(const std::string& accelerator) {
  auto a = parse_accelerator(accelerator);
  key_ = a ? a->toolkit() : accelerator;
  std::lock_guard lock(g_grab_mu);
  g_grabs.emplace(key_, &kOtherProgram);
}

HeldShortcut::~HeldShortcut() {
  std::lock_guard lock(g_grab_mu);
  auto it = g_grabs.find(key_);
  // Only erases a grab marked as foreign, as the constructor may have found the chord taken.
  if (it != g_grabs.end() && it->second == &kOtherProgram) g_grabs.erase(it);
}

std::vector<NotificationRecord> notifications(const AppHandle& app) {
  auto& d = desktop(app);
  std::lock_guard lock(d.mu);
  return d.notes;
}

// Makes later Notification::show calls fail with this text and record nothing; nullopt lets them
// succeed again.
void fail_notifications(const AppHandle& app, std::optional<std::string> error) {
  auto& d = desktop(app);
  std::lock_guard lock(d.mu);
  d.notify_error = std::move(error);
}

}  // namespace headless

Result<std::unique_ptr<TrayIcon>> create_tray(const AppHandle& app, TrayOptions options) {
  if (!app.on_main_thread()) return error("the tray is created on the main thread");
  if (options.id.empty()) return error("a tray icon needs an id");
  auto& d = headless::desktop(app);
  auto t = std::make_shared<headless::FakeTray>();
  t->rec = headless::TrayRecord{options.id,      std::move(options.icon), options.icon_as_template,
                                options.tooltip, options.title,           std::move(options.menu),
                                options.menu_on_left_click};
  if (t->rec.title && t->rec.title->empty()) t->rec.title.reset();
  t->handler = std::move(options.on_menu_event);
  {
    // Check and insertion share one lock, so two icons cannot both pass with the same id.
    std::lock_guard lock(d.mu);
    for (auto& other : d.trays)
      if (other->rec.id == t->rec.id) return error("a tray icon \"" + t->rec.id + "\" already exists");
    d.trays.push_back(t);
  }
  return std::unique_ptr<TrayIcon>(std::make_unique<headless::HeadlessTray>(app, t));
}

namespace plugins {

Result<void> GlobalShortcut::register_shortcut(const AppHandle& app, const std::string& accelerator,
                                               ShortcutHandler handler) {
  auto a = parse_accelerator(accelerator);
  if (!a) return error(a.error());
  if (!app.on_main_thread()) return error("shortcuts are registered on the main thread");
  auto& d = headless::desktop(app);
  {
    // The process-wide grab comes first: a refused chord leaves the shortcuts map as it was. The
    // two locks are taken one after the other, not nested.
    std::lock_guard lock(headless::g_grab_mu);
    auto [it, fresh] = headless::g_grabs.emplace(a->toolkit(), &d);
    // A chord this application already holds passes, and the assignment below then replaces its
    // handler.
    if (!fresh && it->second != &d) return error(a->text() + " is held by another program");
  }
  std::lock_guard lock(d.mu);
  d.shortcuts[a->toolkit()] = {*a, std::move(handler)};
  return {};
}

std::optional<std::string> Notification::init(AppHandle&, const json&) { return std::nullopt; }

Result<void> Notification::show(const AppHandle& app, const std::string& title, const std::string& body) {
  auto& d = headless::desktop(app);
  std::lock_guard lock(d.mu);
  if (d.notify_error) return error(*d.notify_error);
  d.notes.push_back({title, body});
  return {};
}

}  // namespace plugins
}  // namespace fw
