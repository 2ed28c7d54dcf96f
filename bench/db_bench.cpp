// Study database timings, each beside the bare SQLite work it should stay close to:
//   replaceLexicon of 10,000 words, the whole db_write call as the page makes it
//     (its JSON text through the command entry)  vs  the same rows inserted with
//     prepared statements in one transaction
//   putWords of one word on 20,000   (absolute: must stay far under a 16 ms frame)
//   db_snapshot of 20,000 words and cards  vs  SQLite stepping through those rows
// The compared sides run in turns (A B A B ...), so a change in the machine's
// load falls on both; medians and their ratio are printed after the table.
//   db_bench [--rounds=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets.hpp"
#include "context.hpp"
#include "db.hpp"
#include "fw/headless.hpp"
#include "lib.hpp"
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

// A lexicon entry of about 450 bytes as the page writes it, members in the
// page's own order.
nlohmann::ordered_json make_word(int i) {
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

nlohmann::ordered_json make_card(int i) {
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
  std::string body;  // the db_write body as the page sends it
};

const Lexicon& lexicon(int n) {
  static std::map<int, Lexicon> cache;
  auto& lx = cache[n];
  if (lx.words.empty()) {
    auto words = nlohmann::ordered_json::array();
    auto cards = nlohmann::ordered_json::object();
    for (int i = 0; i < n; ++i) {
      auto w = make_word(i);
      lx.word_bytes += w.dump().size();
      if (i % 2 == 0) cards[w["id"].get<std::string>()] = make_card(i);
      words.push_back(std::move(w));
    }
    nlohmann::ordered_json op = {{"kind", "replaceLexicon"}, {"words", words}, {"tombstones", json::array()},
                                 {"cards", cards}};
    lx.body = nlohmann::ordered_json{{"writes", {op}}}.dump();
    lx.words = json::parse(words.dump());
    lx.cards = json::parse(cards.dump());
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

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The whole call as the page makes it: db_write with the page's JSON text,
// through the command entry (dispatcher, the study lane, the answer), on a
// fresh data folder. Returns the milliseconds from the call to its answer.
double command_once(const std::string& body) {
  fs::path root = fresh_dir();
  double ms;
  {
    fw::headless::Options o;
    o.root = root;
    o.context = tavelo::build_context(tavelo::embedded_assets());
    fw::headless::Harness h(tavelo::configure, std::move(o));
    if (h.start_error()) {
      std::fprintf(stderr, "%s\n", h.start_error()->c_str());
      std::abort();
    }
    auto t0 = Clock::now();
    auto r = h.invoke_text("main", "db_write", body);
    ms = ms_since(t0);
    if (!r.ok) {
      std::fprintf(stderr, "db_write failed: %s\n", r.error.c_str());
      std::abort();
    }
  }
  fs::remove_all(root);
  return ms;
}

// The floor: the same rows, already rendered, inserted with prepared
// statements on a bare connection of the same pragmas, in one transaction.
struct BareRows {
  struct Word {
    std::string id, legacy, level, data;
  };
  std::vector<Word> words;
  std::vector<std::array<std::string, 3>> cards;

  explicit BareRows(const Lexicon& lx) {
    for (const auto& w : lx.words) words.push_back({w["id"], w["legacyId"], w["level"], w.dump()});
    for (const auto& [id, c] : lx.cards.items()) cards.push_back({id, c["due"].get<std::string>(), c.dump()});
  }

  double insert_once() const {
    fs::path dir = fresh_dir();
    double ms;
    {
      auto conn = tavelo::sqlite::Connection::open(dir / "bare.db");
      conn.busy_timeout(5000);
      conn.exec(kBareSchema);
      auto ins_word = conn.prepare(
          "INSERT INTO words(id, legacy_id, level, ord, deleted, data, updated_at) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)");
      auto ins_card = conn.prepare("INSERT INTO srs_cards(word_id, due, data) VALUES (?1, ?2, ?3)");
      auto t0 = Clock::now();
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
      ms = ms_since(t0);
    }
    fs::remove_all(dir);
    return ms;
  }
};

// For the record: the apply step alone, the list read beforehand.
void BM_ReplaceLexicon_Apply(benchmark::State& state) {
  const Lexicon& lx = lexicon(kLexiconWords);
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = fresh_dir();
    auto db = open_db(dir);
    auto read = tavelo::db::read_body_writes(lx.body);
    state.ResumeTiming();
    auto s = db->write(read.writes);
    state.PauseTiming();
    if (!s) state.SkipWithError(s.error().c_str());
    read = {};
    db.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["entry_bytes"] = static_cast<double>(lx.word_bytes) / kLexiconWords;
  state.counters["body_bytes"] = static_cast<double>(lx.body.size());
}

// For the record: reading the body's text, which comes before the apply step.
void BM_ReplaceLexicon_ReadBody(benchmark::State& state) {
  const Lexicon& lx = lexicon(kLexiconWords);
  for (auto _ : state) {
    auto read = tavelo::db::read_body_writes(lx.body);
    if (read.fault != tavelo::db::BodyWrites::Fault::none) state.SkipWithError("unreadable");
    state.PauseTiming();
    read = {};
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
  json base = json::parse(make_word(0).dump());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base["id"] = fmt::format("new{:07d}", n++);
    json ops = json::array({{{"kind", "putWords"}, {"words", json::array({base})}}});
    state.ResumeTiming();
    auto s = tavelo::db::db_write(*db, ops);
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
    for (int i = 0; i < kSnapshotWords; ++i) cards[lx.words[i]["id"].get<std::string>()] = json::parse(make_card(i).dump());
    json ops = json::array({{{"kind", "replaceLexicon"}, {"words", lx.words}, {"tombstones", json::array()}, {"cards", cards}}});
    if (auto s = tavelo::db::db_write(*db, ops); !s) std::abort();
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

double snapshot_once(SnapshotFixture& f, size_t& bytes) {
  auto t0 = Clock::now();
  auto r = tavelo::db::db_snapshot(*f.db);
  double ms = ms_since(t0);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    std::abort();
  }
  bytes = r->size();
  return ms;
}

// SQLite alone: the same queries on a bare connection, every column's bytes fetched.
struct BareRead {
  tavelo::sqlite::Connection conn;
  std::vector<tavelo::sqlite::Statement> stmts;

  explicit BareRead(const fs::path& file) : conn(tavelo::sqlite::Connection::open(file)) {
    conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    for (const char* q : {
             "SELECT data FROM words WHERE deleted = 0 ORDER BY ord",
             "SELECT data FROM lexicon_history ORDER BY at DESC",
             "SELECT legacy_id FROM words WHERE deleted = 1 AND legacy_id IS NOT NULL",
             "SELECT day, items, correct, talks FROM study_days",
             "SELECT word_id, data FROM srs_cards",
             "SELECT said, better, at FROM corrections ORDER BY at DESC, id DESC",
             "SELECT title, at FROM talks ORDER BY at DESC, id DESC",
             "SELECT key, value FROM meta",
         })
      stmts.push_back(conn.prepare(q));
  }

  double read_once() {
    auto t0 = Clock::now();
    size_t bytes = 0;
    for (auto& st : stmts) {
      tavelo::sqlite::Use q(st);
      while (q->step()) {
        bytes += q->column_text(0).size();
        bytes += q->column_text(1).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
    return ms_since(t0);
  }
};

BENCHMARK(BM_ReplaceLexicon_Apply)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplaceLexicon_ReadBody)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PutWords_OneOn20k)->Unit(benchmark::kMicrosecond);

// ---- sides in turns -----------------------------------------------------------------

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a and b in turns, `rounds` times each after one warm-up pair, and
// prints both medians, their ratio and the median of the rounds' own ratios.
void in_turns(const char* what, int rounds, double limit, const std::function<double()>& a,
              const std::function<double()>& b) {
  a();
  b();
  std::vector<double> as, bs, ratios;
  for (int i = 0; i < rounds; ++i) {
    double x = a();
    double y = b();
    as.push_back(x);
    bs.push_back(y);
    ratios.push_back(x / y);
  }
  double ratio = median(as) / median(bs);
  std::printf("%-46s %8.2f ms vs %8.2f ms  %5.2fx (rounds' median %5.2fx, limit %.1fx) %s\n", what, median(as),
              median(bs), ratio, median(ratios), limit, ratio <= limit ? "ok" : "OVER");
  std::fflush(stdout);
}

void run_in_turns(int rounds) {
  std::printf("\nside by side, in turns over %d rounds (medians):\n", rounds);
  const Lexicon& lx = lexicon(kLexiconWords);
  BareRows bare(lx);
  in_turns("replaceLexicon whole call / bare insert", rounds, 1.5, [&] { return command_once(lx.body); },
           [&] { return bare.insert_once(); });

  auto& f = snapshot_fixture();
  BareRead read(f.dir / "tavelo.db");
  size_t bytes = 0;
  in_turns("db_snapshot 20k + 20k / bare read", rounds, 4.0, [&] { return snapshot_once(f, bytes); },
           [&] { return read.read_once(); });
  std::printf("%-46s %8.1f MB\n", "snapshot answer", static_cast<double>(bytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  run_in_turns(rounds);
  return 0;
}
