#pragma once
// A loopback stand-in for Gemini's generateContent on both access paths (AI
// Studio and Vertex). Replies are scripted per model: status, body, delay, or
// held until the test releases them. Every request is recorded. The server
// stops when destroyed, and by itself after its lifetime.
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"

namespace fakes {

// Standard base64, the form inline audio takes in requests and replies.
inline std::string b64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  out.resize(n);
  return out;
}

class FakeSpeechService {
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

  explicit FakeSpeechService(std::chrono::seconds lifetime = std::chrono::seconds(120))
      : server_([this](const Received& r) { return answer(r); }, lifetime) {}

  std::string origin() const { return server_.origin(); }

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
  void release(const std::string& model) { server_.release(model); }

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

  static Answer to_answer(const Reply& reply) {
    if (reply.text_body.empty()) return Answer::json(reply.body, reply.status);
    return Answer::text(reply.status, reply.text_body, "text/html");
  }

  Answer answer(const Received& r) {
    std::string access, project, model;
    if (r.method != "POST" || !route(r.target, access, project, model)) {
      return to_answer(Reply::error(404, "no route " + r.target));
    }
    std::lock_guard lock(mu_);
    seen_.push_back(Seen{access, project, model, r.header("x-goog-api-key"), r.json()});
    cv_.notify_all();
    Reply reply;
    auto& queue = scripted_[model];
    if (!queue.empty()) {
      reply = std::move(queue.front());
      queue.pop_front();
    } else if (auto it = standing_.find(model); it != standing_.end()) {
      reply = it->second;
    } else {
      reply = Reply::error(404, "no script for " + model);
    }
    Answer a = to_answer(reply);
    a.delay = reply.delay;
    a.hold = reply.hold;
    a.hold_tag = model;
    return a;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<Reply>> scripted_;
  std::map<std::string, Reply> standing_;
  std::vector<Seen> seen_;
  HandlerServer server_;  // last: stops before the scripts above go
};

}  // namespace fakes
