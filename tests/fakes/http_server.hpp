/*
 * Serves scripted answers to real sockets, so client code under test goes through its actual
 * network path. One acceptor thread takes connections and gives each its own worker thread, which
 * parses a `Received`, passes it to the handler, records it, and sends the returned `Answer` once
 * any hold or delay is over. The test thread, the acceptor and the workers share one mutex and one
 * condition variable, which cover the request log, the open sockets and the release and closing
 * flags. Shutdown marks the server as closing, wakes every blocked thread, and joins the acceptor
 * before the workers.
 */
#pragma once
// The loopback HTTP/1.1 server every fake is built on: it listens on
// 127.0.0.1, reads each request, asks a function for the answer, records what
// it received, and stops when destroyed, or by itself after its lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

using namespace std::chrono_literals;

struct Received {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string query;   // without "?"
  std::string body;
  std::multimap<std::string, std::string> headers;
  // Requests sent over one kept-alive connection carry the same port, so a test can tell reuse
  // from a new connection.
  int remote_port = 0;

  // Keys keep the case they were sent in, so the lookup scans instead of using `find`. A missing
  // header and an empty one both give "", and `has_header` tells them apart.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return {};
  }
  bool has_header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }
  // A malformed body gives a discarded value instead of an exception; check it with
  // `is_discarded()`.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Some fields override others: `serve` ignores `delay` when `hold` is set, and `send_answer`
// ignores `cut_after` when `chunked` is set.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool hold = false;     // keep the request open until `release()` or `release(hold_tag)`
  std::string hold_tag;
  std::optional<std::size_t> cut_after;  // announce the whole body, send this much of it, close
  bool chunked = false;  // no announced length
  bool close = false;    // close the connection after this answer

  static Answer json(const nlohmann::json& v, int status = 200) {
    Answer a;
    a.status = status;
    a.body = v.dump();
    return a;
  }
  // The tag stays empty, so `release("x")` does not end this answer unless the caller sets
  // `hold_tag` to "x".
  static Answer held() {
    Answer a;
    a.hold = true;
    return a;
  }
  static Answer cut(int status = 200) {
    Answer a;
    a.status = status;
    a.body = "{\"partial\":";
    // Taken before the padding: the 11 bytes of JSON are sent while Content-Length announces 1000,
    // so the client sees the body break off.
    a.cut_after = a.body.size();
    a.body.resize(1000, ' ');
    return a;
  }
  static Answer redirect(std::string location, std::string type = "application/json") {
    Answer a;
    a.status = 302;
    a.content_type = std::move(type);
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }
  // Callable only on a temporary, so it chains onto a factory, as in
  // `Answer::json(v).after(50ms)`.
  Answer after(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
  }
  static Answer text(int status, std::string body, std::string type = "text/plain") {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.content_type = std::move(type);
    return a;
  }
};

class HandlerServer {
 public:
  // Runs on the connection's thread, outside the server's lock. Without one,
  // every connection is closed as soon as it is accepted.
  using Handler = std::function<Answer(const Received&)>;

  explicit HandlerServer(Handler handler, std::chrono::seconds lifetime = 120s)
      : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, which makes the kernel pick a free one; `getsockname` reads it back below.
    // Servers can therefore run side by side without agreeing on ports.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is listening and every member is initialised, including those
    // declared after `acceptor_`.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~HandlerServer() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
      // Shutdown wakes workers blocked in `recv` but leaves the descriptors open, since each
      // worker closes its own in `serve`.
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    cv_.notify_all();
    // The acceptor goes first because it appends to `workers_`; after this join the list can be
    // walked without the lock. The lock must not be held here, as ending workers take it.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }

  HandlerServer(const HandlerServer&) = delete;
  HandlerServer& operator=(const HandlerServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Ends every held request, now and from now on.
  void release() {
    {
      std::lock_guard lock(m_);
      released_all_ = true;
    }
    cv_.notify_all();
  }
  // Ends the held requests of one tag, now and from now on.
  void release(const std::string& tag) {
    {
      std::lock_guard lock(m_);
      released_.insert(tag);
    }
    cv_.notify_all();
  }

  std::vector<Received> received() const {
    std::lock_guard lock(m_);
    // Returns a copy, so the caller can read it while workers keep appending.
    return got_;
  }
  std::vector<Received> received(const std::string& path) const {
    std::lock_guard lock(m_);
    std::vector<Received> out;
    for (const auto& r : got_) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  Received last() const {
    std::lock_guard lock(m_);
    // Before the first request this is a default `Received`, with empty strings and port 0.
    return got_.empty() ? Received{} : got_.back();
  }
  // True once `n` requests arrived (arrival, not completion).
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return got_.size() >= n; });
  }

 private:
  bool stopping() {
    std::lock_guard lock(m_);
    return closing_ || std::chrono::steady_clock::now() >= deadline_;
  }

  void accept_loop() {
    while (!stopping()) {
      // Waits at most 50 ms, so closing and the deadline are noticed even when nobody connects.
      // `select` may change the timeout and the set, so both are rebuilt each round.
      timeval tv{0, 50'000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd_, &set);
      if (::select(fd_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int c = ::accept(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
      if (c < 0) continue;
      if (!handler_) {
        ::close(c);
        continue;
      }
      timeval rt{0, 200'000};  // a read wakes up now and then to look at the clock
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
      std::lock_guard lock(m_);
      // Listed before the worker exists, so the erase at the end of `serve` finds it.
      conns_.push_back(c);
      workers_.emplace_back([this, c, port = ntohs(peer.sin_port)] { serve(c, port); });
    }
    // Past the lifetime: end held requests and open connections.
    std::lock_guard lock(m_);
    // Also reaches a connection accepted after the destructor made its own shutdown pass.
    closing_ = true;
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    cv_.notify_all();
  }

  // Reads more into `buf`; false on close, error or shutdown.
  bool more(int c, std::string& buf) {
    char tmp[65536];
    for (;;) {
      ssize_t got = ::recv(c, tmp, sizeof tmp, 0);
      if (got > 0) {
        buf.append(tmp, static_cast<std::size_t>(got));
        return true;
      }
      // The 200 ms receive timeout arrives here as EAGAIN: an idle connection is kept until the
      // server stops. A return of 0 means the peer closed or the socket was shut down.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (stopping()) return false;
        continue;
      }
      return false;
    }
  }

  static bool send_all(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      // May send only part, hence the loop. MSG_NOSIGNAL turns a vanished client into an error
      // return; otherwise SIGPIPE could end the test process.
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One request from the front of `buf`; false when the connection is done.
  bool read_request(int c, std::string& buf, Received& r) {
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      // Gives up once more than 1 MiB is buffered without the blank line that ends the headers.
      if (buf.size() > (1u << 20) || !more(c, buf)) return false;
    }
    std::string head = buf.substr(0, end);
    // Whatever follows stays in `buf`: first this request's body, then possibly the start of the
    // next request.
    buf.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    r.method = line.substr(0, sp1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?b=1", split into path "/a" and query "b=1".
    r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    // Stays 0 without a Content-Length header, which leaves the body empty.
    std::size_t length = 0;
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string h = head.substr(pos, e - pos);
      pos = e + 2;
      auto colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string k = h.substr(0, colon);
      std::string v = h.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      if (strcasecmp(k.c_str(), "Content-Length") == 0) length = std::strtoul(v.c_str(), nullptr, 10);
      r.headers.emplace(std::move(k), std::move(v));
    }
    while (buf.size() < length) {
      if (!more(c, buf)) return false;
    }
    r.body = buf.substr(0, length);
    buf.erase(0, length);
    return true;
  }

  // Sends `a`; false when the connection must close after it.
  static bool send_answer(int c, const Answer& a) {
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Fake\r\n";
    out += "Content-Type: " + a.content_type + "\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    if (a.close) out += "Connection: close\r\n";
    if (a.chunked) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      // A 5000-byte body goes out as chunks of 4096 and 904 bytes, with sizes "1000" and "388" in
      // hex. An empty body skips the loop, leaving only the terminating zero chunk.
      for (std::size_t off = 0; off < a.body.size(); off += 4096) {
        std::size_t n = std::min<std::size_t>(4096, a.body.size() - off);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + a.body.substr(off, n) + "\r\n";
      }
      out += "0\r\n\r\n";
      return send_all(c, out) && !a.close;
    }
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n";
    if (a.cut_after) {
      send_all(c, out + a.body.substr(0, *a.cut_after));
      return false;
    }
    return send_all(c, out + a.body) && !a.close;
  }

  void serve(int c, int peer_port) {
    std::string buf;
    for (;;) {
      Received r;
      r.remote_port = peer_port;
      if (!read_request(c, buf, r)) break;
      // Read now because `r` is moved into the log below.
      const bool close_after = strcasecmp(r.header("Connection").c_str(), "close") == 0;
      // Handlers of different connections can run at the same time, so state they share needs its
      // own lock.
      Answer a = handler_(r);
      {
        std::lock_guard lock(m_);
        // Logged after the handler returns but before any hold or delay, so a test can wait for a
        // held request to arrive and then release it.
        got_.push_back(std::move(r));
      }
      cv_.notify_all();
      if (a.hold || a.delay.count() > 0) {
        std::unique_lock lock(m_);
        bool released = true;
        if (a.hold) {
          // False only when the deadline passes with no release.
          released = cv_.wait_until(lock, deadline_,
                                    [&] { return closing_ || released_all_ || released_.count(a.hold_tag) > 0; });
        } else {
          cv_.wait_for(lock, a.delay, [&] { return closing_; });
        }
        // The connection then ends without an answer, which the client sees as a close.
        if (closing_ || !released) break;
      }
      if (!send_answer(c, a) || close_after) break;
    }
    // Closing and erasing under one lock keeps the shutdown passes from hitting a descriptor
    // number the system has already reused.
    std::lock_guard lock(m_);
    ::close(c);
    std::erase(conns_, c);
  }

  Handler handler_;
  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> workers_;
  std::vector<int> conns_;
  mutable std::mutex m_;
  // Shared by waits with different conditions, hence `notify_all` throughout.
  std::condition_variable cv_;
  bool closing_ = false;
  bool released_all_ = false;
  std::set<std::string> released_;
  std::vector<Received> got_;
};

// A loopback origin where nothing listens: connections are refused.
inline std::string closed_origin() {
  // Binds only to learn a free port number and never calls `listen`.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace fakes
