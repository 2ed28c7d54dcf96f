#pragma once
// The native core's HTTPS traffic: two process-wide clients driven by one
// libcurl multi loop on a thread of its own, plus the send functions that
// word every failure of an AI service as one sentence.
//
// Blocking calls (`perform`, `send`, `json`, `tracked`) only park the calling
// thread on a condition variable; transfers run side by side on the I/O
// thread, so many slow requests never hold up a short one. Run them on the
// framework's async run time, which adds workers while every one is busy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace http {

using tavelo::Result;

using Millis = std::chrono::milliseconds;

// Time limits and connection reuse of one client.
struct Client {
  Millis request_timeout;  // the whole exchange: connect, send, wait, read
  Millis connect_timeout;
  bool keep_connections;  // idle connections kept (closed after 20 s) or none
};

// Kept connections, for everything except transcription attempts.
const Client& client();
// A new connection for every request (transcription attempts).
const Client& fresh();

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // keys and tokens; nothing prints headers, this marks intent
};

// A fully built request on one of the two clients.
struct Request {
  const Client* on = nullptr;
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::optional<Millis> timeout;  // replaces the client's request time-out

  Request& header(std::string name, std::string value, bool sensitive = false);
  // "Authorization: Bearer <token>", marked sensitive.
  Request& bearer(std::string_view token);
  // The value as compact JSON with "Content-Type: application/json".
  Request& json(const nlohmann::json& value);
  // application/x-www-form-urlencoded pairs, in the given order.
  Request& form(const std::vector<std::pair<std::string, std::string>>& pairs);
  Request& time_limit(Millis limit);
};

Request get(const Client& c, std::string url);
Request post(const Client& c, std::string url);

// What came back from one transfer, unread.
struct Raw {
  enum class Fault { none, timeout, unreachable };
  Fault fault = Fault::none;  // set when no reply head arrived
  std::uint16_t status = 0;
  std::string body;
  bool body_failed = false;  // the head arrived, reading the body did not finish
  bool cancelled = false;

  bool replied() const { return fault == Fault::none && !cancelled; }
};

// A transfer in flight. Dropping it before it ends abandons the request.
class Transfer {
 public:
  Transfer() = default;
  Transfer(Transfer&&) noexcept = default;
  Transfer& operator=(Transfer&&) noexcept;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  bool done() const;
  // Waits for the end of the transfer; then hands over its result once.
  Raw wait();
  // False when the deadline passed first.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void cancel();

  struct State;

 private:
  friend Transfer start(Request, std::function<void()>);
  explicit Transfer(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Starts a transfer at once; `on_end` (optional) runs on the I/O thread when it
// ends and must return quickly (notify a condition variable, no more).
Transfer start(Request request, std::function<void()> on_end = {});

// Starts and waits.
Raw perform(Request request);

// A reply of an AI service: the status and the body read as JSON (null when it
// is empty or is not JSON).
struct Reply {
  std::uint16_t status = 0;
  nlohmann::json body;
};

// The body read as JSON, null when it is empty, unfinished or not JSON.
nlohmann::json body_json(const Raw& raw);

// The transport sentence of a raw result without a reply, for `label`.
std::string transport_message(std::string_view label, const Raw& raw);

// Send, and word a transport failure.
Result<Reply> send(std::string_view label, Request request);
// The body of a success status, else the sentence for the status.
Result<nlohmann::json> check(std::string_view label, std::uint16_t status, nlohmann::json body);
// send, then check; not metered.
Result<nlohmann::json> json(std::string_view label, Request request);
// send, then a ledger row, then check.
Result<nlohmann::json> tracked(std::string_view label, std::string_view provider, std::string_view kind,
                               Request request);
// The ledger row and the check for a transfer that was started with `start`
// (a caller racing attempts meters only the ones it uses).
Result<nlohmann::json> meter(std::string_view label, std::string_view provider, std::string_view kind,
                             const Raw& raw);

// The first `n` code points of UTF-8 text (never a cut inside a character).
std::string first_chars(std::string_view text, std::size_t n);

namespace testing {
// Multiplies every time limit (connect, request, per-request); 1 in production.
void set_time_scale(double factor);
}  // namespace testing

}  // namespace http
