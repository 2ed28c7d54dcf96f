/*
 * Requests reach answer(), which holds one mutex while route() picks the reply, so words, save
 * data and the count of pending 401s change for one request at a time. route() hands out the word
 * list without a token, turns unknown paths away with 404, and then has refuse() turn the token
 * into roles. Changing an existing word or the save takes its current revision; a stale one gets
 * 409 and changes nothing.
 */
#pragma once
// A fake account API server on loopback: the public word list, the
// administrators' word edits with revisions, and the cloud save. Tokens are
// checked with the provider that issued them. Points TAVELO_API_URL at itself
// while it lives.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"
#include "fakes/raw_http.hpp"

namespace fakes {

class FakeApi {
 public:
  using RolesOf = std::function<std::optional<std::vector<std::string>>(const std::string& token)>;

  explicit FakeApi(RolesOf roles_of)
      : roles_of_(std::move(roles_of)),
        server_([this](const Received& r) { return answer(r); }),
        env_("TAVELO_API_URL", server_.origin()) {}

  std::string origin() const { return server_.origin(); }
  std::vector<Received> received() const { return server_.received(); }

  // The next `n` signed-in requests are answered 401 whatever their token.
  void unauthorized_next(int n) {
    std::lock_guard lock(m_);
    // Replaces any count still left. Only requests that reach refuse() use it up, so the public
    // list and unknown paths do not.
    unauthorized_ = n;
  }
  void delay(std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    delay_ = d;
  }
  void add_word(const std::string& id, int revision) {
    std::lock_guard lock(m_);
    words_[id] = revision;
  }
  int save_revision() const {
    std::lock_guard lock(m_);
    return save_revision_;
  }

 private:
  static constexpr std::string_view kWords = "/dict/admin/words/";

  Answer answer(const Received& r) {
    std::lock_guard lock(m_);
    Answer a = route(r);
    a.delay = delay_;
    return a;
  }

  // The caller's roles, or the 401 to send.
  std::optional<Answer> refuse(const Received& r, std::vector<std::string>& roles) {
    if (unauthorized_ > 0) {
      --unauthorized_;
      return Answer::json({{"error", "token expired"}}, 401);
    }
    std::string auth = r.header("Authorization");
    if (auth.rfind("Bearer ", 0) != 0) return Answer::json({{"error", "no token"}}, 401);
    // Seven is the length of "Bearer ", so "Bearer abc" looks up abc. The callback runs with m_
    // held, so it must not call this object's locking methods or it would deadlock.
    auto got = roles_of_(auth.substr(7));
    if (!got) return Answer::json({{"error", "unknown token"}}, 401);
    roles = *got;
    return std::nullopt;
  }

  Answer route(const Received& r) {
    if (r.path == "/dict/vocabulary/words" && r.method == "GET") {
      return Answer::json({{"words",
                               {{{"_id", "w-1"}, {"japanese", "日本"}, {"kana", "にほん"}, {"chinese", "日本"}},
                                {{"_id", "w-2"}, {"japanese", "水"}, {"kana", "みず"}, {"chinese", "水"}}}}});
    }
    std::vector<std::string> roles;
    bool words = r.path.rfind(kWords, 0) == 0;
    bool save = r.path == "/tavelo/save/";
    if (!words && !save) return Answer::json({{"error", "not found"}}, 404);
    if (auto no = refuse(r, roles)) return *no;

    if (save) {
      if (r.method == "GET") return Answer::json({{"revision", save_revision_}, {"data", save_data_}});
      if (r.method != "PUT") return Answer::json({{"error", "method"}}, 405);
      if (r.body.size() > 5'000'000) return Answer::json({{"error", "too large"}}, 413);
      auto body = r.json();
      // A missing revision reads as -1, which cannot match a counter that starts at 0 and only
      // grows. The first save must send 0 and gets 1 back; sending 0 again is a conflict.
      if (!body.is_object() || body.value("revision", -1) != save_revision_) {
        return Answer::json({{"error", "conflict"}}, 409);
      }
      save_data_ = body.value("data", nlohmann::json());
      return Answer::json({{"revision", ++save_revision_}});
    }

    if (std::find(roles.begin(), roles.end(), "admin") == roles.end()) {
      return Answer::json({{"error", "not an administrator"}}, 403);
    }
    std::string id = form_decode(r.path.substr(kWords.size()));
    // An empty id means the collection. A POST that names an id goes on to the lookup and ends as
    // 404 or 405.
    if (r.method == "POST" && id.empty()) {
      auto body = r.json();
      if (!body.is_object() || !body.contains("_id") || !body.contains("forms")) {
        return Answer::json({{"details", {"_id and forms are required"}}}, 400);
      }
      // Posting an id that already exists is no conflict: its revision goes back to 1.
      words_[body["_id"].get<std::string>()] = 1;
      return Answer::json({{"revision", 1}}, 201);
    }
    auto it = words_.find(id);
    if (it == words_.end()) return Answer::json({{"error", "no such word"}}, 404);
    int based_on = -1;
    if (r.method == "PUT") {
      based_on = r.json().value("revision", -1);
    } else if (r.method == "DELETE") {
      auto q = form_map(r.query);
      based_on = q.count("revision") ? std::atoi(q["revision"].c_str()) : -1;
    } else {
      return Answer::json({{"error", "method"}}, 405);
    }
    // With revision 3 stored, a PUT based on 3 makes it 4; a second PUT based on 3 gets 409 with
    // currentRevision 4.
    if (based_on != it->second) return Answer::json({{"currentRevision", it->second}}, 409);
    if (r.method == "DELETE") {
      words_.erase(it);
      return Answer::json({{"ok", true}});
    }
    return Answer::json({{"revision", ++it->second}});
  }

  RolesOf roles_of_;
  mutable std::mutex m_;
  int unauthorized_ = 0;
  std::chrono::milliseconds delay_{0};
  std::map<std::string, int> words_;
  int save_revision_ = 0;
  nlohmann::json save_data_;
  // Declared after the state its handler uses, so it is built later and destroyed earlier. env_
  // follows because it needs the origin, and it restores the variable before the server goes.
  HandlerServer server_;
  ScopedEnv env_;
};

}  // namespace fakes
