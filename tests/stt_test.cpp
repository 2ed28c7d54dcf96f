/*
 * Tests speech transcription: the text helpers, the reply parser, the breaker, the checks on a
 * recording, and the race between a primary model and its backup. The race tests send HTTP
 * requests to a fake speech service whose address is put into the environment for both access
 * paths. The backup starts when the primary fails or has not answered by the hedge time; after a
 * backup answer the primary still gets a grace period. Timings, breaker and time scale outlive a
 * test, so the fixture resets them. The fake's request list and the ledger then show what was sent
 * and counted.
 */
#include "stt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fakes/fake_server.hpp"
#include "fakes/gemini.hpp"
#include "fakes/ledger.hpp"
#include "http.hpp"
#include "testing/temp_dir.hpp"
#include "wav.hpp"

namespace {

using namespace std::chrono_literals;
using fakes::b64;
using fakes::FakeSpeechService;
using Reply = fakes::FakeSpeechService::Reply;
using nlohmann::json;

// A settings file in a temporary folder, loaded as the program would.
class Settings {
 public:
  explicit Settings(const json& fields) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before load reads it.
    std::ofstream(dir_.path() / "secrets.json") << fields.dump();
    state_ = std::make_unique<config::ConfigState>(config::ConfigState::load(dir_.path() / "secrets.json"));
  }
  config::ConfigState& state() { return *state_; }

 private:
  // Declared before state_, so the folder exists when the constructor body writes into it and is
  // removed only after the state is gone.
  testing_files::TempDir dir_{"stt"};
  std::unique_ptr<config::ConfigState> state_;
};

// 1600 samples at 16000 Hz make a recording of a tenth of a second.
const std::string recording = *wav::encode_wav(std::vector<float>(1600, 0.25f), 16000);

json said(std::initializer_list<std::pair<const char*, const char*>> segs) {
  json list = json::array();
  for (auto [l, t] : segs) list.push_back({{"lang", l}, {"text", t}});
  return FakeSpeechService::segments_reply(list);
}

// The fake service on both access paths, fast timings, a fresh breaker.
class SttRace : public testing::Test {
 protected:
  void SetUp() override {
    stt::testing::Timings t;
    // The short hedge brings the backup in after 30 ms. The long grace means that a test which
    // does not shorten it will not lose the primary's answer to a slow machine.
    t.hedge = 30ms;
    t.grace = 10s;
    stt::testing::set_timings(t);
    stt::testing::reset_breaker();
  }
  void TearDown() override {
    stt::testing::set_timings({});
    stt::testing::reset_breaker();
    http::testing::set_time_scale(1);
  }
  // set_timings replaces the whole set, so the hedge has to be repeated here or it would fall back
  // to its default.
  void set_grace(std::chrono::nanoseconds g) {
    stt::testing::Timings t;
    t.hedge = 30ms;
    t.grace = g;
    stt::testing::set_timings(t);
  }
  tavelo::Result<stt::Transcript> run(Settings& s, std::map<std::string, std::string> headers = {}) {
    return stt::stt_transcribe(s.state(), true, recording, headers);
  }

  // Declared first because the two environment entries below ask for its origin. Members are
  // destroyed in reverse, so those entries go before the server does.
  FakeSpeechService gemini;
  fakes::ScopedEnv studio{"TAVELO_AISTUDIO_URL", gemini.origin()};
  fakes::ScopedEnv vertex{"TAVELO_VERTEX_URL", gemini.origin()};
  fakes::LedgerDelta ledger;
  Settings studio_settings{{{"aiStudioKey", "AIzaTEST"}}};
  // These settings name no model, so this has to match the default one, and backup has to match
  // what backup_model pairs with it on AI Studio.
  const std::string primary = "gemini-3.8-flash";
  const std::string backup = "gemini-3.1-flash-lite";
};

// ---- helpers ------------------------------------------------------------------------

TEST(SttText, PercentDecoding) {
  // A % without two hex digits after it stays as it is and reading goes on with the next
  // character: in 100%%41 the first % is kept and %41 becomes A. Bytes that are not valid UTF-8
  // turn into U+FFFD, one for the cut sequence %E3%81. Unlike in a form, + is not a space.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%E3%81%82", "あ"},       {"%e3%81%82b", "あb"}, {"abc%", "abc%"},  {"%4", "%4"},
      {"%zz1", "%zz1"},          {"%41%42", "AB"},       {"100%%41", "100%A"}, {"%FF", "\xEF\xBF\xBD"},
      {"%E3%81x", "\xEF\xBF\xBDx"}, {"a+b", "a+b"},
  };
  for (const auto& c : cases) EXPECT_EQ(stt::percent_decode(c.in), c.out) << c.in;
}

TEST(SttText, ContextHeader) {
  // Each kana takes nine characters in the header and three bytes once decoded. The expected 1500
  // kana are 4500 bytes, so the limit counts characters after decoding and cannot split one.
  std::string kana2000;
  for (int i = 0; i < 2000; ++i) kana2000 += "%E3%81%82";
  std::string kana1500;
  for (int i = 0; i < 1500; ++i) kana1500 += "あ";
  struct Case {
    std::map<std::string, std::string> headers;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"x-stt-context", ""}}, ""},
      {{{"x-stt-context", "caf\xC3\xA9"}}, ""},  // a raw non-ASCII byte
      {{{"x-stt-context", "a\nb"}}, ""},
      {{{"x-stt-context", "a\tb%20c"}}, "a\tb c"},
      {{{"X-STT-Context", "%E6%97%A5"}}, "日"},
      {{{"x-stt-context", kana2000}}, kana1500},
  };
  for (const auto& c : cases) EXPECT_EQ(stt::context_of(c.headers), c.want);
}

TEST(SttText, RequestBody) {
  json b = stt::request_body("gemini-2.5-flash", "QUJD", "");
  // The two model generations take different thinking settings: a budget of 0 for the 2.5 model
  // and a level of low for the 3.8 model further down.
  EXPECT_EQ(b["generationConfig"]["thinkingConfig"], json({{"thinkingBudget", 0}}));
  EXPECT_EQ(b["generationConfig"]["temperature"], 0);
  EXPECT_EQ(b["generationConfig"]["maxOutputTokens"], 2048);
  EXPECT_EQ(b["generationConfig"]["responseMimeType"], "application/json");
  EXPECT_EQ(b["generationConfig"]["responseSchema"]["properties"]["segments"]["items"]["properties"]["lang"]["enum"],
            json({"ja", "zh"}));
  EXPECT_EQ(b["contents"][0]["role"], "user");
  EXPECT_EQ(b["contents"][0]["parts"][0]["text"], "Transcribe this recording.");
  EXPECT_EQ(b["contents"][0]["parts"][1]["inlineData"], json({{"mimeType", "audio/wav"}, {"data", "QUJD"}}));
  std::string system = b["systemInstruction"]["parts"][0]["text"];
  EXPECT_TRUE(system.starts_with("You transcribe speech from a Taiwanese learner"));
  // Pins the instruction to six line breaks, so adding or removing a line in the prompt has to be
  // matched here.
  EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 6);

  json c = stt::request_body("gemini-3.8-flash", "QUJD", "すみません");
  EXPECT_EQ(c["generationConfig"]["thinkingConfig"], json({{"thinkingLevel", "low"}}));
  std::string user = c["contents"][0]["parts"][0]["text"];
  EXPECT_TRUE(user.starts_with("Context of the conversation. Use it only to spell words you clearly hear;"));
  // The context goes last, after a line break, so that it stays apart from the instruction about
  // how to use it. With no context the user text is the plain request seen above.
  EXPECT_TRUE(user.ends_with(".\nすみません"));
  // Generic JSON: keys in sorted order.
  EXPECT_TRUE(c.dump().starts_with(R"({"contents":)"));
}

TEST(SttText, ParseReplies) {
  // The extra pair of braces around content makes candidates an array holding one object; with one
  // pair fewer it would become an object itself.
  auto reply = [](json parts) { return json{{"candidates", {{{"content", {{"parts", parts}}}}}}}; };
  auto text = [&](const std::string& t) { return reply(json::array({{{"text", t}}})); };
  auto segs = [](json list) { return json{{"segments", list}}.dump(); };

  // Neighbouring segments of one language are joined and the outer space is trimmed. The English
  // segment is dropped, as is the one holding only an ideographic space, and unknown keys such as
  // extra are ignored. Five segments thus become two.
  auto r = stt::parse(text(segs({{{"lang", "ja"}, {"text", " えっと、"}},
                                {{"lang", "ja"}, {"text", "駅は"}},
                                {{"lang", "en"}, {"text", "station"}},
                                {{"lang", "ja"}, {"text", "\u3000 "}},
                                {{"lang", "zh"}, {"text", "在哪裡"}, {"extra", 1}}})),
                      "AI Studio");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (std::vector<stt::Segment>{{"ja", "えっと、駅は"}, {"zh", "在哪裡"}}));

  // An empty list is a successful answer, as for a recording without speech, and must not be
  // reported as a format error.
  auto empty = stt::parse(text(segs(json::array())), "AI Studio");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // A thought part never enters the answer; text split over parts is joined.
  json parts = json::array({{{"text", "{\"segments\":[{\"lang\":\"ja\",\"text\":\"思考\"}]}"}, {"thought", true}},
                            {{"text", "{\"segments\":[{\"lang\":\"zh\","}},
                            {{"text", "\"text\":\"好\"}]}"}}});
  // The thought part is complete JSON by itself, so including it would break the joined text or
  // give the wrong answer. The two remaining parts are valid only when put together.
  auto split = stt::parse(reply(parts), "AI Studio");
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(*split, (std::vector<stt::Segment>{{"zh", "好"}}));

  // The first message, which names the service, is for replies without usable parts. The second is
  // for text that is there but wrong. An empty parts array belongs to the second group, since it
  // joins to an empty text that is not JSON.
  struct Bad {
    json reply;
    std::string want;
  } bad[] = {
      {json(nullptr), "Vertex 沒有回傳轉寫結果"},
      {json{{"candidates", json::array()}}, "Vertex 沒有回傳轉寫結果"},
      {reply(json::object()), "Vertex 沒有回傳轉寫結果"},
      {text("not json"), "轉寫結果格式不對"},
      {reply(json::array()), "轉寫結果格式不對"},
      {text(R"({"segs":[]})"), "轉寫結果格式不對"},
      {text(R"({"segments":[{"lang":"ja"}]})"), "轉寫結果格式不對"},
      {text(R"({"segments":[{"lang":"ja","text":5}]})"), "轉寫結果格式不對"},
  };
  for (const auto& c : bad) {
    auto b = stt::parse(c.reply, "Vertex");
    ASSERT_FALSE(b.ok()) << c.reply.dump();
    EXPECT_EQ(b.error(), c.want) << c.reply.dump();
  }
}

TEST(SttText, BackupModels) {
  config::Config studio;
  studio.aiStudioKey = "k";
  config::Config vertex;
  vertex.vertexApiKey = "k";
  vertex.vertexProject = "p";
  // The backup depends on the access path as well as on the model. When the configured model is
  // itself the usual backup the two swap, so a race never pits a model against itself.
  EXPECT_EQ(stt::backup_model(studio, "gemini-3.8-flash"), "gemini-3.1-flash-lite");
  EXPECT_EQ(stt::backup_model(studio, "gemini-3.1-flash-lite"), "gemini-3.8-flash");
  EXPECT_EQ(stt::backup_model(vertex, "gemini-3.8-flash"), "gemini-2.5-flash");
  EXPECT_EQ(stt::backup_model(vertex, "gemini-2.5-flash"), "gemini-3.8-flash");
}

// Two failures less than 10 minutes apart rest a model for 5 minutes. On the test's clock the
// failures fall at 0, 600 and 1199 s: the first two are exactly 10 minutes apart and do not count
// together, the last two are 599 s apart and do. The rest lasts up to, but not including, 1499 s.
TEST(SttBreaker, RestsAfterTwoRecentFailures) {
  auto t = std::make_shared<stt::Clock::time_point>(stt::Clock::time_point{});
  stt::Breaker b([t] { return *t; });
  const std::string m = "gemini-3.8-flash";

  b.fail(m);
  *t += 10min;
  b.fail(m);  // the first has aged out
  EXPECT_FALSE(b.resting(m));
  *t += 599s;
  b.fail(m);
  EXPECT_TRUE(b.resting(m));
  *t += 299s;
  EXPECT_TRUE(b.resting(m));
  *t += 1s;
  EXPECT_FALSE(b.resting(m));  // and the entry is forgotten
  b.fail(m);
  EXPECT_FALSE(b.resting(m));

  b.fail(m);
  EXPECT_TRUE(b.resting(m));
  // A success ends the rest at once, without waiting for the 300 s to pass. Models are tracked by
  // name, so an unrelated one is not affected.
  b.ok(m);
  EXPECT_FALSE(b.resting(m));
  EXPECT_FALSE(b.resting("other"));
}

// ---- the command's own checks ----------------------------------------------------

TEST(SttCommand, ChecksTheRecordingFirst) {
  Settings none{json::object()};  // no key: a recording that passes reaches the settings
  // Built with a length and a fill character, because a literal with zero bytes would be cut at
  // the first one.
  std::string riff44 = "RIFF" + std::string(40, '\0');
  // The checks need the raw flag, the RIFF mark and at least 44 bytes. A body of exactly max_bytes
  // passes (4 + max_bytes - 4), one byte more is too long. The missing-key message marks a body
  // that got through, so zeros after the mark are enough at this stage.
  struct Case {
    bool raw;
    std::string body;
    std::string want;
  } cases[] = {
      {false, "", "沒有收到錄音"},
      {false, recording, "沒有收到錄音"},
      {true, riff44.substr(0, 43), "錄音格式不對"},
      {true, "RIFX" + std::string(40, '\0'), "錄音格式不對"},
      {true, riff44, "尚未設定 AI Studio 金鑰"},
      {true, "RIFF" + std::string(stt::max_bytes - 4, '\0'), "尚未設定 AI Studio 金鑰"},
      {true, "RIFF" + std::string(stt::max_bytes - 3, '\0'), "錄音太長，一次最多約 5 分鐘"},
  };
  for (const auto& c : cases) {
    auto r = stt::stt_transcribe(none.state(), c.raw, c.body, {});
    ASSERT_FALSE(r.ok());
    // Prints the length and not the body, which is binary and can be as large as max_bytes.
    EXPECT_EQ(r.error(), c.want) << c.body.size();
  }
}

// ---- requests and the race ---------------------------------------------------------

TEST_F(SttRace, PrimaryAnswersFirst) {
  stt::testing::set_timings({});  // the real 4 s hedge: never reached here
  gemini.on(primary, Reply::json(said({{"ja", "こんにちは"}, {"zh", "你好"}})));
  auto r = run(studio_settings, {{"x-stt-context", "%E9%A7%85"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->segments, (std::vector<stt::Segment>{{"ja", "こんにちは"}, {"zh", "你好"}}));
  EXPECT_EQ(r->model, primary);
  EXPECT_FALSE(r->backup);
  // ordered_json keeps the keys in the order they were added, where plain json would sort backup
  // to the front. The exact text fixes the order the caller receives.
  EXPECT_EQ(nlohmann::ordered_json(*r).dump(),
            R"({"segments":[{"lang":"ja","text":"こんにちは"},{"lang":"zh","text":"你好"}],"model":"gemini-3.8-flash","backup":false})");

  auto seen = gemini.seen();
  ASSERT_EQ(seen.size(), 1u);  // no backup request
  EXPECT_EQ(seen[0].access, "aistudio");
  EXPECT_EQ(seen[0].key, "AIzaTEST");
  EXPECT_EQ(seen[0].body["contents"][0]["parts"][1]["inlineData"]["data"], b64(recording));
  EXPECT_TRUE(seen[0].body["contents"][0]["parts"][0]["text"].get<std::string>().ends_with("\n駅"));
  EXPECT_EQ(ledger.row("aistudio", "stt").calls, 1);
  EXPECT_EQ(ledger.row("aistudio", "stt").failed, 0);
  EXPECT_EQ(ledger.row("aistudio", "stt").tokensIn, 100);
}

// Both models held past the hedge; the test lets them answer in turn.
struct HeldRace {
  // Becomes part of the test's name, so it must be unique and made of ASCII letters and digits.
  const char* name;
  std::chrono::nanoseconds grace;
  bool backup_answers;   // released first
  bool primary_answers;  // released after it
  bool backup_wins;
  int metered;           // ledger calls: a request dropped mid-way has no row
  bool primary_failed;   // a primary too late counts towards its rest
};

class SttHeldRace : public SttRace, public testing::WithParamInterface<HeldRace> {};

// Waiting for the backup's request proves that the hedge has passed before anything is released.
// An answer that is not released stays held, which stands for a model that is still working.
TEST_P(SttHeldRace, TheRightAnswerWinsAndIsMetered) {
  const HeldRace& c = GetParam();
  set_grace(c.grace);
  gemini.on(primary, Reply::held(said({{"ja", "はい"}})));
  gemini.on(backup, Reply::held(said({{"ja", "へい"}})));
  std::thread release([&] {
    ASSERT_TRUE(gemini.wait_for(backup, 1));
    if (c.backup_answers) gemini.release(backup);
    if (c.primary_answers) gemini.release(primary);
  });
  auto r = run(studio_settings);
  // Must come before the assertions below: a failed ASSERT returns from the test, and destroying a
  // thread that has not been joined ends the program.
  release.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->model, c.backup_wins ? backup : primary);
  EXPECT_EQ(r->backup, c.backup_wins);
  EXPECT_EQ(r->segments[0].text, c.backup_wins ? "へい" : "はい");
  EXPECT_EQ(ledger.row("aistudio", "stt").calls, c.metered);
  // one failure more: a primary already counted once rests now
  stt::breaker().fail(primary);
  EXPECT_EQ(stt::breaker().resting(primary), c.primary_failed);
}

// In the first case the backup is dropped unanswered, so one call is metered. In the second both
// finish within the grace and the primary is preferred, giving two. In the third the primary is
// still held when 20 ms are over, so the backup wins, and the primary leaves no ledger row but
// does count as a failure for the breaker.
INSTANTIATE_TEST_SUITE_P(
    Timing, SttHeldRace,
    testing::Values(HeldRace{"PrimaryAfterTheHedgeBeforeTheBackup", 10s, false, true, false, 1, false},
                    HeldRace{"PrimaryWithinTheGraceAfterTheBackup", 10s, true, true, false, 2, false},
                    HeldRace{"PrimaryTooLateAfterTheBackup", 20ms, true, false, true, 1, true}),
    [](const testing::TestParamInfo<HeldRace>& info) { return std::string(info.param.name); });

TEST_F(SttRace, PrimaryFailsFast) {
  gemini.on(primary, Reply::error(500, "internal"));
  gemini.on(backup, Reply::json(said({{"zh", "好"}})));
  auto r = run(studio_settings);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->model, backup);
  EXPECT_TRUE(r->backup);
  EXPECT_EQ(gemini.models(), (std::vector<std::string>{primary, backup}));
  auto row = ledger.row("aistudio", "stt");
  // A failed call is also part of calls, so the two numbers overlap and do not add up to a total.
  EXPECT_EQ(row.calls, 2);
  EXPECT_EQ(row.failed, 1);
}

// A failed backup does not end the race while the primary is still running. Its 429 is metered as
// a call, but the caller sees only the primary's result.
TEST_F(SttRace, BackupFailsWhilePrimaryRuns) {
  gemini.on(primary, Reply::held(said({{"ja", "はい"}})));
  gemini.on(backup, Reply::error(429, "slow down"));
  std::thread release([&] {
    ASSERT_TRUE(gemini.wait_for(backup, 1));
    gemini.release(primary);
  });
  auto r = run(studio_settings);
  release.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->model, primary);
  EXPECT_EQ(ledger.row("aistudio", "stt").calls, 2);
}

TEST_F(SttRace, EveryAttemptFailsWithThePrimarysMessage) {
  gemini.on(primary, Reply::error(401, "API key not valid"));
  gemini.on(backup, Reply::error(500, "backup broke"));
  auto r = run(studio_settings);
  ASSERT_FALSE(r.ok());
  // The primary's error is returned even though the backup failed after it. The text joins the
  // service's label, the status and the message the service sent.
  EXPECT_EQ(r.error(), "AI Studio 金鑰無效或沒有權限（HTTP 401）：API key not valid");
  EXPECT_EQ(ledger.row("aistudio", "stt").failed, 2);
}

TEST_F(SttRace, BothLate) {
  http::testing::set_time_scale(0.01);  // 25 s attempts end after 250 ms
  gemini.on(primary, Reply::held(said({{"ja", "はい"}})));
  gemini.on(backup, Reply::held(said({{"ja", "へい"}})));
  auto r = run(studio_settings);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "AI Studio 逾時沒有回應");
  // Attempts that run into their own time limit are metered as failed, unlike a request dropped
  // because the other model won.
  auto row = ledger.row("aistudio", "stt");
  EXPECT_EQ(row.calls, 2);
  EXPECT_EQ(row.failed, 2);
}

TEST_F(SttRace, BreakerOpensAfterTwoFailuresAndCloses) {
  // The clock function holds a shared pointer because the breaker keeps it until TearDown resets
  // it, after this body's variables are gone. The value is atomic so that threads of the race may
  // read it while the test owns it.
  auto now = std::make_shared<std::atomic<std::int64_t>>(0);
  stt::testing::reset_breaker([now] { return stt::Clock::time_point(std::chrono::seconds(now->load())); });
  gemini.on(primary, Reply::error(503, "overloaded"));
  gemini.on(backup, Reply::json(said({{"ja", "はい"}})));
  ASSERT_TRUE(run(studio_settings).ok());
  ASSERT_TRUE(run(studio_settings).ok());
  // Each run sends a failing primary request and then a backup request, so two runs make four. The
  // later counts build on this: one more while resting, two more when the backup fails too, and
  // one after the rest.
  EXPECT_EQ(gemini.seen().size(), 4u);

  // Resting: the backup goes first and answers alone.
  auto r = run(studio_settings);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->backup);
  EXPECT_EQ(gemini.models().size(), 5u);
  EXPECT_EQ(gemini.models().back(), backup);

  // Resting with a failing backup: the primary is tried after it.
  gemini.then(backup, Reply::error(500, "down"));
  gemini.then(primary, Reply::json(said({{"zh", "好"}})));
  auto second = run(studio_settings);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->model, primary);
  // The flag tells which model answered, not which was asked second: the primary came second here
  // and it is still false.
  EXPECT_FALSE(second->backup);
  EXPECT_EQ(gemini.models().size(), 7u);

  // 300 s later the primary leads again.
  *now += 300;
  gemini.on(primary, Reply::json(said({{"ja", "戻った"}})));
  auto back = run(studio_settings);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->model, primary);
  EXPECT_EQ(gemini.models().size(), 8u);
}

TEST_F(SttRace, VertexPathAndLabel) {
  Settings v{{{"voiceProvider", "vertex"}, {"vertexApiKey", "VKEY"}, {"vertexProject", "my-proj"},
              {"sttModel", "gemini-2.5-flash"}}};
  gemini.on("gemini-2.5-flash", Reply::error(404, "no such model"));
  // A 200 whose text cannot be parsed is a failed attempt as well, so both have failed and the
  // error of the configured model, the 404, is the one reported.
  gemini.on("gemini-3.8-flash", Reply::json(FakeSpeechService::text_reply("not json")));
  auto r = run(v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Vertex 找不到模型或專案（HTTP 404）：no such model");
  auto seen = gemini.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].access, "vertex");
  EXPECT_EQ(seen[0].project, "my-proj");
  EXPECT_EQ(seen[0].key, "VKEY");
  EXPECT_EQ(seen[0].body["generationConfig"]["thinkingConfig"], json({{"thinkingBudget", 0}}));
  EXPECT_EQ(seen[1].model, "gemini-3.8-flash");
  EXPECT_EQ(ledger.row("vertex", "stt").calls, 2);
}

TEST_F(SttRace, UnsafeModelNameNeverReachesTheAddress) {
  Settings bad{{{"aiStudioKey", "AIzaTEST"}, {"sttModel", "a/../b"}}};
  // The model name becomes part of the request address, where a/../b would change the path. It is
  // refused before a request is made, so neither the primary nor a backup reaches the service.
  auto r = run(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "轉寫模型名稱格式不對");
  EXPECT_TRUE(gemini.seen().empty());
}

}  // namespace
