#pragma once
// A scripted HTTP server on 127.0.0.1 standing in for the API server (update
// manifest) and the download host. It answers by path, records what it was
// asked, and stops when destroyed or by itself after its lifetime.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

using namespace std::chrono_literals;

struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool hang = false;        // never answer (until the server stops)
  bool truncate = false;    // announce the whole length, send half, close
  bool no_length = false;   // chunked: no announced length

  static Reply json(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply bytes(std::string body) {
    Reply r;
    r.body = std::move(body);
    r.type = "application/octet-stream";
    return r;
  }
  static Reply hanging() {
    Reply r;
    r.hang = true;
    return r;
  }
  static Reply moved(std::string to) {
    Reply r;
    r.status = 301;
    r.headers.emplace_back("Location", std::move(to));
    return r;
  }
};

class UpdateServer {
 public:
  explicit UpdateServer(std::chrono::seconds lifetime = 60s) {
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) std::abort();
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    watchdog_ = std::thread([this, lifetime] {
      std::unique_lock lock(m_);
      cv_.wait_for(lock, lifetime, [this] { return stopping_; });
      stopping_ = true;
      cv_.notify_all();
      lock.unlock();
      server_.stop();
    });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
  }

  ~UpdateServer() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
    listener_.join();
  }

  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

  void on(const std::string& path, Reply reply) {
    std::lock_guard lock(m_);
    replies_[path] = std::move(reply);
  }

  // Paths asked for, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(m_);
    return asked_;
  }
  size_t count(const std::string& path) const {
    std::lock_guard lock(m_);
    size_t n = 0;
    for (const auto& p : asked_) n += p == path;
    return n;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Reply r;
    {
      std::unique_lock lock(m_);
      asked_.push_back(req.path);
      auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        res.status = 404;
        res.set_content("{\"error\":\"no route\"}", "application/json");
        return;
      }
      r = it->second;
      if (r.hang) {
        cv_.wait(lock, [this] { return stopping_; });
        return;
      }
    }
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    if (r.truncate) {
      std::string body = r.body;
      res.set_content_provider(body.size(), r.type, [body](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // half sent: cut the connection
        sink.write(body.data(), body.size() / 2);
        return true;
      });
    } else if (r.no_length) {
      std::string body = r.body;
      res.set_chunked_content_provider(r.type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(4096, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    } else {
      res.set_content(r.body, r.type);
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread listener_;
  std::thread watchdog_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> asked_;
};

// A loopback address where nothing listens: connections are refused.
inline std::string refusing_origin() {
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
