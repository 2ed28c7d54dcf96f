// Desktop notifications through libnotify.
#include <libnotify/notify.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "fw/app.hpp"
#include "fw/plugin.hpp"

namespace fw::plugins {
namespace {

// Bounds the capability question, so a server that never answers costs no
// more than this before the text goes out as it is.
constexpr int kCapsTimeoutMs = 2000;

std::mutex g_caps_mu;
std::optional<bool> g_body_markup;  // once a server has answered

// Whether the server reads bodies as markup. Asked of the first server that
// answers and remembered; without an answer the text goes out unchanged.
bool body_is_markup() {
  std::lock_guard lock(g_caps_mu);
  if (g_body_markup) return *g_body_markup;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCapsTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  bool markup = false;
  GVariantIter* caps = nullptr;
  const gchar* cap = nullptr;
  g_variant_get(reply, "(as)", &caps);
  while (g_variant_iter_loop(caps, "&s", &cap))
    if (std::strcmp(cap, "body-markup") == 0) markup = true;
  g_variant_iter_free(caps);
  g_variant_unref(reply);
  g_body_markup = markup;
  return markup;
}

// Only what the markup would swallow: servers differ in the entities they know.
std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> Notification::init(AppHandle& app, const json&) {
  // Only names the application; the service is first asked at show().
  if (!notify_is_initted() && !notify_init(app.context().config.product_name.c_str()))
    std::fprintf(stderr, "fw: notifications could not be set up\n");
  return std::nullopt;
}

Result<void> Notification::show(const AppHandle& app, const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(app.context().config.product_name.c_str()))
    return error("notifications could not be set up");
  std::string text = body_is_markup() ? escape_markup(body) : body;
  NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), nullptr);
  if (!n) return error("the notification could not be made");
  GError* err = nullptr;
  gboolean shown = notify_notification_show(n, &err);
  g_object_unref(n);
  if (shown) return {};
  std::string message = "the notification could not be shown";
  if (err) {
    // The service's own sentence, without the D-Bus error name in front.
    g_dbus_error_strip_remote_error(err);
    if (err->message && *err->message) message = err->message;
    g_error_free(err);
  }
  return error(message);
}

}  // namespace fw::plugins
