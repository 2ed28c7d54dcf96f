// Study database timings, each beside the bare SQLite work it should stay close to:
//   replaceLexicon of 10,000 words   vs  the same rows inserted with prepared statements
//   putWords of one word on 20,000   (absolute: must stay far under a 16 ms frame)
//   db_snapshot of 20,000 words and cards  vs  SQLite stepping through those rows
// The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db.hpp"
#include "sqlite.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using tavelo::db::Db;

namespace {

constexpr int kLexiconWords = 10000;
constexpr int kSnapshotWords = 20000;

const char* kBareSchema = R"sql(
PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS words (id TEXT PRIMARY KEY, legacy_id TEXT, level TEXT NOT NULL, ord REAL NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0, data TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS words_live ON words(deleted, ord);
CREATE TABLE IF NOT EXISTS srs_cards (word_id TEXT PRIMARY KEY, due TEXT NOT NULL, data TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS srs_due ON srs_cards(due);
CREATE TABLE IF NOT EXISTS lexicon_history (id TEXT PRIMARY KEY, at INTEGER NOT NULL, data TEXT NOT NULL);
)sql";

// A lexicon entry of about 450 bytes as the page writes it.
json make_word(int i) {
  std::string id = fmt::format("w{:05d}", i);
  return {
      {"id", id},
      {"legacyId", fmt::format("legacy-{:05d}", i)},
      {"level", "N" + std::to_string(1 + i % 5)},
      {"japanese", {"食べる"}},
      {"kana", {"たべる"}},
      {"reading", "taberu"},
      {"chinese", "吃；食用；以……為生"},
      {"partOfSpeech", "動詞"},
      {"category", "飲食"},
      {"verbClass", "ichidan"},
      {"examples", {{{"ja", "毎朝パンを食べる。"}, {"zh", "每天早上吃麵包。"}}, {{"ja", "何を食べたい？"}, {"zh", "想吃什麼？"}}}},
      {"edited", i % 3 == 0},
      {"source", "online"},
      {"note", "常用動詞，注意與「食う」的語感差異。"},
  };
}

json make_card(int i) {
  return {{"due", fmt::format("2025-{:02d}-{:02d}", 1 + i % 12, 1 + i % 28)},
          {"ease", 2.5 - (i % 7) * 0.1},
          {"interval", i % 40},
          {"last", "2025-03-01"},
          {"reps", i % 9},
          {"lapses", i % 3}};
}

struct Lexicon {
  json words = json::array();
  json cards = json::object();
  size_t word_bytes = 0;
};

const Lexicon& lexicon(int n) {
  static std::map<int, Lexicon> cache;
  auto& lx = cache[n];
  if (lx.words.empty()) {
    for (int i = 0; i < n; ++i) {
      json w = make_word(i);
      lx.word_bytes += w.dump().size();
      if (i % 2 == 0) lx.cards[w["id"].get<std::string>()] = make_card(i);
      lx.words.push_back(std::move(w));
    }
  }
  return lx;
}

fs::path fresh_dir() {
  char tmpl[] = "/tmp/tavelo-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  return tmpl;
}

std::unique_ptr<Db> open_db(const fs::path& dir) {
  auto r = Db::open(dir);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    std::abort();
  }
  return std::move(*r);
}

json replace_lexicon_op(const Lexicon& lx) {
  return json::array({{{"kind", "replaceLexicon"}, {"words", lx.words}, {"tombstones", json::array()}, {"cards", lx.cards}}});
}

// ---- replaceLexicon -------------------------------------------------------------

void BM_ReplaceLexicon_Apply(benchmark::State& state) {
  const Lexicon& lx = lexicon(kLexiconWords);
  const json ops = replace_lexicon_op(lx);
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = fresh_dir();
    auto db = open_db(dir);
    auto writes = tavelo::db::read_writes(ops);
    state.ResumeTiming();
    auto s = db->write(*writes);
    state.PauseTiming();
    if (!s) state.SkipWithError(s.error().c_str());
    writes = tavelo::err("freed here, outside the timing");
    db.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["entry_bytes"] = static_cast<double>(lx.word_bytes) / kLexiconWords;
}

// The same rows, already rendered, inserted with prepared statements on a bare connection.
void BM_ReplaceLexicon_BareInsert(benchmark::State& state) {
  const Lexicon& lx = lexicon(kLexiconWords);
  struct Row {
    std::string id, legacy, level, data;
  };
  std::vector<Row> words;
  for (const auto& w : lx.words) {
    words.push_back({w["id"], w["legacyId"], w["level"], w.dump()});
  }
  std::vector<std::array<std::string, 3>> cards;
  for (const auto& [id, c] : lx.cards.items()) cards.push_back({id, c["due"].get<std::string>(), c.dump()});

  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = fresh_dir();
    {
      auto conn = tavelo::sqlite::Connection::open(dir / "bare.db");
      conn.busy_timeout(5000);
      conn.exec(kBareSchema);
      auto ins_word = conn.prepare(
          "INSERT INTO words(id, legacy_id, level, ord, deleted, data, updated_at) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)");
      auto ins_card = conn.prepare("INSERT INTO srs_cards(word_id, due, data) VALUES (?1, ?2, ?3)");
      state.ResumeTiming();
      conn.exec("BEGIN IMMEDIATE");
      conn.exec("DELETE FROM words");
      for (size_t i = 0; i < words.size(); ++i) {
        ins_word.bind(1, words[i].id).bind(2, words[i].legacy).bind(3, words[i].level);
        ins_word.bind(4, static_cast<double>(i)).bind(5, words[i].data).bind(6, std::int64_t{1741500000000});
        ins_word.run();
        ins_word.reset();
      }
      conn.exec("DELETE FROM srs_cards");
      for (const auto& c : cards) {
        ins_card.bind(1, c[0]).bind(2, c[1]).bind(3, c[2]);
        ins_card.run();
        ins_card.reset();
      }
      conn.exec("COMMIT");
      state.PauseTiming();
    }
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

// For the record: reading the list, which the command bridge does before the apply step.
void BM_ReplaceLexicon_ReadList(benchmark::State& state) {
  const json ops = replace_lexicon_op(lexicon(kLexiconWords));
  for (auto _ : state) {
    state.PauseTiming();
    json copy = ops;
    state.ResumeTiming();
    auto writes = tavelo::db::read_writes(std::move(copy));
    state.PauseTiming();
    writes = tavelo::err("freed outside the timing");
    copy = nullptr;
    state.ResumeTiming();
  }
}

// For the record: the whole command body, reading, applying and freeing the list.
void BM_ReplaceLexicon_Command(benchmark::State& state) {
  const json ops = replace_lexicon_op(lexicon(kLexiconWords));
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = fresh_dir();
    auto db = open_db(dir);
    json copy = ops;
    state.ResumeTiming();
    auto s = tavelo::db::db_write(*db, std::move(copy));
    state.PauseTiming();
    if (!s) state.SkipWithError(s.error().c_str());
    db.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

// ---- putWords -------------------------------------------------------------------

void BM_PutWords_OneOn20k(benchmark::State& state) {
  fs::path dir = fresh_dir();
  auto db = open_db(dir);
  if (auto s = tavelo::db::db_write(*db, replace_lexicon_op(lexicon(kSnapshotWords))); !s) {
    state.SkipWithError(s.error().c_str());
    return;
  }
  json base = make_word(0);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base["id"] = fmt::format("new{:07d}", n++);
    json ops = json::array({{{"kind", "putWords"}, {"words", json::array({base})}}});
    state.ResumeTiming();
    auto s = tavelo::db::db_write(*db, std::move(ops));
    if (!s) state.SkipWithError(s.error().c_str());
  }
  db.reset();
  fs::remove_all(dir);
}

// ---- db_snapshot ------------------------------------------------------------------

struct SnapshotFixture {
  fs::path dir;
  std::unique_ptr<Db> db;
  SnapshotFixture() : dir(fresh_dir()), db(open_db(dir)) {
    const Lexicon& lx = lexicon(kSnapshotWords);
    json cards = json::object();
    for (int i = 0; i < kSnapshotWords; ++i) cards[lx.words[i]["id"].get<std::string>()] = make_card(i);
    json ops = json::array({{{"kind", "replaceLexicon"}, {"words", lx.words}, {"tombstones", json::array()}, {"cards", cards}}});
    if (auto s = tavelo::db::db_write(*db, std::move(ops)); !s) std::abort();
  }
  ~SnapshotFixture() {
    db.reset();
    fs::remove_all(dir);
  }
};

SnapshotFixture& snapshot_fixture() {
  static SnapshotFixture f;
  return f;
}

void BM_Snapshot_Build(benchmark::State& state) {
  auto& f = snapshot_fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = tavelo::db::db_snapshot(*f.db);
    if (!r) state.SkipWithError(r.error().c_str());
    bytes = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// SQLite alone: the same queries on a bare connection, every column's bytes fetched.
void BM_Snapshot_BareRead(benchmark::State& state) {
  auto& f = snapshot_fixture();
  auto conn = tavelo::sqlite::Connection::open(f.dir / "tavelo.db");
  conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  const char* queries[] = {
      "SELECT data FROM words WHERE deleted = 0 ORDER BY ord",
      "SELECT data FROM lexicon_history ORDER BY at DESC",
      "SELECT legacy_id FROM words WHERE deleted = 1 AND legacy_id IS NOT NULL",
      "SELECT day, items, correct, talks FROM study_days",
      "SELECT word_id, data FROM srs_cards",
      "SELECT said, better, at FROM corrections ORDER BY at DESC, id DESC",
      "SELECT title, at FROM talks ORDER BY at DESC, id DESC",
      "SELECT key, value FROM meta",
  };
  std::vector<tavelo::sqlite::Statement> stmts;
  for (const char* q : queries) stmts.push_back(conn.prepare(q));
  for (auto _ : state) {
    size_t bytes = 0;
    for (auto& st : stmts) {
      tavelo::sqlite::Use q(st);
      while (q->step()) {
        bytes += q->column_text(0).size();
        bytes += q->column_text(1).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_ReplaceLexicon_Apply)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplaceLexicon_BareInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplaceLexicon_ReadList)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplaceLexicon_Command)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PutWords_OneOn20k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot_Build)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Snapshot_BareRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Collects each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto t = [&](const char* name) { return times_.count(name) ? times_[name] : 0.0; };
    auto ratio = [&](const char* what, const char* a, const char* b, double limit) {
      if (t(a) <= 0 || t(b) <= 0) return;
      double x = t(a) / t(b);
      std::printf("%-44s %6.2fx  (limit %.1fx) %s\n", what, x, limit, x <= limit ? "ok" : "OVER");
    };
    std::printf("\n");
    ratio("replaceLexicon apply / bare insert", "BM_ReplaceLexicon_Apply/min_time:2.000",
          "BM_ReplaceLexicon_BareInsert/min_time:2.000", 1.5);
    ratio("snapshot build / bare read", "BM_Snapshot_Build/min_time:2.000", "BM_Snapshot_BareRead/min_time:2.000", 4.0);
    if (double p = t("BM_PutWords_OneOn20k"); p > 0) {
      std::printf("%-44s %6.3f ms (frame 16 ms)\n", "putWords of one word on 20,000", p * 1e3);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
