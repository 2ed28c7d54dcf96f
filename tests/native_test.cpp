// The desktop shell on the headless backend: tray, due count, shortcut,
// windows, notifications, links, and the window-state plug-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "assets.hpp"
#include "context.hpp"
#include "fw/headless.hpp"
#include "fw/headless_desktop.hpp"
#include "lib.hpp"
#include "native.hpp"
#include "testing/temp_dir.hpp"

namespace {

using fw::json;
using fw::headless::Harness;
using tavelo::native::TrayState;

// The same set-up for every harness in these tests. Two harnesses given the same root share their
// files on disk, which is how the window-state tests imitate a restart.
fw::headless::Options options(std::filesystem::path root = {}) {
  fw::headless::Options o;
  o.root = std::move(root);
  o.context = tavelo::build_context(tavelo::embedded_assets());
  o.on_run_event = tavelo::on_run_event;
  return o;
}

struct App {
  Harness h{tavelo::configure, options()};
  // EXPECT is used because ASSERT returns from the function and cannot be used in a constructor.
  // The message dereferences start_error() only when the check fails, since gtest evaluates the
  // streamed part only then.
  App() { EXPECT_FALSE(h.start_error()) << *h.start_error(); }
  // Returns a copy of the record as it is now, so call it again after each change.
  fw::headless::TrayRecord tray() { return *fw::headless::tray(h.app(), "main"); }
  // Picks the events of one name in the order they were sent. The tests call h.pump() first, and
  // the list keeps growing until clear_events().
  std::vector<fw::headless::Emitted> events(const std::string& name) {
    std::vector<fw::headless::Emitted> out;
    for (auto& e : h.emitted())
      if (e.event == name) out.push_back(e);
    return out;
  }
};

// ---- due count -----------------------------------------------------------------

TEST(DueCount, TitleAndTooltip) {
  struct Case {
    std::uint32_t n;
    std::optional<std::string> title;
    std::string tooltip;
  };
  // 4294967295 is the largest 32-bit unsigned count; formatted as a signed number it would read
  // -1.
  for (const auto& c : std::vector<Case>{
           {0, std::nullopt, "Tavelo"},
           {1, "1", "Tavelo・今天 1 個字到期"},
           {4294967295u, "4294967295", "Tavelo・今天 4294967295 個字到期"},
       }) {
    EXPECT_EQ(tavelo::native::due_title(c.n), c.title) << c.n;
    EXPECT_EQ(tavelo::native::due_tooltip(c.n), c.tooltip) << c.n;
  }
}

TEST(DueCount, CommandChangesTheTrayAndZeroRemovesTheTitle) {
  App a;
  EXPECT_EQ(a.tray().title, std::nullopt);
  EXPECT_EQ(a.tray().tooltip, "Tavelo");

  auto r = a.h.invoke("main", "set_due_count", {{"n", 5u}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(a.tray().title, "5");
  EXPECT_EQ(a.tray().tooltip, "Tavelo・今天 5 個字到期");

  // Bad counts change nothing.
  for (json bad : {json(-1), json(2.5), json(4294967296ull), json("3")})
    EXPECT_FALSE(a.h.invoke("main", "set_due_count", {{"n", bad}}).ok) << bad;
  EXPECT_FALSE(a.h.invoke("main", "set_due_count", json::object()).ok);
  // Still 5 after -1, 2.5, 4294967296, the text "3" and a missing n. Wrapped to 32 bits,
  // 4294967296 would be 0 and would have removed the title.
  EXPECT_EQ(a.tray().title, "5");

  // The tray belongs to the app, so the call also works under the quick window's label.
  ASSERT_TRUE(a.h.invoke("quick", "set_due_count", {{"n", 0u}}).ok);
  EXPECT_EQ(a.tray().title, std::nullopt) << "never \"0\"";
  EXPECT_EQ(a.tray().tooltip, "Tavelo");
}

TEST(DueCount, WithoutATrayIconItSucceedsQuietly) {
  TrayState empty;
  EXPECT_TRUE(tavelo::native::set_due_count(empty, 3));
}

// ---- tray ----------------------------------------------------------------------------

TEST(Tray, BuiltBySetup) {
  App a;
  auto t = a.tray();
  EXPECT_TRUE(t.icon_as_template);
  EXPECT_TRUE(t.menu_on_left_click);
  ASSERT_EQ(t.menu.size(), 5u);
  struct Item {
    std::string id, text, accelerator;
  };
  // The order matters, as rows are compared by position. The row of empty strings is the
  // separator, which is checked again after the loop.
  std::vector<Item> expected = {{"review", "開始複習", ""},
                                {"ask", "隨手問", "Alt+Space"},
                                {"", "", ""},
                                {"show", "打開 Tavelo", ""},
                                {"quit", "結束", "Ctrl+Q"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = t.menu[i];
    EXPECT_EQ(e.id, expected[i].id) << i;
    EXPECT_EQ(e.text, expected[i].text) << i;
    EXPECT_EQ(e.accelerator ? e.accelerator->text() : "", expected[i].accelerator) << i;
    EXPECT_TRUE(e.enabled) << i;
  }
  EXPECT_TRUE(t.menu[2].separator());
  ASSERT_NE(a.h.app().state<TrayState>(), nullptr);
}

// A template icon carries its shape in the alpha channel alone, so red, green and blue have to be
// 0 in every pixel.
TEST(Tray, PictureIsBlackDrawnWithAlpha) {
  fw::Icon icon = tavelo::native::tray_image();
  ASSERT_EQ(icon.width, 44);
  ASSERT_EQ(icon.height, 44);
  ASSERT_EQ(icon.rgba.size(), 44u * 44 * 4);
  int opaque = 0, clear = 0;
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    EXPECT_EQ(icon.rgba[i] | icon.rgba[i + 1] | icon.rgba[i + 2], 0) << "pixel " << i / 4;
    opaque += icon.rgba[i + 3] == 255;
    clear += icon.rgba[i + 3] == 0;
  }
  // Rows are stored top to bottom with four bytes per pixel, alpha last. For (22, 17) that is (17
  // * 44 + 22) * 4 + 3 = 3083.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 44 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(43, 43), 0);
  EXPECT_EQ(alpha(22, 17), 255) << "the middle bar of 日";
  EXPECT_EQ(alpha(22, 3), 255) << "the bubble's top edge";
  EXPECT_EQ(alpha(10, 20), 0) << "inside the bubble, beside the glyph";
  EXPECT_GT(opaque, 200);
  // More than 968 of the 1936 pixels must be fully clear. Partly transparent edge pixels fall into
  // neither count, so the two sums need not add up to the whole.
  EXPECT_GT(clear, 44 * 44 / 2);
}

TEST(Tray, MenuItems) {
  App a;
  auto& app = a.h.app();
  ASSERT_TRUE(app.window("main"));
  // Hidden first, so that the review click has to bring the window back and not merely find it
  // there.
  ASSERT_TRUE(app.window("main")->hide());

  // "開始複習": main back in front first, then the event to main only.
  ASSERT_TRUE(fw::headless::click_tray_item(app, "main", "review"));
  a.h.pump();
  EXPECT_TRUE(a.h.window("main")->visible);
  EXPECT_TRUE(a.h.window("main")->focused);
  auto review = a.events("tray-review");
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0].target, "main");
  EXPECT_TRUE(review[0].payload.is_null());

  // "隨手問" toggles the quick window.
  fw::headless::click_tray_item(app, "main", "ask");
  ASSERT_TRUE(a.h.window("quick"));
  EXPECT_TRUE(a.h.window("quick")->focused);

  // Unknown ids do nothing at all.
  a.h.clear_events();
  for (const char* id : {"", "Review", "open", "quit "}) fw::headless::click_tray_item(app, "main", id);
  a.h.pump();
  EXPECT_TRUE(a.h.emitted().empty());
  EXPECT_TRUE(a.h.window("quick")->visible);
  EXPECT_FALSE(a.h.exit_code());

  ASSERT_TRUE(app.window("main")->hide());
  fw::headless::click_tray_item(app, "main", "show");
  EXPECT_TRUE(a.h.window("main")->visible);
  EXPECT_TRUE(a.h.window("main")->focused);

  fw::headless::click_tray_item(app, "main", "quit");
  a.h.pump();
  EXPECT_EQ(a.h.exit_code(), 0);
}

// ---- quick window ---------------------------------------------------------------------

TEST(QuickWindow, StateTable) {
  App a;
  auto& app = a.h.app();
  auto toggle = [&] { tavelo::native::toggle_quick(app); };
  // Looks the window up anew each time, because the toggles and the close change or remove it.
  auto quick = [&] { return a.h.window("quick"); };

  // absent -> visible and focused
  toggle();
  ASSERT_TRUE(quick());
  EXPECT_EQ(quick()->url, "app://localhost/index.html#/quick");
  EXPECT_EQ(quick()->title, "隨手問");
  EXPECT_TRUE(quick()->visible && quick()->focused);

  // visible and focused -> hidden
  toggle();
  EXPECT_FALSE(quick()->visible);

  // hidden -> visible and focused, the same window
  ASSERT_TRUE(app.window("quick")->set_zoom(1.3));  // marks this window
  toggle();
  EXPECT_TRUE(quick()->visible && quick()->focused);
  // The zoom set before the toggle is still there, so the window was shown again and not rebuilt.
  EXPECT_EQ(quick()->zoom, 1.3);

  // visible, not focused -> focused, not hidden
  ASSERT_TRUE(app.window("main")->set_focus());
  ASSERT_FALSE(quick()->focused);
  toggle();
  EXPECT_TRUE(quick()->visible && quick()->focused);

  // visible -> hide_quick -> hidden
  auto r = a.h.invoke("quick", "hide_quick");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(quick()->visible);

  // closing destroys it; the next toggle makes a fresh one
  a.h.request_close("quick");
  EXPECT_FALSE(quick());
  EXPECT_TRUE(a.h.window("main")) << "main is not touched";
  toggle();
  ASSERT_TRUE(quick());
  // The zoom is back at its default, which proves that this is a new window.
  EXPECT_EQ(quick()->zoom, 1.0);
  EXPECT_TRUE(quick()->visible && quick()->focused);
}

TEST(QuickWindow, HideQuickWithoutAQuickWindow) {
  App a;
  auto r = a.h.invoke("main", "hide_quick");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  // Hiding must not create the window as a side effect.
  EXPECT_FALSE(a.h.window("quick"));
}

TEST(QuickWindow, ShortcutTogglesOnPressOnly) {
  App a;
  auto& app = a.h.app();
  EXPECT_EQ(fw::headless::shortcuts(app), std::vector<std::string>{"Alt+Space"});
  ASSERT_TRUE(fw::headless::press_shortcut(app, "Alt+Space", fw::ShortcutState::Pressed));
  ASSERT_TRUE(a.h.window("quick"));
  // A key stroke delivers both a press and a release. If the release toggled too, one stroke would
  // open the window and close it again.
  fw::headless::press_shortcut(app, "Alt+Space", fw::ShortcutState::Released);
  EXPECT_TRUE(a.h.window("quick")->visible) << "a release does nothing";
  fw::headless::press_shortcut(app, "Alt+Space", fw::ShortcutState::Pressed);
  EXPECT_FALSE(a.h.window("quick")->visible);
}

TEST(QuickWindow, AHeldShortcutOnlyPrintsALine) {
  // Takes the shortcut before the app starts, so that the registration during set-up fails. It has
  // to be declared before the harness.
  fw::headless::HeldShortcut other("Alt+Space");
  // The line is printed while the harness is being built, so the capture encloses the construction
  // and ends before the checks.
  testing::internal::CaptureStderr();
  Harness h(tavelo::configure, options());
  std::string err = testing::internal::GetCapturedStderr();
  // A shortcut taken by another program must not stop the app from starting.
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  EXPECT_NE(err.find("could not register ⌥Space: "), std::string::npos) << err;
  EXPECT_TRUE(fw::headless::shortcuts(h.app()).empty());
  // The menu item still works.
  fw::headless::click_tray_item(h.app(), "main", "ask");
  ASSERT_TRUE(h.window("quick"));
  EXPECT_TRUE(h.window("quick")->visible);
}

// ---- main window ---------------------------------------------------------------------

TEST(OpenMain, PathNullOrAbsentSendsNothingEmptySendsEmpty) {
  App a;
  ASSERT_TRUE(a.h.app().window("main")->hide());
  // A missing path and a null one mean the same: show the main window and send no event. An empty
  // string is a real value and does reach the page, as the next loop shows.
  for (json args : {json::object(), json{{"path", nullptr}}}) {
    auto r = a.h.invoke("quick", "open_main", args);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.is_null());
  }
  a.h.pump();
  EXPECT_TRUE(a.h.window("main")->visible);
  EXPECT_TRUE(a.h.window("main")->focused);
  EXPECT_TRUE(a.events("open-path").empty());

  for (std::string path : {"", "/lexicon?select=w1"}) {
    ASSERT_TRUE(a.h.invoke("quick", "open_main", {{"path", path}}).ok);
  }
  a.h.pump();
  auto sent = a.events("open-path");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "main");
  EXPECT_EQ(sent[0].payload, "");
  EXPECT_EQ(sent[1].payload, "/lexicon?select=w1");

  EXPECT_FALSE(a.h.invoke("quick", "open_main", {{"path", 7}}).ok);
}

// ---- notifications ---------------------------------------------------------------------

TEST(Notify, PassesTitleAndBodyAndReportsTheServicesText) {
  App a;
  auto& app = a.h.app();
  ASSERT_TRUE(a.h.invoke("main", "notify", {{"title", "該複習了"}, {"body", "今天有 3 個字"}}).ok);
  ASSERT_TRUE(a.h.invoke("main", "notify", {{"title", ""}, {"body", ""}}).ok);
  // A missing body is refused before anything is shown.
  EXPECT_FALSE(a.h.invoke("main", "notify", {{"title", "x"}}).ok);
  auto shown = fw::headless::notifications(app);
  // Two, not three: the call without a body left nothing behind, while empty texts are valid and
  // were shown.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "該複習了");
  EXPECT_EQ(shown[0].body, "今天有 3 個字");
  EXPECT_EQ(shown[1].title, "");
  EXPECT_EQ(shown[1].body, "");

  // From here on the service fails, and its text has to come back as the command's error, word for
  // word.
  fw::headless::fail_notifications(app, "Notifications are turned off");
  auto r = a.h.invoke("main", "notify", {{"title", "t"}, {"body", "b"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Notifications are turned off");
}

// ---- opening links ---------------------------------------------------------------------

class OpenUrl : public testing::Test {
 protected:
  // PATH is reduced to the temporary folder, so the only opener that can be found is the one a
  // test installs there. In the test that installs none, the search has to fail.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAKE_OPENER_STATUS");
  }
  // An opener that writes its argument count, each argument and its pid.
  void install_opener(const std::string& tail = "") {
    // The script calls mv by its full path because PATH holds nothing but this folder. It writes
    // the arguments to a temporary name and renames the file at the end, so "argv" never exists
    // half written. The pid is stored before the rename, so it is there once "argv" is.
    std::ofstream f(dir_ / "xdg-open");
    f << "#!/bin/sh\n"
      << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << (dir_ / "argv.tmp").string()
      << "'\n"
      << "echo $$ > '" << (dir_ / "pid").string() << "'\n"
      << "/bin/mv '" << (dir_ / "argv.tmp").string() << "' '" << (dir_ / "argv").string() << "'\n"
      << tail << "exit ${FAKE_OPENER_STATUS:-0}\n";
    // Closing writes out the buffered text. It also has to come before the script is run, as Linux
    // can refuse to execute a file that is open for writing.
    f.close();
    chmod((dir_ / "xdg-open").c_str(), 0755);
  }
  // Called right after open_url, which works because open_url waits for a short-lived opener to
  // finish.
  std::string recorded() { return testing_files::read_file(dir_ / "argv"); }
  testing_files::TempDir tmp_{"opener"};
  // Initialised from tmp_, so it has to stay declared after it; members are set up in the order of
  // their declaration.
  std::filesystem::path dir_ = tmp_.path();
  std::string old_path_;
};

TEST_F(OpenUrl, AddressIsTheOnlyArgumentAndTheStatusIsNotExamined) {
  install_opener();
  // Full of characters that a shell would act on. The recorded count of 1 and the unchanged text
  // show that the address is passed as a single argument and not through a command line.
  const std::string url = "https://auth.example.com/authorize?a=1&b=$(id)`x` ;|<> 'q' \"d\"";
  ASSERT_TRUE(tavelo::native::open_url(url));
  EXPECT_EQ(recorded(), "1\n" + url + "\n");

  setenv("FAKE_OPENER_STATUS", "4", 1);
  // Removes the first record, so the check below cannot pass on the old file.
  std::filesystem::remove(dir_ / "argv");
  EXPECT_TRUE(tavelo::native::open_url("HTTP://127.0.0.1:8080/callback"));
  EXPECT_EQ(recorded(), "1\nHTTP://127.0.0.1:8080/callback\n");
}

TEST_F(OpenUrl, OnlyWebAddressesReachTheOpener) {
  install_opener();
  for (const char* url : {"file:///etc/passwd", "/usr/share/applications/evil.desktop", "evil.desktop",
                          "-x", "--help", "javascript:alert(1)", "mailto:a@b.c", "httpx://a", "http:/a", " https://a",
                          ""}) {
    auto r = tavelo::native::open_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "無法開啟瀏覽器") << url;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "argv")) << "the opener must not have run";
}

TEST_F(OpenUrl, NoOpenerFails) {
  auto r = tavelo::native::open_url("https://example.com/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "無法開啟瀏覽器");
}

TEST_F(OpenUrl, AnOpenerThatStaysIsNotAwaitedForever) {
  // exec replaces the shell with sleep under the same process id, so the stored pid is that of the
  // process that stays.
  install_opener("exec /bin/sleep 60\n");
  // The opener sleeps for 60 seconds, but the wait ends after 200 ms and the call still reports
  // success.
  EXPECT_TRUE(tavelo::native::open_url("https://example.com/", std::chrono::milliseconds(200)));
  std::ifstream pid_file(dir_ / "pid");
  pid_t pid = 0;
  pid_file >> pid;
  // The pid stays 0 or less if the file could not be read, and kill() with 0 would reach the
  // test's own process group, so the test must stop here.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only tests whether the process exists. The real kill that follows
  // keeps the sleeper from outliving the test.
  EXPECT_EQ(kill(pid, 0), 0) << "still running";
  kill(pid, SIGKILL);
}

// ---- accelerators --------------------------------------------------------------------------

TEST(Accelerator, ParsesTheTextForm) {
  struct Case {
    const char* text;
    const char* toolkit;  // nullptr: refused
  };
  // Modifier names ignore case. Cmd, Ctrl and CmdOrCtrl all become Control, and option means Alt.
  // Function keys run from F1 to F24, and a letter is stored in lower case. An empty piece, an
  // unknown or repeated modifier, or a key of two letters refuses the whole text.
  for (const auto& c : std::vector<Case>{
           {"Alt+Space", "<Alt>space"},
           {"Ctrl+Q", "<Control>q"},
           {"Cmd+Q", "<Control>q"},
           {"CmdOrCtrl+Shift+k", "<Control><Shift>k"},
           {"option+space", "<Alt>space"},
           {"Super+F12", "<Super>F12"},
           {"Enter", "Return"},
           {"Q", "q"},
           {"", nullptr},
           {"Alt+", nullptr},
           {"+Q", nullptr},
           {"Alt++Q", nullptr},
           {"Hyper+Q", nullptr},
           {"Alt+Alt+Q", nullptr},
           {"Ctrl+F0", nullptr},
           {"Ctrl+F25", nullptr},
           {"Ctrl+QQ", nullptr},
       }) {
    auto a = fw::parse_accelerator(c.text);
    if (!c.toolkit) {
      EXPECT_FALSE(a) << c.text;
      continue;
    }
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->toolkit(), c.toolkit) << c.text;
  }
  // A menu item with an unreadable accelerator is refused outright and not built without one. An
  // empty id is refused too.
  EXPECT_FALSE(fw::menu_item("x", "X", true, "Ctrl+Nope"));
  EXPECT_FALSE(fw::menu_item("", "X", true, ""));
}

// ---- window state --------------------------------------------------------------------------

class WindowStateTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return root_ / "config" / "com.oskerra.tavelo" / ".window-state.json"; }
  // One run of the program that records `windows` and quits.
  void run(const fw::WindowStates& windows) {
    // Each call is a whole start and quit on the same root, so what it leaves on disk is found by
    // the next harness. The geometry goes straight into the plug-in, and exit() takes effect when
    // the queue is pumped.
    Harness h(tavelo::configure, options(root_));
    auto* ws = h.app().plugin<fw::plugins::WindowState>();
    ASSERT_NE(ws, nullptr);
    for (const auto& [label, g] : windows) ws->record(label, g);
    h.app().exit(0);
    h.pump();
    ASSERT_EQ(h.exit_code(), 0);
  }
  std::optional<fw::WindowGeometry> restored(const std::string& label) {
    // A new harness on the same root stands for the next start of the program.
    Harness h(tavelo::configure, options(root_));
    return h.app().plugin<fw::plugins::WindowState>()->restore(label, true);
  }
  testing_files::TempDir tmp_{"ws"};
  std::filesystem::path root_ = tmp_.path();
};

TEST_F(WindowStateTest, MainSurvivesARestartQuickIsNeverRecorded) {
  fw::WindowGeometry main{1400, 900, 40, 60, true, true, true, false};
  fw::WindowGeometry quick{600, 500, 1, 2, false, true, true, false};
  run({{"main", main}, {"quick", quick}});
  EXPECT_EQ(restored("main"), main);
  EXPECT_EQ(restored("quick"), std::nullopt);
  // The file itself is read as well. That restore gives nothing for "quick" does not prove that
  // its entry was never written.
  auto saved = fw::parse_window_states([&] {
    std::ifstream f(file());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }());
  EXPECT_EQ(saved.count("quick"), 0u);
  EXPECT_EQ(saved.count("main"), 1u);
  EXPECT_EQ(testing_files::mode_of(file()), 0600u);
}

TEST_F(WindowStateTest, AMainWindowHiddenAtQuitComesBackVisible) {
  // As it is when the user quits from the tray with the window hidden. Only the visible flag is
  // corrected on restore, while the size stays; otherwise the next start would show no window.
  fw::WindowGeometry hidden{1320, 840, 0, 0, false, /*visible=*/false, true, false};
  run({{"main", hidden}});
  auto g = restored("main");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->visible);
  EXPECT_EQ(g->width, 1320);
}

TEST_F(WindowStateTest, UnreadableOrOddEntriesAreSkipped) {
  // No run has created the folder yet, so the test makes it before writing the file by hand.
  std::filesystem::create_directories(file().parent_path());
  // The unnamed stream is destroyed at the end of the statement, which writes and closes the file
  // before the harness reads it.
  std::ofstream(file()) << "{not json";
  EXPECT_EQ(restored("main"), std::nullopt);

  std::ofstream(file()) << R"({"main": {"width": -5, "height": 10},
                               "other": {"width": 800, "height": 600, "x": 3},
                               "quick": {"width": 800, "height": 600}})";
  // The negative width spoils this entry only; "other" in the same file is still read.
  EXPECT_EQ(restored("main"), std::nullopt);
  auto other = restored("other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->x, std::nullopt) << "half a position is no position";

  // Another window's entry outlives a run that did not show it; the denied
  // one is dropped.
  run({{"main", fw::WindowGeometry{1200, 700, 5, 5, false, true, true, false}}});
  EXPECT_TRUE(restored("other"));
  EXPECT_TRUE(restored("main"));
  std::ifstream f(file());
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str().find("quick"), std::string::npos);
}

}  // namespace
