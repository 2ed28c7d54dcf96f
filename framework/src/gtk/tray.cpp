// The tray icon as an Ayatana AppIndicator (a StatusNotifierItem with its
// menu exported over D-Bus). Without a tray host the indicator waits quietly
// for one to appear.
#include <libayatana-appindicator/app-indicator.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "../core/app_core.hpp"
#include "fw/tray.hpp"

namespace fw {
namespace {

struct ItemData {
  std::weak_ptr<detail::AppCore> core;
  std::shared_ptr<TrayMenuHandler> handler;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  try {
    auto* item = static_cast<ItemData*>(data);
    auto core = item->core.lock();
    if (!core || !item->handler || !*item->handler) return;
    AppHandle app(core);
    (*item->handler)(app, item->id);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fw: tray menu handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "fw: tray menu handler failed\n");
  }
}

class GtkTray final : public TrayIcon {
 public:
  GtkTray(AppIndicator* indicator, GtkWidget* menu, GtkAccelGroup* accels)
      : indicator_(indicator), menu_(menu), accels_(accels) {}
  ~GtkTray() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    // The menu goes first, while everything that watches it still exists.
    gtk_widget_destroy(menu_);
    g_object_unref(indicator_);
    g_object_unref(menu_);
    g_object_unref(accels_);
  }
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Result<void> set_title(const std::optional<std::string>& title) override {
    if (!on_main()) return error("tray calls belong on the main thread");
    const char* text = title ? title->c_str() : "";
    app_indicator_set_label(indicator_, text, text);
    return {};
  }
  Result<void> set_tooltip(const std::string& tooltip) override {
    if (!on_main()) return error("tray calls belong on the main thread");
    app_indicator_set_title(indicator_, tooltip.c_str());
    return {};
  }

 private:
  static bool on_main() { return g_main_context_is_owner(g_main_context_default()); }
  AppIndicator* indicator_;
  GtkWidget* menu_;
  GtkAccelGroup* accels_;
};

// Tray hosts read the icon from a file: an icon name in a folder of ours.
std::string icon_name(const std::string& identifier, const std::string& id) {
  std::string name = identifier + "-tray-" + id;
  for (auto& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
  return name;
}

Result<void> write_icon(const Icon& icon, const std::filesystem::path& file) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                             icon.width * 4);
  g_bytes_unref(bytes);
  if (!pix) return error("could not make the tray picture");
  // Written beside and renamed, so a host never reads half a file.
  auto tmp = file;
  tmp += ".tmp";
  GError* err = nullptr;
  gboolean ok = gdk_pixbuf_save(pix, tmp.c_str(), "png", &err, nullptr);
  g_object_unref(pix);
  if (!ok) {
    std::string msg = err ? err->message : "unknown failure";
    if (err) g_error_free(err);
    return error("could not write the tray picture: " + msg);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) return error("could not write the tray picture: " + ec.message());
  return {};
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> create_tray(const AppHandle& app, TrayOptions options) {
  if (!app.on_main_thread()) return error("the tray is created on the main thread");
  if (options.id.empty()) return error("a tray icon needs an id");
  const Icon& icon = options.icon;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != static_cast<size_t>(icon.width * icon.height * 4))
    return error("the tray picture is not RGBA of its size");
  auto cache = app.app_cache_dir();
  if (!cache) return error(cache.error());
  auto dir = *cache / "tray";
  if (auto r = ensure_private_dir(dir); !r) return error("could not create the tray folder: " + r.error());
  std::string name = icon_name(app.context().config.identifier, options.id);
  if (auto r = write_icon(icon, dir / (name + ".png")); !r) return error(r.error());

  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accels);
  auto handler = std::make_shared<TrayMenuHandler>(std::move(options.on_menu_event));
  for (const auto& entry : options.menu) {
    GtkWidget* item;
    if (entry.separator()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      if (entry.accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(entry.accelerator->toolkit().c_str(), &key, &mods);
        // Shown beside the item (and exported to the tray host); the group is
        // in no window, so the key itself is left to whoever owns it.
        if (key) gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
      }
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                            new ItemData{app.core(), handler, entry.id},
                            +[](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
                            GConnectFlags(0));
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }

  AppIndicator* indicator =
      app_indicator_new(options.id.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) {
    g_object_unref(menu);
    g_object_unref(accels);
    return error("could not create the tray icon");
  }
  app_indicator_set_icon_theme_path(indicator, dir.c_str());
  // A status-notifier item has no template pictures and opens its menu on a
  // left click by itself; the flags need nothing more here.
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_title(indicator, options.tooltip.c_str());
  const char* title = options.title ? options.title->c_str() : "";
  app_indicator_set_label(indicator, title, title);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIcon>(std::make_unique<GtkTray>(indicator, menu, accels));
}

}  // namespace fw
