#pragma once
// A scripted HTTP server on 127.0.0.1 for tests: answers by path with set
// statuses, bodies, delays, held replies and cut connections, and records what
// it received. It stops when destroyed, and by itself after its lifetime.
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace fakes {

class FakeServer {
 public:
  explicit FakeServer(std::chrono::seconds lifetime = 120s)
      : server_([this](const Received& r) { return answer(r); }, lifetime) {}

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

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
  void release() { server_.release(); }

  std::vector<Received> received() const { return server_.received(); }
  std::vector<Received> received(const std::string& path) const { return server_.received(path); }
  Received last() const { return server_.last(); }
  // True once `n` requests arrived (arrival, not completion).
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = 30s) {
    return server_.wait_for_requests(n, limit);
  }

 private:
  Answer answer(const Received& r) {
    std::lock_guard lock(m_);
    auto& queue = queued_[r.path];
    if (!queue.empty()) {
      Answer a = std::move(queue.front());
      queue.pop_front();
      return a;
    }
    if (auto it = standing_.find(r.path); it != standing_.end()) return it->second;
    return Answer::json({{"error", {{"message", "no route " + r.path}}}}, 404);
  }

  std::mutex m_;
  std::map<std::string, Answer> standing_;
  std::map<std::string, std::deque<Answer>> queued_;
  HandlerServer server_;  // last: stops before the scripts above go
};

// A port that accepts connections and closes them at once, without a word.
class ClosingServer {
 public:
  std::string origin() const { return server_.origin(); }

 private:
  HandlerServer server_{nullptr, 60s};
};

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
