// Window buttons drawn by the pages. The watcher lives in a script world of
// its own: the pages' scripts share the DOM with it but cannot see its
// variables, so they can neither read the token nor fake its requests, and
// a click made by a script (not trusted) is ignored.
#include <libsoup/soup.h>
#include <sys/random.h>

#include <string>

#include "desktop_gtk.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kWorld = "fw-window-controls";
constexpr const char* kTokenHeader = "X-Fw-Window-Control";

std::string make_token() {
  unsigned char raw[16] = {};
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : raw) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

const std::string& token() {
  static const std::string t = make_token();
  return t;
}

}  // namespace

void add_window_control_script(WebKitUserContentManager* content) {
  std::string source = R"JS((() => {
  const KINDS = ['minimize', 'maximize', 'close'];
  document.addEventListener('click', (e) => {
    if (!e.isTrusted || e.button !== 0 || !(e.target instanceof Element)) return;
    const el = e.target.closest('[data-window-control]');
    const kind = el && el.getAttribute('data-window-control');
    if (!KINDS.includes(kind)) return;
    fetch('app://localhost)JS" + std::string(kWindowControlPath) + R"JS(' + kind,
          {method: 'POST', headers: {')JS" + kTokenHeader + "': '" + token() + R"JS('}}).catch(() => {});
  }, true);
})();)JS";
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

std::optional<WindowControl> window_control_of(WebKitURISchemeRequest* request, std::string_view path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return std::nullopt;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* given = headers ? soup_message_headers_get_one(headers, kTokenHeader) : nullptr;
  if (!given || token() != given) return std::nullopt;
  if (!path.starts_with(kWindowControlPath)) return std::nullopt;
  std::string_view kind = path.substr(kWindowControlPath.size());
  if (kind == "minimize") return WindowControl::Minimize;
  if (kind == "maximize") return WindowControl::Maximize;
  if (kind == "close") return WindowControl::Close;
  return std::nullopt;
}

}  // namespace fw::gtk
