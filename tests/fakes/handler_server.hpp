/*
 * One acceptor thread polls the listening socket and starts a worker thread per connection. A
 * worker parses a request, calls the handler, records the request, waits out the reply's delay and
 * sends it, then goes on with the same connection until either side ends it. The mutex guards the
 * connection list, the closing flag and the recorded requests, but is not held while the handler
 * runs. The client half opens one connection per request and takes the peer's close, or a time
 * limit, as the end of the reply.
 */
#pragma once
// An HTTP/1.1 server on 127.0.0.1 whose answers come from a function, for fakes
// that must answer from what they were sent (codes, tokens, revisions). Also a
// raw loopback client for the fake browser, which must see headers and must
// not follow redirects. Everything stops by itself after its lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

using namespace std::chrono_literals;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;  // without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;

  // Names compare without regard to case. A missing header and an empty one both give an empty
  // string.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
  }
  // Parsing does not throw: an empty or malformed body gives a discarded value, for which
  // is_object() is false.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited out after the request is recorded and before the first byte is sent.
  std::chrono::milliseconds delay{0};

  static HttpReply json(const nlohmann::json& v, int status = 200) {
    HttpReply r;
    r.status = status;
    r.body = v.dump();
    return r;
  }
  static HttpReply text(int status, std::string body, std::string type = "text/plain") {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
  }
  static HttpReply redirect(std::string location) {
    HttpReply r;
    r.status = 302;
    r.content_type = "text/html";
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
  // Callable only on a temporary or moved reply, as in HttpReply::json(v).after(50ms).
  HttpReply after(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
  }
};

// Form decoding for the fakes' own reading of queries and bodies.
inline std::string form_decode(std::string_view s) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  // "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits after it is copied as it
  // stands.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Pairs in order, decoded.
inline std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!s.empty()) {
    std::string_view pair = s.substr(0, s.find('&'));
    // Drops the pair and its "&". The last pair has no "&", so the length is capped at what is
    // left. "a=1&b" gives (a, 1) and (b, empty).
    s.remove_prefix(std::min(s.size(), pair.size() + 1));
    auto eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1)));
  }
  return out;
}

inline std::map<std::string, std::string> form_map(std::string_view s) {
  std::map<std::string, std::string> out;
  // emplace keeps the first value of a repeated key: "a=1&a=2" gives 1.
  for (auto& [k, v] : form_pairs(s)) out.emplace(k, v);
  return out;
}

class HandlerServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HandlerServer(Handler handler, std::chrono::seconds lifetime = 120s)
      : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one; getsockname reads it back below.
    // Servers in parallel tests therefore do not compete for a fixed port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the body, once the port is known and all members are built, including the mutex
    // and condition variable declared after the thread.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~HandlerServer() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
      // Shutting the sockets down wakes workers blocked in recv or send. The workers close the
      // descriptors themselves.
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    cv_.notify_all();
    // The acceptor goes first because it appends to workers_; after this join the list no longer
    // changes. The joins run without m_, which workers need in order to finish.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }
  HandlerServer(const HandlerServer&) = delete;
  HandlerServer& operator=(const HandlerServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> received() const {
    std::lock_guard lock(m_);
    return got_;
  }
  std::vector<HttpRequest> received(const std::string& path) const {
    std::lock_guard lock(m_);
    std::vector<HttpRequest> out;
    for (const auto& r : got_)
      if (r.path == path) out.push_back(r);
    return out;
  }

 private:
  // Takes m_, so it must not be called with the mutex held.
  bool stopping() {
    std::lock_guard lock(m_);
    return closing_ || std::chrono::steady_clock::now() >= deadline_;
  }

  void accept_loop() {
    while (!stopping()) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout bounds how long an idle acceptor takes to notice closing or the
      // deadline.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      timeval rt{0, 200'000};  // reads wake up now and then to look at the clock
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
      // The connection is listed before its worker starts, so the worker's own removal at the end
      // finds it.
      std::lock_guard lock(m_);
      conns_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
    // Reached at the deadline as well as on destruction. Repeating the shutdown catches a
    // connection accepted after the destructor went through the list, and setting closing_ ends
    // delays when the lifetime runs out.
    std::lock_guard lock(m_);
    closing_ = true;
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    cv_.notify_all();
  }

  // Appends whatever arrives next and returns true. False means the peer closed, the read failed
  // or the server is stopping; a receive timeout alone just tries again.
  bool more(int c, std::string& buf) {
    char tmp[8192];
    for (;;) {
      ssize_t got = ::recv(c, tmp, sizeof tmp, 0);
      if (got > 0) {
        buf.append(tmp, static_cast<std::size_t>(got));
        return true;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (stopping()) return false;
        continue;
      }
      return false;
    }
  }

  void serve(int c) {
    // Kept across requests: bytes read past the end of one request are the start of the next.
    std::string buf;
    for (;;) {
      std::size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        // Gives up once more than 1 MiB has come in without the blank line that ends the head.
        if (buf.size() > (1u << 20) || !more(c, buf)) goto done;
      }
      {
        HttpRequest r;
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        auto sp1 = line.find(' ');
        auto sp2 = line.find(' ', sp1 + 1);
        // A request line without two spaces ends the connection with no reply.
        if (sp1 == std::string::npos || sp2 == std::string::npos) break;
        r.method = line.substr(0, sp1);
        r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        auto q = r.target.find('?');
        // For "/a?x=1" the path is "/a" and the query "x=1". Neither is decoded here.
        r.path = r.target.substr(0, q);
        if (q != std::string::npos) r.query = r.target.substr(q + 1);
        // Only Content-Length sets the body size. Without it the body is empty, and bytes that
        // follow count as the next request.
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
          if (!more(c, buf)) goto done;
        }
        r.body = buf.substr(0, length);
        buf.erase(0, length);

        // Read now because r is moved into got_ before the reply goes out.
        const bool close_after = strcasecmp(r.header("Connection").c_str(), "close") == 0;
        // Called without m_, and at the same time from several connections, so a handler guards
        // its own state. Its current request is not yet in received().
        HttpReply a = handler_(r);
        {
          std::lock_guard lock(m_);
          got_.push_back(std::move(r));
        }
        if (a.delay.count() > 0) {
          std::unique_lock lock(m_);
          // A wait instead of a sleep, so shutdown cuts the delay short; the reply is then
          // dropped.
          cv_.wait_for(lock, a.delay, [&] { return closing_; });
          if (closing_) break;
        }
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Fake\r\n";
        out += "Content-Type: " + a.content_type + "\r\n";
        for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
        // The length tells a client where the reply ends, since the connection normally stays
        // open.
        out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
        std::size_t off = 0;
        while (off < out.size()) {
          // MSG_NOSIGNAL turns a write to a closed peer into an error here; otherwise SIGPIPE
          // could end the test process. A send may take only part of the bytes, hence the loop.
          ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
          if (n <= 0) goto done;
          off += static_cast<std::size_t>(n);
        }
        if (close_after) break;
      }
    }
  done:
    std::lock_guard lock(m_);
    ::close(c);
    // Closing and unlisting happen under one lock, so a shutdown pass cannot hit a descriptor
    // number that has been reused.
    std::erase(conns_, c);
  }

  Handler handler_;
  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<int> conns_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool closing_ = false;
  std::vector<HttpRequest> got_;
};

// ---- a raw loopback client ----------------------------------------------------------

struct RawReply {
  // Can be true with status 0, when the bytes stop before the head is complete.
  bool answered = false;  // any bytes came back before the peer closed
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string head;  // the head as received, lines ended by CR LF
  std::string body;

  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
  }
};

// Port and target of "http://127.0.0.1:PORT/target"; port 0 for anything else.
inline std::pair<int, std::string> split_loopback(const std::string& url) {
  // The text after the port is the target, query included: port 8080 followed by "/cb?x=1" gives
  // {8080, "/cb?x=1"}. The host must be written as this literal; other spellings of loopback give
  // port 0.
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {0, ""};
  std::size_t i = prefix.size();
  int port = 0;
  while (i < url.size() && url[i] >= '0' && url[i] <= '9') port = port * 10 + (url[i++] - '0');
  std::string target = url.substr(i);
  if (target.empty()) target = "/";
  return {port, target};
}

// The caller owns the returned descriptor and closes it; -1 means the connection failed.
inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes or `limit` passes.
inline RawReply read_reply(int fd, std::chrono::milliseconds limit) {
  RawReply r;
  std::string all;
  auto until = std::chrono::steady_clock::now() + limit;
  char tmp[8192];
  for (;;) {
    // Worked out anew each round, so a peer that sends slowly cannot stretch the total past the
    // limit. Content-Length is not looked at: on a connection left open, the call lasts the full
    // limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    all.append(tmp, static_cast<std::size_t>(n));
  }
  r.answered = !all.empty();
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  // Two of the four end bytes stay with the head, so its last line also ends in CR LF; the body
  // starts after all four.
  r.head = all.substr(0, end + 2);
  r.body = all.substr(end + 4);
  auto line_end = all.find("\r\n");
  std::string line = all.substr(0, line_end);
  // The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 302 Fake" gives 302.
  if (line.size() > 12) r.status = std::atoi(line.c_str() + 9);
  std::size_t pos = line_end + 2;
  while (pos < end) {
    // Always found: pos is before end, and a CR LF stands at end itself.
    std::size_t e = all.find("\r\n", pos);
    std::string h = all.substr(pos, e - pos);
    pos = e + 2;
    auto colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string v = h.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    r.headers.emplace(h.substr(0, colon), v);
  }
  return r;
}

// Sends `bytes` as they are and reads the reply until the peer closes.
inline RawReply send_raw(int port, const std::string& bytes, std::chrono::milliseconds limit = 10s) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    // A failed send still goes on to the read, as the peer may have replied before it closed.
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  RawReply r = read_reply(fd, limit);
  ::close(fd);
  return r;
}

inline RawReply raw_get(const std::string& url, std::chrono::milliseconds limit = 10s) {
  auto [port, target] = split_loopback(url);
  if (port == 0) return {};
  // "Connection: close" makes the server hang up after its reply, which lets read_reply return
  // without waiting for the limit.
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: fake-browser\r\nConnection: close\r\n\r\n",
                  limit);
}

}  // namespace fakes
