// Desktop notifications through libnotify.
#include <libnotify/notify.h>

#include <cstdio>

#include "fw/app.hpp"
#include "fw/plugin.hpp"

namespace fw::plugins {

std::optional<std::string> Notification::init(AppHandle& app, const json&) {
  // Only names the application; the service is first asked at show().
  if (!notify_is_initted() && !notify_init(app.context().config.product_name.c_str()))
    std::fprintf(stderr, "fw: notifications could not be set up\n");
  return std::nullopt;
}

Result<void> Notification::show(const AppHandle& app, const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(app.context().config.product_name.c_str()))
    return error("notifications could not be set up");
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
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
