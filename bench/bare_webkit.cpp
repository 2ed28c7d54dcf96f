// The yardstick for start-up: a plain WebKitGTK window that loads the same
// embedded page from a custom scheme, with nothing of our framework, and
// reports its first paint like the framework does (FW_REPORT_FIRST_PAINT).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "assets.hpp"

namespace {

// Filled in main before the page is loaded; serve reads it from here because it is registered with
// no user data.
fw::AssetTable g_assets;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = g_assets.serve(path ? path : "/");
  if (!asset) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    // The request does not take over the error, so it is still freed here.
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // WebKit reads the stream after this function has returned, so the bytes move into a heap string
  // that the GBytes deletes with its last reference.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The size comes from the GBytes because asset->bytes has been moved from by now.
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   asset->mime.c_str());
  // Only the local references are dropped: the request keeps the stream, and the stream keeps the
  // bytes.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_assets = tavelo::embedded_assets();
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 840);
  // The web context can only be set at construction, and this view must have the one that knows
  // the app scheme.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     // A frame callback runs before its frame is painted. The second one runs a
                     // frame later, when the first has had its turn to paint, and only then does
                     // the promise resolve and the callback below run.
                     webkit_web_view_call_async_javascript_function(
                         v, "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer) {
                           JSCValue* r = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src),
                                                                                               res, nullptr);
                           if (r) g_object_unref(r);
                           std::fprintf(stderr, "fw: first paint\n");
                           std::fflush(stderr);
                         },
                         nullptr);
                   }),
                   nullptr);
  // Comes after the scheme and the load-changed handler are in place, since both are needed for
  // this load.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
