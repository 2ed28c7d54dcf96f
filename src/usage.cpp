#include "usage.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "claude.hpp"
#include "secret_file.hpp"

namespace usage {

namespace fs = std::filesystem;
using tavelo::err;
using tavelo::Result;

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
  const nlohmann::json::json_pointer ptr(pointer);
  if (!body.contains(ptr)) return 0;
  const auto& v = body.at(ptr);
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 itself is out of range; everything below it converts exactly.
    if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
  }
  return 0;
}

int64_t add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

}  // namespace

Tokens tokens_of(const nlohmann::json& body) {
  Tokens t;
  if (body.is_object() && body.contains("usageMetadata")) {
    t.in = whole(body, "/usageMetadata/promptTokenCount");
    t.out = add(whole(body, "/usageMetadata/candidatesTokenCount"), whole(body, "/usageMetadata/thoughtsTokenCount"));
  } else if (body.contains(nlohmann::json::json_pointer("/usage/input_tokens"))) {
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

// One prepared statement, reset after every use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int prepare(sqlite3* db, const char* sql) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, &tail);
    if (rc == SQLITE_OK && tail != nullptr && *tail != '\0') {
      // One statement only: anything after it would be silently ignored.
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      return SQLITE_MISUSE;
    }
    return rc;
  }
  sqlite3_stmt* get() const { return stmt_; }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string column_text(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p == nullptr ? std::string() : std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

}  // namespace

struct Ledger::Impl {
  sqlite3* db = nullptr;
  Statement insert;
  Statement query;
  std::mutex mutex;
  Clock clock;

  ~Impl() {
    // Statements go first: a connection with live statements does not close.
    insert.finalize();
    query.finalize();
    sqlite3_close_v2(db);
  }
  std::string errmsg() const { return sqlite3_errmsg(db); }
};

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ledger::~Ledger() = default;

Result<std::unique_ptr<Ledger>> Ledger::open(const fs::path& data_dir, Clock clock) {
  auto impl = std::make_unique<Impl>();
  impl->clock = std::move(clock);
  // The study database normally made the folder already; a writer makes its own.
  (void)secret_file::make_private_dirs(data_dir);
  const fs::path file = data_dir / "tavelo.db";
  int rc = sqlite3_open_v2(file.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = impl->db != nullptr ? impl->errmsg() : sqlite3_errstr(rc);
    return err("無法開啟用量紀錄：" + text);
  }
  sqlite3_busy_timeout(impl->db, 5000);

  if (sqlite3_exec(impl->db, schema_sql, nullptr, nullptr, nullptr) != SQLITE_OK) return err(impl->errmsg());

  // Files from before the cost column get it now; their old rows read NULL.
  {
    sqlite3_stmt* probe = nullptr;
    int prc = sqlite3_prepare_v2(impl->db, "SELECT cost FROM api_calls", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (prc != SQLITE_OK &&
        sqlite3_exec(impl->db, "ALTER TABLE api_calls ADD COLUMN cost REAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return err(impl->errmsg());
    }
  }

  {
    int64_t now = impl->clock();
    if (now < 0) now = 0;
    Statement purge;
    if (purge.prepare(impl->db, "DELETE FROM api_calls WHERE at < ?1") != SQLITE_OK) return err(impl->errmsg());
    sqlite3_bind_int64(purge.get(), 1, now - keep_ms);
    if (sqlite3_step(purge.get()) != SQLITE_DONE) return err(impl->errmsg());
  }

  if (impl->insert.prepare(impl->db, insert_sql) != SQLITE_OK) return err(impl->errmsg());
  if (impl->query.prepare(impl->db, query_sql) != SQLITE_OK) return err(impl->errmsg());
  return std::unique_ptr<Ledger>(new Ledger(std::move(impl)));
}

void Ledger::record(std::string_view provider, std::string_view kind, int64_t status, const nlohmann::json& body) {
  try {
    Tokens t = tokens_of(body);
    std::optional<double> cost;
    if (provider == "claude" && status >= 200 && status <= 299) cost = claude::cost(body);

    std::lock_guard lock(impl_->mutex);
    int64_t at = impl_->clock();
    if (at < 0) at = 0;
    sqlite3_stmt* s = impl_->insert.get();
    sqlite3_bind_int64(s, 1, at);
    sqlite3_bind_text(s, 2, provider.data(), static_cast<int>(provider.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, status);
    sqlite3_bind_int64(s, 5, t.in);
    sqlite3_bind_int64(s, 6, t.out);
    if (cost) {
      sqlite3_bind_double(s, 7, *cost);
    } else {
      sqlite3_bind_null(s, 7);
    }
    if (sqlite3_step(s) != SQLITE_DONE) {
      // The ledger never fails a request; a lost row is worth a line for developers.
      std::fprintf(stderr, "usage: row dropped: %s\n", impl_->errmsg().c_str());
    }
    impl_->insert.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "usage: row dropped: %s\n", e.what());
  }
}

Result<std::vector<UsageRow>> Ledger::local(int64_t since) {
  std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* s = impl_->query.get();
  sqlite3_bind_int64(s, 1, since);
  std::vector<UsageRow> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    UsageRow r;
    r.provider = column_text(s, 0);
    r.kind = column_text(s, 1);
    r.calls = sqlite3_column_int64(s, 2);
    r.failed = sqlite3_column_int64(s, 3);
    r.limited = sqlite3_column_int64(s, 4);
    r.tokensIn = sqlite3_column_int64(s, 5);
    r.tokensOut = sqlite3_column_int64(s, 6);
    r.cost = sqlite3_column_double(s, 7);
    r.unpriced = sqlite3_column_int64(s, 8);
    rows.push_back(std::move(r));
  }
  std::string failure = rc == SQLITE_DONE ? std::string() : impl_->errmsg();
  impl_->query.reset();
  if (rc != SQLITE_DONE) return err(failure);
  return rows;
}

// ---- the process-wide ledger ------------------------------------------------

namespace {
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
