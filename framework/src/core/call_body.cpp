// Reading a call's JSON body: depth first, then the parser.
#include "app_core.hpp"
#include "fw/ipc.hpp"

namespace fw {
namespace {

// True when arrays and objects nest deeper than `limit` anywhere in the text.
// Brackets inside strings do not count; whether the text is JSON at all is
// the parser's business afterwards.
bool too_deep(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<void> check_call_body(std::string_view text) {
  if (too_deep(text, kMaxBodyDepth))
    return error("invalid request body: nested deeper than " + std::to_string(kMaxBodyDepth) + " levels");
  return {};
}

Result<json> parse_call_body(std::string_view text) {
  if (text.empty()) return json(nullptr);
  if (auto checked = check_call_body(text); !checked) return error(checked.error());
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return error(kBodyNotJson);
  return value;
}

namespace detail {

std::optional<std::string> read_call_body(std::string text, bool raw, bool as_text, InvokeBody& body) {
  if (raw || (as_text && !text.empty())) {
    if (!raw) {
      if (auto checked = check_call_body(text); !checked) return checked.error();
    }
    body.raw = raw;
    body.text = !raw;
    body.bytes = std::move(text);
    return std::nullopt;
  }
  auto value = parse_call_body(text);
  if (!value) return value.error();
  body.value = std::move(*value);
  return std::nullopt;
}

}  // namespace detail
}  // namespace fw
