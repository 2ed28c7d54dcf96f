#pragma once
// A scripted HTTP server on 127.0.0.1 standing in for the API server (update
// manifest) and the download host. It answers by path, records what it was
// asked, and stops when destroyed or by itself after its lifetime.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/http_server.hpp"

namespace fakes {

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
  explicit UpdateServer(std::chrono::seconds lifetime = 60s)
      : server_([this](const Received& r) { return answer(r); }, lifetime) {}

  std::string origin() const { return server_.origin(); }
  std::string url(const std::string& path) const { return origin() + path; }

  void on(const std::string& path, Reply reply) {
    std::lock_guard lock(m_);
    replies_[path] = std::move(reply);
  }

  // Paths asked for, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_.received()) {
      if (r.method == "GET") out.push_back(r.path);
    }
    return out;
  }
  size_t count(const std::string& path) const {
    size_t n = 0;
    for (const auto& p : requests()) n += p == path;
    return n;
  }

 private:
  Answer answer(const Received& req) {
    Answer a;
    a.close = true;  // one request per connection
    std::lock_guard lock(m_);
    auto it = replies_.find(req.path);
    if (req.method != "GET" || it == replies_.end()) {
      a.status = 404;
      a.body = "{\"error\":\"no route\"}";
      return a;
    }
    const Reply& r = it->second;
    a.status = r.status;
    a.body = r.body;
    a.content_type = r.type;
    a.headers = r.headers;
    a.hold = r.hang;
    a.chunked = r.no_length;
    if (r.truncate) a.cut_after = r.body.size() / 2;
    return a;
  }

  mutable std::mutex m_;
  std::map<std::string, Reply> replies_;
  HandlerServer server_;  // last: stops before the replies above go
};

}  // namespace fakes
