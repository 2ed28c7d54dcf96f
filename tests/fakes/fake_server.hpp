#pragma once
// A scripted HTTP server on 127.0.0.1 for tests: answers by path with set
// statuses, bodies, delays, held replies and cut connections, and records what
// it received. It stops when destroyed, and by itself after its lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <sys/select.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

using namespace std::chrono_literals;

struct Received {
  std::string method;
  std::string path;  // without the query
  std::string query;  // as sent, without "?"
  std::string body;
  std::multimap<std::string, std::string> headers;
  int remote_port = 0;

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
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool hold = false;      // keep the request open until `release()`
  bool cut_body = false;  // send the head, then close the connection

  static Answer json(const nlohmann::json& v, int status = 200) {
    Answer a;
    a.status = status;
    a.body = v.dump();
    return a;
  }
  static Answer held() {
    Answer a;
    a.hold = true;
    return a;
  }
  static Answer cut(int status = 200) {
    Answer a;
    a.status = status;
    a.cut_body = true;
    return a;
  }
  static Answer redirect(std::string location) {
    Answer a;
    a.status = 302;
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }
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

class FakeServer {
 public:
  explicit FakeServer(std::chrono::seconds lifetime = 120s) : deadline_(std::chrono::steady_clock::now() + lifetime) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakeServer() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The standing answer for a path.
  void on(const std::string& path, Answer a) {
    std::lock_guard lock(m_);
    standing_[path] = std::move(a);
  }
  // A one-time answer, used before the standing one.
  void then(const std::string& path, Answer a) {
    std::lock_guard lock(m_);
    queued_[path].push_back(std::move(a));
  }

  // Ends every held request.
  void release() {
    {
      std::lock_guard lock(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::vector<Received> received() const {
    std::lock_guard lock(m_);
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
      timeval tv{0, 50'000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd_, &set);
      if (::select(fd_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int c = ::accept(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
      if (c < 0) continue;
      timeval rt{1, 0};  // a read wakes up now and then to look at the clock
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
      std::lock_guard lock(m_);
      conns_.push_back(c);
      workers_.emplace_back([this, c, port = ntohs(peer.sin_port)] { serve(c, port); });
    }
    // Past the lifetime: end held requests and open connections.
    std::lock_guard lock(m_);
    closing_ = true;
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    cv_.notify_all();
  }

  // Reads until `buf` holds `n` bytes; false on close, error or shutdown.
  bool fill(int c, std::string& buf, std::size_t n) {
    char tmp[8192];
    while (buf.size() < n) {
      ssize_t got = ::recv(c, tmp, sizeof tmp, 0);
      if (got > 0) {
        buf.append(tmp, static_cast<std::size_t>(got));
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (stopping()) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  bool read_head(int c, std::string& buf, std::size_t& end) {
    char tmp[8192];
    for (;;) {
      end = buf.find("\r\n\r\n");
      if (end != std::string::npos) return true;
      if (buf.size() > (1u << 20)) return false;
      ssize_t got = ::recv(c, tmp, sizeof tmp, 0);
      if (got > 0) {
        buf.append(tmp, static_cast<std::size_t>(got));
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (stopping()) return false;
      } else {
        return false;
      }
    }
  }

  static void send_all(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  void serve(int c, int peer_port) {
    std::string buf;
    for (;;) {
      std::size_t end = 0;
      if (!read_head(c, buf, end)) break;
      Received r;
      r.remote_port = peer_port;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      std::string line = head.substr(0, line_end);
      auto sp1 = line.find(' ');
      auto sp2 = line.find(' ', sp1 + 1);
      if (sp1 == std::string::npos || sp2 == std::string::npos) break;
      r.method = line.substr(0, sp1);
      std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      auto q = target.find('?');
      r.path = target.substr(0, q);
      if (q != std::string::npos) r.query = target.substr(q + 1);
      std::size_t length = 0;
      bool close_after = false;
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
        if (strcasecmp(k.c_str(), "Connection") == 0 && strcasecmp(v.c_str(), "close") == 0) close_after = true;
        r.headers.emplace(std::move(k), std::move(v));
      }
      if (!fill(c, buf, length)) break;
      r.body = buf.substr(0, length);
      buf.erase(0, length);

      Answer a;
      {
        std::lock_guard lock(m_);
        auto& queue = queued_[r.path];
        if (!queue.empty()) {
          a = std::move(queue.front());
          queue.pop_front();
        } else if (auto it = standing_.find(r.path); it != standing_.end()) {
          a = it->second;
        } else {
          a = Answer::json({{"error", {{"message", "no route " + r.path}}}}, 404);
        }
        got_.push_back(std::move(r));
      }
      cv_.notify_all();
      if (a.hold || a.delay.count() > 0) {
        std::unique_lock lock(m_);
        if (a.hold) {
          cv_.wait_until(lock, deadline_, [&] { return closing_ || released_; });
        } else {
          cv_.wait_for(lock, a.delay, [&] { return closing_; });
        }
        if (closing_) break;
      }
      std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Fake\r\n";
      out += "Content-Type: " + a.content_type + "\r\n";
      for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
      if (a.cut_body) {
        out += "Content-Length: 1000\r\n\r\n{\"partial\":";
        send_all(c, out);
        break;
      }
      out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
      send_all(c, out);
      if (close_after) break;
    }
    std::lock_guard lock(m_);
    ::close(c);
    std::erase(conns_, c);
  }

  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<int> conns_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool closing_ = false;
  bool released_ = false;
  std::map<std::string, Answer> standing_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::vector<Received> got_;
};

// A port that accepts connections and closes them at once, without a word.
class ClosingServer {
 public:
  ClosingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      auto end = std::chrono::steady_clock::now() + 60s;
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        timeval tv{0, 100'000};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd_, &set);
        if (::select(fd_ + 1, &set, nullptr, nullptr, &tv) > 0) {
          int c = ::accept(fd_, nullptr, nullptr);
          if (c >= 0) ::close(c);
        }
      }
    });
  }
  ~ClosingServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A loopback origin where nothing listens.
inline std::string closed_origin() {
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

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace fakes
