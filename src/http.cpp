/*
 * Runs HTTP requests through libcurl on one background thread and turns the results into JSON or a
 * user-facing error. The Request builders fill in a request, start() queues it as shared state,
 * and the Loop thread drives it until finish() stores a Raw and wakes whoever waits. A Transfer is
 * the caller's end of that state: it can poll, wait, or cancel. Above it, perform() blocks for the
 * Raw, send() and check() translate transport faults and HTTP statuses into messages, and meter()
 * also enters the call in the usage ledger.
 */
#include "http.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>
#include <fmt/format.h>

#include "json_path.hpp"
#include "usage.hpp"

namespace http {

using tavelo::err;

using Json = nlohmann::json;

namespace {

// Atomic because the I/O thread reads it in begin() while another thread may be setting it.
std::atomic<double> g_time_scale{1.0};

long scaled_ms(Millis m) {
  double v = static_cast<double>(m.count()) * g_time_scale.load();
  // Never rounds down to 0, which libcurl takes as "no limit" or its own default: 10 ms at a scale
  // of 0.01 gives 0.1 and becomes 1.
  return v < 1.0 ? 1L : static_cast<long>(v);
}

}  // namespace

// ---- clients and requests -----------------------------------------------------

const Client& client() {
  // Static because a Request keeps only a pointer to its client, which the I/O thread reads later
  // in begin().
  static const Client c{Millis(90'000), Millis(10'000), true};
  return c;
}

const Client& fresh() {
  static const Client c{Millis(90'000), Millis(10'000), false};
  return c;
}

// Appends without replacing, so an earlier header of the same name is sent as well.
Request& Request::header(std::string name, std::string value, bool sensitive) {
  headers.push_back(Header{std::move(name), std::move(value), sensitive});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token), true);
}

Request& Request::json(const nlohmann::json& value) {
  // Replies read from services are valid UTF-8; replace anything else rather
  // than throw at the boundary.
  body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return header("Content-Type", "application/json");
}

// Letters, digits and "-._*" stay, a space becomes "+", and every other byte becomes a percent
// escape: "a b&é" gives "a+b%26%C3%A9".
Request& Request::form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto enc = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  body.clear();
  for (const auto& [k, v] : pairs) {
    // Each pair adds at least "=", so a non-empty body means a pair came before, even one with an
    // empty key and value.
    if (!body.empty()) body += '&';
    body += enc(k) + "=" + enc(v);
  }
  return header("Content-Type", "application/x-www-form-urlencoded");
}

Request& Request::time_limit(Millis limit) {
  timeout = limit;
  return *this;
}

Request get(const Client& c, std::string url) {
  Request r;
  r.on = &c;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

Request post(const Client& c, std::string url) {
  Request r = get(c, std::move(url));
  r.method = "POST";
  return r;
}

// ---- the I/O loop -------------------------------------------------------------

struct Transfer::State {
  // Left alone once submitted: libcurl reads the body straight from here while the transfer runs.
  Request req;
  std::function<void()> on_end;

  // Guards on_end, finished, taken and raw, which the I/O thread and the Transfer's holder share.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  bool taken = false;
  Raw raw;

  // Touched only by the I/O thread.
  CURL* easy = nullptr;
  curl_slist* head = nullptr;
  std::string in;
};

namespace {

using StateP = std::shared_ptr<Transfer::State>;

// Returning any count other than the one received would make libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Only the first call counts, so a result never changes once set. The callback runs outside the
// lock, so it can call done() or wait() on its own transfer. It usually runs on the I/O thread,
// where blocking on another unfinished transfer would stop the loop that has to finish it.
void finish(const StateP& s, Raw raw) {
  std::function<void()> notify;
  {
    std::lock_guard lock(s->m);
    if (s->finished) return;
    s->raw = std::move(raw);
    s->finished = true;
    notify = std::move(s->on_end);
  }
  s->cv.notify_all();
  if (notify) {
    // An exception leaving the I/O thread's function would terminate the process.
    try {
      notify();
    } catch (...) {
    }
  }
}

Raw unreachable_raw() {
  Raw r;
  r.fault = Raw::Fault::unreachable;
  return r;
}

// A header line must stay one line: a value with a line break would smuggle
// in headers of its own.
bool header_ok(const Header& h) {
  if (h.name.empty()) return false;
  for (char c : h.name + h.value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

Raw cancelled_raw() {
  Raw r;
  r.cancelled = true;
  r.fault = Raw::Fault::unreachable;
  return r;
}

// Other threads only fill the queues under m_ and call curl_multi_wakeup, the one multi call
// libcurl allows from another thread. All other use of the running multi handle, and active_,
// belongs to run().
class Loop {
 public:
  Loop() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || (multi_ = curl_multi_init()) == nullptr) {
      std::fputs("http client\n", stderr);
      std::abort();
    }
    thread_ = std::thread([this] { run(); });
  }

  void submit(StateP s) {
    {
      std::lock_guard lock(m_);
      if (!stopping_) {
        incoming_.push_back(std::move(s));
        s = nullptr;
      }
    }
    // Still set only when the loop is stopping. The transfer is ended here, since the thread may
    // never look at the queue again and a waiter would hang.
    if (s) {
      finish(s, cancelled_raw());
      return;
    }
    curl_multi_wakeup(multi_);
  }

  void cancel(StateP s) {
    {
      std::lock_guard lock(m_);
      // Nothing to do: the stopping thread ends every queued and active transfer itself.
      if (stopping_) return;
      cancels_.push_back(std::move(s));
    }
    curl_multi_wakeup(multi_);
  }

  // At exit, before the TLS library cleans itself up: end every transfer and
  // the thread, so nothing is mid-read when the process goes.
  void stop() {
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::deque<StateP> add;
      std::vector<StateP> drop;
      bool stop_now;
      {
        std::lock_guard lock(m_);
        add.swap(incoming_);
        drop.swap(cancels_);
        stop_now = stopping_;
      }
      if (stop_now) {
        for (auto& s : add) finish(s, cancelled_raw());
        for (auto& [easy, s] : active_) {
          release(s);
          finish(s, cancelled_raw());
        }
        active_.clear();
        return;
      }
      // Starts come before cancels, so a transfer submitted and cancelled within one round already
      // has its handle and is found below.
      for (auto& s : add) begin(s);
      for (auto& s : drop) {
        // A null handle means the transfer has already ended or never started, so its stored
        // result stands.
        auto it = s->easy ? active_.find(s->easy) : active_.end();
        if (it == active_.end()) continue;
        active_.erase(it);
        release(s);
        finish(s, cancelled_raw());
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active_.find(msg->easy_handle);
        if (it == active_.end()) continue;
        // Copied before the erase, which could otherwise drop the last reference to the state.
        StateP s = it->second;
        active_.erase(it);
        // Must come before release(): the status is read from the handle, and the message is
        // invalid once the handle is removed.
        Raw raw = outcome(s, msg->data.result);
        release(s);
        finish(s, std::move(raw));
      }
      // Sleeps for at most a second; socket activity, libcurl's own timers or a wakeup from
      // submit(), cancel() or stop() end it sooner.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void begin(const StateP& s) {
    const Request& r = s->req;
    const Client& c = r.on ? *r.on : client();
    for (const auto& h : r.headers) {
      if (!header_ok(h)) {
        finish(s, unreachable_raw());
        return;
      }
    }
    CURL* e = curl_easy_init();
    if (e == nullptr) {
      finish(s, unreachable_raw());
      return;
    }
    s->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer comes back as the reply itself, and check() then reports it as an error.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tavelo/" TAVELO_VERSION);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, scaled_ms(c.connect_timeout));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, scaled_ms(r.timeout.value_or(c.request_timeout)));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
    if (c.keep_connections) {
      curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 20L);
    } else {
      // Both are needed: the first refuses a pooled connection, the second closes this one
      // afterwards.
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s->in);

    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      // An empty POST goes through here too, because setting the post fields is what makes libcurl
      // send a POST.
      if (r.method == "POST" || !r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        // libcurl keeps this pointer without copying; active_ holds the state, and so the body,
        // until release().
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }
    // No "Expect: 100-continue" pause before larger bodies.
    s->head = curl_slist_append(s->head, "Expect:");
    for (const auto& h : r.headers) {
      std::string line = h.name + ": " + h.value;
      s->head = curl_slist_append(s->head, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->head);

    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      release(s);
      finish(s, unreachable_raw());
      return;
    }
    active_.emplace(e, s);
  }

  Raw outcome(const StateP& s, CURLcode rc) {
    Raw raw;
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    // A status that arrived counts as a reply even if the transfer then broke. A 200 that times
    // out mid-body gives status 200 with body_failed set, not a timeout.
    if (rc == CURLE_OK || code > 0) {
      raw.status = static_cast<std::uint16_t>(code > 0 && code <= 65535 ? code : 0);
      raw.body = std::move(s->in);
      raw.body_failed = rc != CURLE_OK;
      if (raw.status == 0) raw.fault = Raw::Fault::unreachable;
    } else {
      raw.fault = rc == CURLE_OPERATION_TIMEDOUT ? Raw::Fault::timeout : Raw::Fault::unreachable;
    }
    return raw;
  }

  // The handle goes before the header list it points to. Clearing both pointers makes a second
  // call harmless and tells run() the transfer is over.
  void release(const StateP& s) {
    if (s->easy) {
      curl_multi_remove_handle(multi_, s->easy);
      curl_easy_cleanup(s->easy);
      s->easy = nullptr;
    }
    if (s->head) {
      curl_slist_free_all(s->head);
      s->head = nullptr;
    }
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex m_;
  std::deque<StateP> incoming_;
  std::vector<StateP> cancels_;
  bool stopping_ = false;
  std::unordered_map<CURL*, StateP> active_;  // I/O thread only
};

Loop& loop() {
  // Never destroyed: worker threads may still reach it while the process
  // exits; the exit hook stops its thread instead.
  static Loop* l = [] {
    auto* p = new Loop();
    // Exit handlers run in reverse order, so registering after curl_global_init puts stop() ahead
    // of any registered during it.
    std::atexit([] { loop().stop(); });
    return p;
  }();
  return *l;
}

}  // namespace

// ---- transfers ------------------------------------------------------------------

Transfer& Transfer::operator=(Transfer&& other) noexcept {
  if (this != &other) {
    cancel();
    s_ = std::move(other.s_);
  }
  return *this;
}

Transfer::~Transfer() { cancel(); }

bool Transfer::done() const {
  if (!s_) return true;
  std::lock_guard lock(s_->m);
  return s_->finished;
}

// Hands the result out once; a later call, or one on an empty Transfer, gets a cancelled Raw.
Raw Transfer::wait() {
  if (!s_) return cancelled_raw();
  std::unique_lock lock(s_->m);
  s_->cv.wait(lock, [&] { return s_->finished; });
  if (s_->taken) return cancelled_raw();
  s_->taken = true;
  return std::move(s_->raw);
}

bool Transfer::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (!s_) return true;
  std::unique_lock lock(s_->m);
  return s_->cv.wait_until(lock, deadline, [&] { return s_->finished; });
}

// Returns without waiting. on_end still runs later on the I/O thread, even after the Transfer is
// destroyed, so whatever it captures must live that long. If the transfer completes first, its
// real result is kept.
void Transfer::cancel() {
  if (!s_) return;
  bool pending;
  {
    std::lock_guard lock(s_->m);
    pending = !s_->finished;
  }
  if (pending) loop().cancel(s_);
}

Transfer start(Request request, std::function<void()> on_end) {
  auto s = std::make_shared<Transfer::State>();
  s->req = std::move(request);
  s->on_end = std::move(on_end);
  loop().submit(s);
  return Transfer(std::move(s));
}

Raw perform(Request request) { return start(std::move(request)).wait(); }

// ---- wording --------------------------------------------------------------------

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only others are counted and the
    // cut falls before a new character: "é1" with n = 1 keeps both bytes of "é".
    if ((c & 0xC0) != 0x80) {
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

// Null stands for no reply, a broken or empty body, and text that is not JSON; callers cannot tell
// these from a literal null.
Json body_json(const Raw& raw) {
  if (!raw.replied() || raw.body_failed || raw.body.empty()) return nullptr;
  Json v = Json::parse(raw.body, nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

std::string transport_message(std::string_view label, const Raw& raw) {
  if (raw.fault == Raw::Fault::timeout) return fmt::format("{} 逾時沒有回應", label);
  return fmt::format("連不上 {}，請確認網路", label);
}

// Fails only when no reply came; a 500 is still a Reply, left for check() to judge.
Result<Reply> send(std::string_view label, Request request) {
  Raw raw = perform(std::move(request));
  if (!raw.replied()) return err(transport_message(label, raw));
  return Reply{raw.status, body_json(raw)};
}

Result<Json> check(std::string_view label, std::uint16_t status, Json body) {
  if (status >= 200 && status <= 299) return body;
  std::string explain;
  if (auto m = jpath::string_at(body, "/error/message")) explain = first_chars(*m, 200);
  const char* phrase;
  switch (status) {
    case 401:
    case 403: phrase = "金鑰無效或沒有權限"; break;
    case 402: phrase = "額度用完，請到服務的帳單頁儲值"; break;
    case 404: phrase = "找不到模型或專案"; break;
    case 429: phrase = "請求太頻繁或額度用完"; break;
    default: phrase = "請求失敗"; break;
  }
  std::string msg = fmt::format("{} {}（HTTP {}）", label, phrase, status);
  if (!explain.empty()) msg += "：" + explain;
  return err(std::move(msg));
}

Result<Json> json(std::string_view label, Request request) {
  auto r = send(label, std::move(request));
  if (!r) return err(r.error());
  return check(label, r->status, std::move(r->body));
}

Result<nlohmann::json> meter(std::string_view label, std::string_view provider, std::string_view kind,
                             const Raw& raw) {
  nlohmann::json body = raw.replied() ? body_json(raw) : nlohmann::json(nullptr);
  // The ledger is a record, never a reason for a request to fail.
  try {
    // Recorded before check() takes the body by move; status 0 marks a call that got no reply.
    usage::record(provider, kind, raw.replied() ? raw.status : 0, body);
  } catch (...) {
  }
  if (!raw.replied()) return err(transport_message(label, raw));
  return check(label, raw.status, std::move(body));
}

Result<nlohmann::json> tracked(std::string_view label, std::string_view provider, std::string_view kind,
                               Request request) {
  return meter(label, provider, kind, perform(std::move(request)));
}

namespace testing {
// Zero, negative and NaN factors fall back to 1.0. Transfers already begun keep the limits they
// started with.
void set_time_scale(double factor) { g_time_scale.store(factor > 0 ? factor : 1.0); }
}  // namespace testing

}  // namespace http
