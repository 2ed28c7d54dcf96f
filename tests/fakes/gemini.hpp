#pragma once
// A loopback stand-in for Gemini's generateContent on both access paths (AI
// Studio and Vertex). Replies are scripted per model: status, body, delay, or
// held until the test releases them. Every request is recorded. The server
// stops when destroyed, and by itself after its lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakes {

class FakeGemini {
 public:
  struct Reply {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
    std::string text_body;  // sent instead of `body` when set (HTML errors and such)
    std::chrono::milliseconds delay{0};
    bool hold = false;  // answered only once release(model) was called

    static Reply json(nlohmann::json b, int status = 200) {
      Reply r;
      r.status = status;
      r.body = std::move(b);
      return r;
    }
    static Reply held(nlohmann::json b) {
      Reply r = json(std::move(b));
      r.hold = true;
      return r;
    }
    static Reply error(int status, std::string message) {
      return json({{"error", {{"code", status}, {"message", std::move(message)}}}}, status);
    }
  };

  struct Seen {
    std::string access;   // "aistudio" or "vertex"
    std::string project;  // Vertex only
    std::string model;
    std::string key;      // the x-goog-api-key header
    nlohmann::json body;
  };

  explicit FakeGemini(std::chrono::seconds lifetime = std::chrono::seconds(120))
      : deadline_(std::chrono::steady_clock::now() + lifetime) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakeGemini() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    }
    cv_.notify_all();
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }

  FakeGemini(const FakeGemini&) = delete;
  FakeGemini& operator=(const FakeGemini&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next answer for `model`; used before the standing one.
  void then(const std::string& model, Reply r) {
    std::lock_guard lock(mu_);
    scripted_[model].push_back(std::move(r));
  }
  // The answer for `model` when nothing is scripted.
  void on(const std::string& model, Reply r) {
    std::lock_guard lock(mu_);
    standing_[model] = std::move(r);
  }
  // Ends the held requests of `model`, and holds none of it from now on.
  void release(const std::string& model) {
    std::lock_guard lock(mu_);
    released_[model] = true;
    cv_.notify_all();
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::vector<std::string> models() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& s : seen_) out.push_back(s.model);
    return out;
  }
  // True once `n` requests for `model` arrived.
  bool wait_for(const std::string& model, std::size_t n,
                std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      std::size_t k = 0;
      for (const auto& s : seen_) k += s.model == model;
      return k >= n;
    });
  }

  // Reply bodies as Gemini writes them.
  static nlohmann::json text_reply(const std::string& text) {
    return {{"candidates", {{{"content", {{"role", "model"}, {"parts", {{{"text", text}}}}}}}}},
            {"usageMetadata", {{"promptTokenCount", 100}, {"candidatesTokenCount", 20}}}};
  }
  static nlohmann::json segments_reply(const nlohmann::json& segments) {
    return text_reply(nlohmann::json{{"segments", segments}}.dump());
  }
  static nlohmann::json audio_reply(const std::string& base64_data, const std::string& mime) {
    return {{"candidates",
             {{{"content", {{"role", "model"}, {"parts", {{{"inlineData", {{"mimeType", mime}, {"data", base64_data}}}}}}}}}}},
            {"usageMetadata", {{"promptTokenCount", 30}, {"candidatesTokenCount", 400}}}};
  }

 private:
  bool stopping() {
    std::lock_guard lock(mu_);
    return stopping_ || std::chrono::steady_clock::now() >= deadline_;
  }

  void accept_loop() {
    while (!stopping()) {
      timeval tv{0, 50'000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fd_, &set);
      if (::select(fd_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      timeval rt{0, 200'000};  // reads wake now and then to look at the clock
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
      std::lock_guard lock(mu_);
      conns_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
    // Past the lifetime, or closing: end held requests and connections.
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int c : conns_) ::shutdown(c, SHUT_RDWR);
    cv_.notify_all();
  }

  // Appends from the socket until `done` says enough; false on close or stop.
  template <class Done>
  bool read_until(int c, std::string& buf, Done done) {
    char tmp[65536];
    while (!done()) {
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

  static void send_all(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  // The access path, project and model of a generateContent address.
  static bool route(const std::string& path, std::string& access, std::string& project, std::string& model) {
    const std::string tail = ":generateContent";
    if (!path.ends_with(tail)) return false;
    std::string head = path.substr(0, path.size() - tail.size());
    const std::string studio = "/v1beta/models/";
    const std::string vertex = "/v1/projects/";
    const std::string vertex_mid = "/locations/global/publishers/google/models/";
    if (head.starts_with(studio)) {
      access = "aistudio";
      model = head.substr(studio.size());
    } else if (head.starts_with(vertex) && head.find(vertex_mid) != std::string::npos) {
      access = "vertex";
      std::size_t mid = head.find(vertex_mid);
      project = head.substr(vertex.size(), mid - vertex.size());
      model = head.substr(mid + vertex_mid.size());
    } else {
      return false;
    }
    return !model.empty() && model.find('/') == std::string::npos;
  }

  void serve(int c) {
    std::string buf;
    for (;;) {
      std::size_t end = std::string::npos;
      if (!read_until(c, buf, [&] { return (end = buf.find("\r\n\r\n")) != std::string::npos; })) break;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      std::string line = head.substr(0, line_end);
      std::size_t sp1 = line.find(' ');
      std::size_t sp2 = line.find(' ', sp1 + 1);
      if (sp1 == std::string::npos || sp2 == std::string::npos) break;
      std::string method = line.substr(0, sp1);
      std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t length = 0;
      std::string key;
      std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        std::size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::string k = h.substr(0, colon);
        std::string v = h.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        if (strcasecmp(k.c_str(), "Content-Length") == 0) length = std::strtoul(v.c_str(), nullptr, 10);
        if (strcasecmp(k.c_str(), "x-goog-api-key") == 0) key = v;
      }
      if (!read_until(c, buf, [&] { return buf.size() >= length; })) break;
      std::string body = buf.substr(0, length);
      buf.erase(0, length);

      std::string access, project, model;
      Reply reply;
      if (method != "POST" || !route(path, access, project, model)) {
        reply = Reply::error(404, "no route " + path);
      } else {
        std::unique_lock lock(mu_);
        seen_.push_back(Seen{access, project, model, key, nlohmann::json::parse(body, nullptr, false)});
        auto& queue = scripted_[model];
        if (!queue.empty()) {
          reply = std::move(queue.front());
          queue.pop_front();
        } else if (auto it = standing_.find(model); it != standing_.end()) {
          reply = it->second;
        } else {
          reply = Reply::error(404, "no script for " + model);
        }
        cv_.notify_all();
        if (reply.hold) {
          cv_.wait_until(lock, deadline_, [&] { return stopping_ || released_[model]; });
        } else if (reply.delay.count() > 0) {
          cv_.wait_for(lock, reply.delay, [&] { return stopping_; });
        }
        if (stopping_) break;
      }
      std::string text = reply.text_body.empty() ? reply.body.dump() : reply.text_body;
      std::string type = reply.text_body.empty() ? "application/json" : "text/html";
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
      send_all(c, out);
    }
    std::lock_guard lock(mu_);
    ::close(c);
    std::erase(conns_, c);
  }

  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<int> conns_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::deque<Reply>> scripted_;
  std::map<std::string, Reply> standing_;
  std::map<std::string, bool> released_;
  std::vector<Seen> seen_;
};

}  // namespace fakes
