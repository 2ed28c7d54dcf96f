// Usage ledger timings on a study database file in WAL mode, as the program runs it:
//   record: one metered Claude reply (tokens, price, one insert)
//   sums: usage_local over a month of 10,000 rows, for the month and for one day
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "db.hpp"
#include "sqlite.hpp"
#include "usage.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kMonthRows = 10000;
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 1'700'000'000'000;

const json& claude_reply() {
  static const json body = json::parse(R"({
    "model": "claude-sonnet-4-6",
    "usage": {"input_tokens": 1200, "cache_creation_input_tokens": 0,
              "cache_read_input_tokens": 3000, "output_tokens": 400}})");
  return body;
}

// A folder holding tavelo.db in WAL mode (the study database made it) and a ledger on it.
struct Fixture {
  fs::path dir;
  std::unique_ptr<tavelo::db::Db> study;
  std::unique_ptr<usage::Ledger> ledger;

  Fixture() {
    char tmpl[] = "/tmp/tavelo-usage-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    auto db = tavelo::db::Db::open(dir);
    auto l = usage::Ledger::open(dir, [] { return kNow; });
    if (!db || !l) {
      std::fprintf(stderr, "%s\n", !db ? db.error().c_str() : l.error().c_str());
      std::abort();
    }
    study = std::move(*db);
    ledger = std::move(*l);
  }
  ~Fixture() {
    ledger.reset();
    study.reset();
    fs::remove_all(dir);
  }

  // A month of rows, every day holding all five providers and three kinds, written in one go.
  void seed_month() {
    static const char* providers[] = {"aistudio", "claude", "command-code", "openrouter", "vertex"};
    static const char* kinds[] = {"chat", "stt", "tts"};
    auto conn = tavelo::sqlite::Connection::open(dir / "tavelo.db");
    auto ins = conn.prepare(
        "INSERT INTO api_calls(at, provider, kind, status, tokens_in, tokens_out, cost) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    conn.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < kMonthRows; ++i) {
      tavelo::sqlite::Use q(ins);
      q->bind(1, kNow - ((i / 15) % 30) * kDay - i % 1000).bind(2, std::string_view(providers[i % 5]));
      q->bind(3, std::string_view(kinds[i % 3])).bind(4, std::int64_t{i % 17 == 0 ? 429 : 200});
      q->bind(5, std::int64_t{1000 + i % 500}).bind(6, std::int64_t{200 + i % 100});
      if (i % 5 == 1) q->bind(7, 0.0123);
      else q->bind_null(7);
      q->run();
    }
    conn.exec("COMMIT");
  }
};

void BM_Record(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.ledger->record("claude", "chat", 200, claude_reply());
}

void BM_Sums(benchmark::State& state, int64_t since) {
  Fixture f;
  f.seed_month();
  size_t groups = 0;
  for (auto _ : state) {
    auto rows = f.ledger->local(since);
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      break;
    }
    groups = rows->size();
  }
  state.counters["groups"] = static_cast<double>(groups);
}

void BM_Sums_Month(benchmark::State& state) { BM_Sums(state, kNow - 30 * kDay); }
void BM_Sums_Today(benchmark::State& state) { BM_Sums(state, kNow - kDay + 1); }

}  // namespace

BENCHMARK(BM_Record)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sums_Month)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sums_Today)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
