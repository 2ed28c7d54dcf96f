#pragma once
// One call from a page: `window.__fw.invoke(command, args, {headers})`.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fw/handle.hpp"
#include "fw/json.hpp"
#include "fw/result.hpp"

namespace fw {

// The largest request body a call may carry. No real call comes near it; a
// larger one is refused before it is read to the end.
inline constexpr std::size_t kMaxRequestBody = std::size_t{64} << 20;
// The refusal's text, which the page shows as the call's error.
inline constexpr const char* kRequestTooLarge = "資料太大：一次最多只能送出 64 MiB";

// The deepest nesting of arrays and objects a JSON body may have. Documents
// are copied and written out recursively; no real call nests a tenth as deep.
inline constexpr int kMaxBodyDepth = 512;

// The refusal's text for a body that is not JSON.
inline constexpr const char* kBodyNotJson = "invalid request body: not JSON";

// What every JSON body passes before it is read: no deeper nesting than
// kMaxBodyDepth. Fails with the refusal's text.
Result<void> check_call_body(std::string_view text);

// A call's JSON body as the transport reads it; an empty text is null. Fails
// with the refusal's text for a body that is not JSON or nests too deep.
Result<json> parse_call_body(std::string_view text);

// The call's payload: a JSON value (an object of arguments, normally) or the
// raw bytes the page passed as an ArrayBuffer or typed array.
struct InvokeBody {
  bool raw = false;
  // A command that reads its own body (Builder::text_body_commands): the JSON
  // text as it came, in `bytes`, unparsed; only its depth was checked.
  bool text = false;
  json value;         // when neither; null for an empty body
  std::string bytes;  // when raw or text
};

namespace detail {
struct Reply {
  enum class Kind { Json, Bytes, Error } kind = Kind::Error;
  std::string data;  // JSON text, bytes, or the error message
};
struct PendingCall;
}  // namespace detail

// Answers one call exactly once. Move it to any thread; the answer reaches the
// page through the main thread. Later answers after the first are ignored. A
// responder dropped unanswered rejects the call, so no page waits forever.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<detail::PendingCall> call) : call_(std::move(call)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const json& value);
  // An answer already encoded as JSON text, sent as it is (records keep
  // their key order). The text must be valid JSON.
  void resolve_json_text(std::string text);
  void resolve_bytes(std::string bytes);
  void reject(const std::string& message);
  // Still able to answer (not moved from, not answered).
  bool pending() const;

 private:
  void finish(detail::Reply reply);
  std::shared_ptr<detail::PendingCall> call_;
};

struct Invoke {
  std::string command;
  InvokeBody body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string window;    // label of the invoking window
  bool local = false;    // the page is our own app content (app://localhost/)
  AppHandle app;
  Responder responder;
};

// Returns true when the command was taken (answered now or later); false
// leaves the call to the framework, which rejects it with
// "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke&)>;

}  // namespace fw
