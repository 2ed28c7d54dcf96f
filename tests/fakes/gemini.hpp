#pragma once
// A loopback stand-in for Gemini's generateContent on both access paths (AI
// Studio and Vertex). Replies are scripted per model: status, body, delay, or
// held until the test releases them. Every request is recorded. The server
// stops when destroyed, and by itself after its lifetime.
#include <httplib.h>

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
    bool hold = false;  // answered only after release(model)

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

  explicit FakeGemini(std::chrono::seconds lifetime = std::chrono::seconds(120)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res, std::string access, std::string project,
                         std::string model) {
      Reply reply;
      {
        std::unique_lock lock(mu_);
        Seen seen{access, project, model, req.get_header_value("x-goog-api-key"),
                  nlohmann::json::parse(req.body, nullptr, false)};
        seen_.push_back(std::move(seen));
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
          std::uint64_t wave = released_[model];
          cv_.wait(lock, [&] { return stopping_ || released_[model] != wave; });
        } else if (reply.delay.count() > 0) {
          cv_.wait_for(lock, reply.delay, [&] { return stopping_; });
        }
        if (stopping_) {
          res.status = 503;
          return;
        }
      }
      res.status = reply.status;
      if (!reply.text_body.empty()) {
        res.set_content(reply.text_body, "text/html");
      } else {
        res.set_content(reply.body.dump(), "application/json");
      }
    };
    server_.Post(R"(/v1beta/models/([^/:]+):generateContent)",
                 [handle](const httplib::Request& req, httplib::Response& res) {
                   handle(req, res, "aistudio", "", req.matches[1]);
                 });
    server_.Post(R"(/v1/projects/([^/]+)/locations/global/publishers/google/models/([^/:]+):generateContent)",
                 [handle](const httplib::Request& req, httplib::Response& res) {
                   handle(req, res, "vertex", req.matches[1], req.matches[2]);
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    watchdog_ = std::thread([this, lifetime] {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, lifetime, [&] { return stopping_; });
      stopping_ = true;
      cv_.notify_all();
      lock.unlock();
      server_.stop();
    });
    server_.wait_until_ready();
  }

  ~FakeGemini() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
    listener_.join();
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
  // Ends the held requests of `model`.
  void release(const std::string& model) {
    std::lock_guard lock(mu_);
    ++released_[model];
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
  httplib::Server server_;
  int port_ = 0;
  std::thread listener_;
  std::thread watchdog_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::deque<Reply>> scripted_;
  std::map<std::string, Reply> standing_;
  std::map<std::string, std::uint64_t> released_;
  std::vector<Seen> seen_;
};

}  // namespace fakes
