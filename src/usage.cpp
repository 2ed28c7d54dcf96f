/*
 * Records metered AI requests in a SQLite table and sums them per provider and kind. open must run
 * first to set up the process-wide ledger; until then record drops its rows and usage_local
 * returns an error. Each row takes its token counts from the reply body through tokens_of, and for
 * Claude successes also a cost. One mutex per Ledger guards the connection's two prepared
 * statements, so threads may record and query at the same time.
 */
#include "usage.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>

#include "claude.hpp"
#include "secret_file.hpp"
#include "sqlite.hpp"

namespace usage {

namespace fs = std::filesystem;
namespace sqlite = tavelo::sqlite;
using tavelo::err;
using tavelo::Result;

// A system clock set before 1970 reads as 0, so timestamps from here are never negative.
int64_t system_now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

void to_json(nlohmann::ordered_json& j, const UsageRow& r) {
  j = nlohmann::ordered_json{
      {"provider", r.provider}, {"kind", r.kind},           {"calls", r.calls},
      {"failed", r.failed},     {"limited", r.limited},     {"tokensIn", r.tokensIn},
      {"tokensOut", r.tokensOut}, {"cost", r.cost},         {"unpriced", r.unpriced},
  };
}

// ---- token counts -----------------------------------------------------------

namespace {

// A whole number in the signed 64-bit range, else 0.
int64_t whole(const nlohmann::json& body, const char* pointer) {
  // A missing path gives 0 here, so callers can add up optional counters without testing for them
  // first.
  const nlohmann::json::json_pointer ptr(pointer);
  if (!body.contains(ptr)) return 0;
  const auto& v = body.at(ptr);
  // nlohmann's is_number_integer is also true for unsigned values. They are left to the next
  // branch, which can check them against the signed maximum.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
  }
  if (v.is_number_float()) {
    // Some replies may write counts as floats: 12.0 is accepted as 12, while 12.5 falls through to
    // 0.
    double d = v.get<double>();
    // 2^63 itself is out of range; everything below it converts exactly.
    if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
  }
  return 0;
}

// Saturates instead of wrapping. Overflow needs both operands to have the same sign, so the sign
// of `b` alone tells which limit was passed.
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

}  // namespace

// Recognises three reply shapes by their fields, not by the provider's name. A body matching none
// of them, such as an error reply, ends in the last branch and gives zeros.
Tokens tokens_of(const nlohmann::json& body) {
  Tokens t;
  if (body.is_object() && body.contains("usageMetadata")) {
    t.in = whole(body, "/usageMetadata/promptTokenCount");
    // Thinking tokens are reported apart from the answer's tokens, so both are added to the
    // output.
    t.out = add(whole(body, "/usageMetadata/candidatesTokenCount"), whole(body, "/usageMetadata/thoughtsTokenCount"));
  } else if (body.contains(nlohmann::json::json_pointer("/usage/input_tokens"))) {
    // The input is split in three here: 100 fresh, 20 written to the cache and 300 read from it
    // count as 420.
    t.in = add(add(whole(body, "/usage/input_tokens"), whole(body, "/usage/cache_creation_input_tokens")),
               whole(body, "/usage/cache_read_input_tokens"));
    t.out = whole(body, "/usage/output_tokens");
  } else {
    t.in = whole(body, "/usage/prompt_tokens");
    t.out = whole(body, "/usage/completion_tokens");
  }
  return t;
}

// ---- the ledger connection --------------------------------------------------

namespace {

constexpr const char* schema_sql =
    "CREATE TABLE IF NOT EXISTS api_calls("
    "at INTEGER NOT NULL, provider TEXT NOT NULL, kind TEXT NOT NULL, status INTEGER NOT NULL, "
    "tokens_in INTEGER NOT NULL, tokens_out INTEGER NOT NULL, cost REAL);"
    "CREATE INDEX IF NOT EXISTS api_calls_at ON api_calls(at);";

// The numbered parameters must match the bind calls in Ledger::record.
constexpr const char* insert_sql =
    "INSERT INTO api_calls(at, provider, kind, status, tokens_in, tokens_out, cost) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// TOTAL, not SUM, for the cost: no priced rows must read 0.0, never NULL.
constexpr const char* query_sql =
    "SELECT provider, kind, COUNT(*), "
    "SUM(CASE WHEN status BETWEEN 200 AND 299 THEN 0 ELSE 1 END), "
    "SUM(CASE WHEN status = 429 THEN 1 ELSE 0 END), "
    "SUM(tokens_in), SUM(tokens_out), TOTAL(cost), "
    "SUM(CASE WHEN cost IS NULL AND status BETWEEN 200 AND 299 THEN 1 ELSE 0 END) "
    "FROM api_calls WHERE at >= ?1 GROUP BY provider, kind ORDER BY provider, kind";

}  // namespace

struct Ledger::Impl {
  // Declared first so it closes last, after its statements.
  tavelo::sqlite::Connection db;
  tavelo::sqlite::Statement insert;
  tavelo::sqlite::Statement query;
  // Held while a statement is bound and run, since `insert` and `query` are shared by every caller
  // of this ledger.
  std::mutex mutex;
  Clock clock;
};

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ledger::~Ledger() = default;

// The order matters: the table and its cost column must exist before insert_sql and query_sql are
// prepared, because both name that column. Any SQLite error on the way drops the half-built Impl
// and returns the message.
Result<std::unique_ptr<Ledger>> Ledger::open(const fs::path& data_dir, Clock clock) {
  auto impl = std::make_unique<Impl>();
  impl->clock = std::move(clock);
  // The study database normally made the folder already; a writer makes its own.
  (void)secret_file::make_private_dirs(data_dir);
  try {
    impl->db = sqlite::Connection::open(data_dir / "tavelo.db");
    impl->db.busy_timeout(5000);
  } catch (const sqlite::Error& e) {
    return err(std::string("無法開啟用量紀錄：") + e.what());
  }

  try {
    impl->db.exec(schema_sql);

    // Files from before the cost column get it now; their old rows read NULL.
    try {
      (void)impl->db.prepare("SELECT cost FROM api_calls");
    } catch (const sqlite::Error&) {
      impl->db.exec("ALTER TABLE api_calls ADD COLUMN cost REAL");
    }

    int64_t now = impl->clock();
    if (now < 0) now = 0;
    auto purge = impl->db.prepare("DELETE FROM api_calls WHERE at < ?1");
    // With keep_ms at 120 days, a clock near zero makes this bound negative. Nothing is deleted
    // then, as record stores no time below 0.
    purge.bind(1, now - keep_ms).run();

    impl->insert = impl->db.prepare(insert_sql);
    impl->query = impl->db.prepare(query_sql);
  } catch (const sqlite::Error& e) {
    return err(e.what());
  }
  // The constructor is private, so std::make_unique can't reach it.
  return std::unique_ptr<Ledger>(new Ledger(std::move(impl)));
}

void Ledger::record(std::string_view provider, std::string_view kind, int64_t status, const nlohmann::json& body) {
  try {
    Tokens t = tokens_of(body);
    std::optional<double> cost;
    // Other providers and failed requests keep a NULL cost. query_sql counts a NULL as unpriced
    // only when the status is 2xx, so a failed call doesn't look like a missing price.
    if (provider == "claude" && status >= 200 && status <= 299) cost = claude::cost(body);

    // Parsing and pricing are finished before the lock is taken, which keeps the time other
    // threads wait short.
    std::lock_guard lock(impl_->mutex);
    int64_t at = impl_->clock();
    if (at < 0) at = 0;
    sqlite::Use s(impl_->insert);
    s->bind(1, at).bind(2, provider).bind(3, kind).bind(4, status).bind(5, t.in).bind(6, t.out);
    if (cost) {
      s->bind(7, *cost);
    } else {
      s->bind_null(7);
    }
    s->run();
  } catch (const std::exception& e) {
    // The ledger never fails a request; a lost row is worth a line for developers.
    std::fprintf(stderr, "usage: row dropped: %s\n", e.what());
  }
}

// Rows at exactly `since` are included. With no matching rows the grouped query yields nothing, so
// the result is an empty list, not an error. The column numbers below follow the SELECT order in
// query_sql. A 429 counts in both `failed` and `limited`.
Result<std::vector<UsageRow>> Ledger::local(int64_t since) {
  std::lock_guard lock(impl_->mutex);
  try {
    sqlite::Use s(impl_->query);
    s->bind(1, since);
    std::vector<UsageRow> rows;
    while (s->step()) {
      UsageRow r;
      r.provider = s->column_text(0);
      r.kind = s->column_text(1);
      r.calls = s->column_int64(2);
      r.failed = s->column_int64(3);
      r.limited = s->column_int64(4);
      r.tokensIn = s->column_int64(5);
      r.tokensOut = s->column_int64(6);
      r.cost = s->column_double(7);
      r.unpriced = s->column_int64(8);
      rows.push_back(std::move(r));
    }
    return rows;
  } catch (const sqlite::Error& e) {
    return err(e.what());
  }
}

// ---- the process-wide ledger ------------------------------------------------

namespace {
// Serialises openers only, so two of them can't both find `sink` empty. Readers use the atomic
// pointer and never take this lock.
std::mutex sink_mutex;
// Set at most once and never freed: workers may record until the process ends.
std::atomic<Ledger*> sink{nullptr};
}  // namespace

tavelo::Status open(const fs::path& data_dir) {
  std::lock_guard lock(sink_mutex);
  auto ledger = Ledger::open(data_dir);
  if (!ledger) return err(ledger.error());
  // A second open closes its own connection and keeps the first.
  if (sink.load(std::memory_order_acquire) == nullptr) sink.store(ledger->release(), std::memory_order_release);
  return {};
}

void record(std::string_view provider, std::string_view kind, int64_t status, const nlohmann::json& body) {
  if (Ledger* l = sink.load(std::memory_order_acquire)) l->record(provider, kind, status, body);
}

Result<std::vector<UsageRow>> usage_local(int64_t since) {
  Ledger* l = sink.load(std::memory_order_acquire);
  if (l == nullptr) return err("用量紀錄尚未開啟");
  return l->local(since);
}

}  // namespace usage
