/*
 * Checks how token counts are read from provider replies and how the SQLite-backed ledger stores,
 * sums, expires and prices calls. Ledger tests share a fixture with a fresh folder and a clock
 * they move by assigning to a variable, so row times are exact. The usual path is to open the
 * ledger, record replies with their HTTP status, then read the summed rows back through local.
 * Where a test needs an older schema, a competing reader or a refusing trigger, it works on the
 * same tavelo.db through a second, raw connection.
 */
#include "usage.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using usage::Ledger;
using usage::UsageRow;

namespace {

using testing_files::TempDir;

// Uses a short-lived connection of its own and can run several statements from one string. The
// ASSERT macros need a void function and return only from this helper, so the calling test carries
// on after a failure here.
void exec(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The three input counts add up to 1,700,000 tokens, with 100,000 for output. Tests that record
// this reply expect it to cost 5.4.
const json claude_sonnet = json::parse(R"({
  "model": "claude-sonnet-4-6",
  "usage": {"input_tokens": 1000000, "cache_creation_input_tokens": 200000,
            "cache_read_input_tokens": 500000, "output_tokens": 100000}})");

struct UsageLedger : testing::Test {
  TempDir dir;
  int64_t now = 1'700'000'000'000;
  // Captures the fixture, not the time, so a later assignment to now changes what an open ledger
  // sees. A ledger must therefore not outlive the fixture.
  usage::Clock clock = [this] { return now; };

  std::unique_ptr<Ledger> open() {
    auto l = Ledger::open(dir.path(), clock);
    // ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // null is returned; callers must check the pointer before using it.
    EXPECT_TRUE(l) << l.error();
    return l ? std::move(l.value()) : nullptr;
  }
};

}  // namespace

TEST(UsageTokens, ShapesOfReplies) {
  struct Case {
    const char* name;
    const char* body;
    int64_t in, out;
  };
  // Expected sums: Gemini output adds thoughts to candidates, 40 + 300 = 340, and Claude input
  // adds both cache counts, 10 + 1000 + 2000 = 3010. A usageMetadata key wins even when null, so
  // the 9 prompt tokens beside it are ignored. A float counts only if whole: 12.0 gives 12, but
  // 12.5 gives 0. A number one past the int64 maximum gives 0, while a sum that would pass it
  // stops at the maximum.
  const Case cases[] = {
      {"gemini", R"({"usageMetadata": {"promptTokenCount": 120, "candidatesTokenCount": 40, "thoughtsTokenCount": 300}})",
       120, 340},
      {"gemini without prompt count", R"({"usageMetadata": {"candidatesTokenCount": 7}})", 0, 7},
      {"gemini wins over usage", R"({"usageMetadata": null, "usage": {"prompt_tokens": 9}})", 0, 0},
      {"claude", R"({"usage": {"input_tokens": 10, "cache_creation_input_tokens": 1000,
                              "cache_read_input_tokens": 2000, "output_tokens": 50}})",
       3010, 50},
      {"openai", R"({"usage": {"prompt_tokens": 11, "completion_tokens": 22}})", 11, 22},
      {"null body", "null", 0, 0},
      {"html turned null", R"("<html>")", 0, 0},
      {"whole float counts", R"({"usage": {"prompt_tokens": 12.0, "completion_tokens": 12.5}})", 12, 0},
      {"strings and huge numbers", R"({"usage": {"prompt_tokens": "12", "completion_tokens": 9223372036854775808}})",
       0, 0},
      {"sum saturates", R"({"usageMetadata": {"candidatesTokenCount": 9223372036854775807, "thoughtsTokenCount": 5}})",
       0, 9223372036854775807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = usage::tokens_of(json::parse(c.body));
    EXPECT_EQ(t.in, c.in);
    EXPECT_EQ(t.out, c.out);
  }
}

TEST_F(UsageLedger, SumsPerProviderAndKindInByteOrder) {
  auto ledger = open();
  ASSERT_TRUE(ledger);
  const json ok_openai = json::parse(R"({"usage": {"prompt_tokens": 5, "completion_tokens": 6}})");
  ledger->record("openrouter", "chat", 200, ok_openai);
  ledger->record("openrouter", "chat", 401, json::parse(R"({"error": {"message": "bad key"}})"));
  ledger->record("openrouter", "chat", 429, nullptr);
  ledger->record("claude", "chat", 200, claude_sonnet);
  ledger->record("claude", "chat", 200, json::parse(R"({"model": "claude-unknown-1", "usage": {"input_tokens": 1}})"));
  ledger->record("command-code", "chat", 0, nullptr);
  ledger->record("aistudio", "tts", 200, json::parse(R"({"usageMetadata": {"promptTokenCount": 3}})"));
  ledger->record("aistudio", "stt", 503, nullptr);
  ledger->record("aistudio", "chat", 200, nullptr);

  auto rows = ledger->local(0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 6u);
  // Rows sort by provider first and then by kind; the fixed indexes used below depend on this
  // order.
  const std::vector<std::pair<std::string, std::string>> order = {
      {"aistudio", "chat"}, {"aistudio", "stt"}, {"aistudio", "tts"},
      {"claude", "chat"},   {"command-code", "chat"}, {"openrouter", "chat"}};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ((*rows)[i].provider, order[i].first);
    EXPECT_EQ((*rows)[i].kind, order[i].second);
  }

  // The unknown model still adds its one token and counts as a call, but it has no price. The cost
  // is therefore that of the first reply alone, and unpriced tells the reader that the total is
  // incomplete.
  const UsageRow& claude = (*rows)[3];
  EXPECT_EQ(claude.calls, 2);
  EXPECT_EQ(claude.failed, 0);
  EXPECT_EQ(claude.tokensIn, 1000000 + 200000 + 500000 + 1);
  EXPECT_EQ(claude.tokensOut, 100000);
  EXPECT_NEAR(claude.cost, 5.4, 1e-9);
  EXPECT_EQ(claude.unpriced, 1);

  // A transport failure: counted and failed, nothing else.
  EXPECT_EQ((*rows)[4], (UsageRow{"command-code", "chat", 1, 1, 0, 0, 0, 0.0, 0}));
  // Only the successful OpenRouter call is unpriced; the 429 is also limited.
  EXPECT_EQ((*rows)[5], (UsageRow{"openrouter", "chat", 3, 2, 1, 5, 6, 0.0, 1}));

  // The dump fixes the key order and keeps cost a double, 0.0 rather than 0.
  nlohmann::ordered_json j = (*rows)[5];
  EXPECT_EQ(j.dump(),
            R"({"provider":"openrouter","kind":"chat","calls":3,"failed":2,"limited":1,"tokensIn":5,)"
            R"("tokensOut":6,"cost":0.0,"unpriced":1})");
}

TEST_F(UsageLedger, SinceBoundsTheQuery) {
  auto ledger = open();
  ASSERT_TRUE(ledger);
  // The clock moves after the open, and a row takes the time at which it is recorded. The lower
  // bound is inclusive: 2000 still finds the second row, 2001 finds none.
  now = 1000;
  ledger->record("vertex", "stt", 200, nullptr);
  now = 2000;
  ledger->record("vertex", "stt", 200, nullptr);

  EXPECT_EQ(ledger->local(0)->at(0).calls, 2);
  EXPECT_EQ(ledger->local(2000)->at(0).calls, 1);
  EXPECT_TRUE(ledger->local(2001)->empty());
}

TEST_F(UsageLedger, PurgeKeepsRowsExactlyAtTheCutOff) {
  const int64_t later = now + 5;
  // Worked out from the time of the second open, not the first. Of the rows at cutoff - 1, cutoff
  // and cutoff + 1, only the first is too old by then.
  const int64_t cutoff = later - usage::keep_ms;
  {
    auto ledger = open();
    ASSERT_TRUE(ledger);
    for (int64_t at : {cutoff - 1, cutoff, cutoff + 1}) {
      now = at;
      ledger->record("claude", "chat", 500, nullptr);
    }
  }
  // Must be set before reopening, since the age of the rows is judged against this clock.
  now = later;
  auto ledger = open();
  ASSERT_TRUE(ledger);
  auto rows = ledger->local(0);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).calls, 2);
  // Asking from the cut-off still finds both rows, which shows that the one removed was the older
  // one.
  EXPECT_EQ(ledger->local(cutoff)->at(0).calls, 2);
}

TEST_F(UsageLedger, OldFilesGetTheCostColumn) {
  // This table has no cost column, so opening must add it without losing rows. The old success
  // then counts as unpriced, the old failure does not, and the new row brings the only cost.
  exec(dir.path() / "tavelo.db",
       "CREATE TABLE api_calls(at INTEGER NOT NULL, provider TEXT NOT NULL, kind TEXT NOT NULL,"
       " status INTEGER NOT NULL, tokens_in INTEGER NOT NULL, tokens_out INTEGER NOT NULL);"
       "INSERT INTO api_calls VALUES (1700000000000, 'claude', 'chat', 200, 4, 2);"
       "INSERT INTO api_calls VALUES (1700000000000, 'claude', 'chat', 500, 0, 0);");
  auto ledger = open();
  ASSERT_TRUE(ledger);
  ledger->record("claude", "chat", 200, claude_sonnet);
  auto rows = ledger->local(0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).calls, 3);
  EXPECT_EQ(rows->at(0).unpriced, 1);
  EXPECT_NEAR(rows->at(0).cost, 5.4, 1e-9);
}

TEST_F(UsageLedger, OpenFailures) {
  // The database file is a folder: the connection cannot open it.
  fs::create_directory(dir.path() / "tavelo.db");
  auto r = Ledger::open(dir.path(), clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("無法開啟用量紀錄：")) << r.error();

  // Not a database: the schema step fails with the database's own text.
  TempDir other;
  // The temporary stream is destroyed at the end of this statement, so the bytes are on file
  // before the open. SQLite reads the header lazily, which is why connecting succeeds and the
  // first real statement fails.
  std::ofstream(other.path() / "tavelo.db") << std::string(4096, 'x');
  auto s = Ledger::open(other.path(), clock);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "file is not a database");
}

TEST_F(UsageLedger, SharesTheFileWithAnotherWalConnection) {
  // The study connection sets WAL on the same file and may hold a reader open.
  sqlite3* study = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "tavelo.db").c_str(), &study), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(study, "PRAGMA journal_mode=WAL; CREATE TABLE words(id TEXT);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto ledger = open();
  ASSERT_TRUE(ledger);
  // BEGIN alone takes no lock; the SELECT starts the read transaction, which lasts until COMMIT.
  // In WAL mode such a reader does not block a writer, so the record below must get through.
  ASSERT_EQ(sqlite3_exec(study, "BEGIN; SELECT * FROM words;", nullptr, nullptr, nullptr), SQLITE_OK);
  ledger->record("openrouter", "chat", 200, nullptr);
  EXPECT_EQ(ledger->local(0)->at(0).calls, 1);
  sqlite3_exec(study, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(study);
}

TEST_F(UsageLedger, ARefusedRowIsDroppedAndTheLedgerGoesOn) {
  auto ledger = open();
  ASSERT_TRUE(ledger);
  // The trigger is added after the ledger has opened and rejects only vertex rows, so the same
  // ledger can be seen to fail once and then succeed.
  exec(dir.path() / "tavelo.db",
       "CREATE TRIGGER refuse BEFORE INSERT ON api_calls WHEN NEW.provider = 'vertex' "
       "BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
  // Capture must start before the record call, because record returns no error and the log line is
  // the only sign of the dropped row.
  testing::internal::CaptureStderr();
  ledger->record("vertex", "chat", 200, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "usage: row dropped: refused here\n");

  ledger->record("claude", "chat", 200, claude_sonnet);
  auto rows = ledger->local(0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).provider, "claude");
  EXPECT_NEAR(rows->at(0).cost, 5.4, 1e-9);
}
