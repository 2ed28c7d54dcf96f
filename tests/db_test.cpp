/*
 * Exercises the database through its calls: db_write applies a list of operations as one batch,
 * db_snapshot renders the contents as one JSON text, the split calls hand that text out in parts,
 * and db_backup writes files beside the database. DbFixture gives each test its own temporary
 * folder and opens the database on first use, so a test can prepare or damage files before that.
 * Results are checked through the snapshot, or through a second connection to the same file where
 * a test needs single columns or plants rows of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "db.hpp"
#include "sqlite.hpp"
#include "testing/write_list.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using tavelo::db::Db;

namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Searching backwards from position 0 can match only at the very start, so the rest of the string
// is not scanned.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

unsigned mode_of(const fs::path& p) {
  // The struct starts zeroed, so a file that cannot be examined yields mode 0 and fails the
  // comparison.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Keeps the permission bits only; st_mode also carries the file type.
  return st.st_mode & 0777;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/tavelo-db-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Only the root exists at this point. The data folder is left for Db::open to create, and a
    // test may point dir_ elsewhere before its first db() call.
    dir_ = root_ / "data";
  }
  void TearDown() override {
    // The connection is closed before its files are removed.
    db_.reset();
    fs::remove_all(root_);
  }

  // Opens on the first call and again after db_.reset(), which is how tests imitate a restart on
  // the same folder.
  Db& db() {
    if (!db_) {
      auto r = Db::open(dir_);
      EXPECT_TRUE(r) << r.error();
      db_ = std::move(*r);
    }
    return *db_;
  }

  // Lists are std::vector so that a braced list of one operation stays a list.
  tavelo::Status write(std::vector<json> ops) { return write_list(json(std::move(ops))); }
  tavelo::Status write_list(const json& list) { return tavelo::db::db_write(db(), list); }

  // A failed ASSERT leaves only ok_list. The test is marked as failed but goes on with its next
  // line.
  void ok(std::vector<json> ops) { ok_list(json(std::move(ops))); }
  void ok_list(const json& list) {
    auto s = write_list(list);
    ASSERT_TRUE(s) << s.error();
  }

  json snapshot() {
    auto r = tavelo::db::db_snapshot(db());
    EXPECT_TRUE(r) << r.error();
    // A failed snapshot gives a null value, so the comparisons that follow fail without a parse
    // error on top.
    return r ? json::parse(*r) : json();
  }

  // A second connection on the same file, as the usage ledger keeps one.
  tavelo::sqlite::Connection raw() {
    // Makes sure the file and its tables exist before the second connection opens them.
    db();
    auto c = tavelo::sqlite::Connection::open(dir_ / "tavelo.db");
    c.busy_timeout(5000);
    return c;
  }

  std::string text(const std::string& sql) {
    auto c = raw();
    auto st = c.prepare(sql);
    if (!st.step()) return "<no row>";
    // Copied into a string because SQLite's column text does not outlive the statement, which ends
    // with this function.
    return std::string(st.column_text(0));
  }

  std::int64_t number(const std::string& sql) {
    auto c = raw();
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.step()) << sql;
    return st.column_int64(0);
  }

  fs::path root_, dir_;
  // Null while the database is closed; db() fills it.
  std::unique_ptr<Db> db_;
};

json word(const std::string& id, json extra = json::object()) {
  json w = {{"id", id}, {"level", "N5"}, {"japanese", {id}}};
  // Members in extra are added to the basic word and replace those of the same name.
  w.update(extra);
  return w;
}

json put_words(std::vector<json> words, bool reorder = false) {
  json op = {{"kind", "putWords"}, {"words", json(std::move(words))}};
  // The flag is set only when asked for, so the other calls also cover a list in which it is
  // absent.
  if (reorder) op["reorder"] = true;
  return op;
}

std::vector<std::string> ids_of(const json& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.at("id").get<std::string>());
  return out;
}

using Ids = std::vector<std::string>;

// Suites share one fixture; their names keep `ctest -R db` selecting them.
using db_open = DbFixture;
using db_read = DbFixture;
using db_write = DbFixture;
using db_snapshot = DbFixture;
using db_backup = DbFixture;
using db_lock = DbFixture;

// Pads to two digits, so 3 gives k03 and 12 gives k12. This keeps keys below 100 in numeric order
// when they are sorted as text.
std::string fmt_key(size_t i) { return (i < 10 ? "k0" : "k") + std::to_string(i); }

}  // namespace

// ---- opening ---------------------------------------------------------------

TEST_F(db_open, OpenCreatesFolderFileAndSchema) {
  // None of these three levels exists yet, so opening has to create the whole chain.
  dir_ = root_ / "a" / "b" / "data";
  db();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "tavelo.db"));
  EXPECT_EQ(mode_of(dir_), 0700u);
  // Opening alone makes no backup folder; the first accepted backup does that.
  EXPECT_FALSE(fs::exists(db().backups()));
  EXPECT_EQ(db().backups(), dir_ / "backups");

  auto c = raw();
  // Names beginning with sqlite_ belong to SQLite itself and are left out. Sorting in the inner
  // query gives a list that can be compared as one string; it holds an index, srs_due for example,
  // as well as tables.
  auto st = c.prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                      "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0),
            "corrections,lexicon_history,meta,srs_cards,srs_due,study_days,talks,words,words_live");
  EXPECT_EQ(number("PRAGMA user_version"), 1);
  // In this mode readers go on while another connection is writing, which the lock tests at the
  // end depend on.
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
}

TEST_F(db_open, TheDatabaseAndItsSideFilesAreOwnerOnly) {
  db();
  // In WAL mode the two side files appear once the database is in use, so something is written
  // before their modes are checked.
  ok({{{"kind", "setMeta"}, {"key", "k"}, {"value", 1}}});
  for (const char* name : {"tavelo.db", "tavelo.db-wal", "tavelo.db-shm"}) {
    ASSERT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_EQ(mode_of(dir_ / name), 0600u) << name;
  }
  // A file left readable to others by an older start is narrowed when opened.
  db_.reset();
  // The handle was dropped first, since db() would otherwise return the open one without going
  // through Db::open again.
  fs::permissions(dir_ / "tavelo.db", fs::perms(0644));
  db();
  EXPECT_EQ(mode_of(dir_ / "tavelo.db"), 0600u);
  EXPECT_EQ(snapshot()["meta"]["k"], 1);
}

TEST_F(db_snapshot, EmptyDatabaseSnapshotIsExact) {
  auto r = tavelo::db::db_snapshot(db());
  ASSERT_TRUE(r) << r.error();
  // The exact text fixes the order of the members and which of them are lists and which are
  // objects, even when nothing is stored.
  EXPECT_EQ(*r,
            R"({"words":[],"tombstones":[],"history":[],"days":{},"cards":{},"corrections":[],"talks":[],"meta":{}})");
}

TEST_F(db_open, ReopeningKeepsEveryRow) {
  ok({put_words({word("a")}), {{"kind", "setMeta"}, {"key", "plan"}, {"value", {{"x", 1}}}}});
  json before = snapshot();
  db_.reset();
  // snapshot() reopens the database through db(), so this reads from the file and not from
  // anything held by the old handle.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(db_open, OpenFailuresNameTheirCause) {
  fs::create_directories(root_);
  // A regular file can neither serve as the data folder nor contain one, so both attempts fail at
  // creating the folder.
  std::ofstream(root_ / "plain") << "x";
  auto r = Db::open(root_ / "plain");
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "無法建立資料夾：")) << r.error();
  r = Db::open(root_ / "plain" / "below");
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "無法建立資料夾：")) << r.error();

  // A folder sits where the database file belongs, so the data folder is fine and SQLite itself
  // cannot open the file.
  fs::create_directories(root_ / "d1" / "tavelo.db");
  r = Db::open(root_ / "d1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "無法開啟資料庫：unable to open database file");

  fs::create_directories(root_ / "d2");
  // SQLite opens a file without judging its content and complains only on first reading it. That
  // is why this failure carries the general database text and not the one about opening.
  std::ofstream(root_ / "d2" / "tavelo.db") << std::string(4096, 'z');
  r = Db::open(root_ / "d2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "資料庫錯誤：file is not a database");
}

TEST_F(db_open, TablesOfAnotherShapeOpenButWritesFail) {
  fs::create_directories(dir_);
  {
    auto c = tavelo::sqlite::Connection::open(dir_ / "tavelo.db");
    // The planted table has no level or data column, among others. Opening leaves it as it is, and
    // the trouble shows only when a write or a snapshot needs those columns.
    c.exec("CREATE TABLE words (id TEXT PRIMARY KEY, deleted INTEGER, ord REAL)");
  }
  auto s = write({put_words({word("a")})});
  ASSERT_FALSE(s);
  EXPECT_TRUE(starts_with(s.error(), "資料庫錯誤：")) << s.error();
  auto r = tavelo::db::db_snapshot(db());
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "資料庫錯誤：")) << r.error();
}

// ---- reading the list --------------------------------------------------------

TEST_F(db_read, UnreadableListsAreRefusedWhole) {
  // A valid operation goes in front of each bad one. The bad one is therefore element 1, which
  // shows that counting starts at zero and that one bad entry refuses the whole list.
  const json good = {{"kind", "setMeta"}, {"key", "k"}, {"value", 1}};
  struct Case {
    json bad;
    // Only the telling part of the message is compared. For the number 9223372036854775808, one
    // more than a signed 64-bit integer can hold, naming the field is enough.
    std::string complaint;
  } cases[] = {
      {{{"kind", "nope"}}, "unknown kind \"nope\""},
      {{{"key", "k"}, {"value", 1}}, "missing field \"kind\""},
      {{{"kind", 3}}, "field \"kind\" must be a string"},
      {{{"kind", "setMeta"}, {"key", "k"}}, "missing field \"value\""},
      {{{"kind", "putDay"}, {"day", "2025-01-01"}, {"items", 2.5}, {"right", 0}, {"talks", 0}}, "\"items\""},
      {{{"kind", "putDay"}, {"day", "2025-01-01"}, {"items", 1}, {"right", "3"}, {"talks", 0}}, "\"right\""},
      {{{"kind", "putDay"}, {"day", "d"}, {"items", 9223372036854775808ull}, {"right", 0}, {"talks", 0}},
       "\"items\""},
      {{{"kind", "putWords"}, {"words", {1}}}, "\"words\""},
      {{{"kind", "putWords"}, {"words", json::array()}, {"reorder", "yes"}}, "\"reorder\""},
      {{{"kind", "setDeleted"}, {"ids", {"a", 2}}, {"deleted", true}}, "\"ids\""},
      {{{"kind", "putCard"}, {"wordId", "a"}, {"card", json::array()}}, "\"card\""},
      {{{"kind", "replaceLexicon"}, {"words", json::array()}, {"tombstones", json::array()}, {"cards", {{"a", 1}}}},
       "\"cards\""},
      {{{"kind", "addTalk"}, {"title", nullptr}, {"at", 1}}, "\"title\""},
      {json(5), "must be an object"},
  };
  for (const auto& c : cases) {
    auto r = tavelo::db::read_writes(json::array({good, c.bad}));
    ASSERT_FALSE(r) << c.bad.dump();
    EXPECT_TRUE(starts_with(r.error(), "element 1")) << r.error();
    EXPECT_NE(r.error().find(c.complaint), std::string::npos) << r.error();
  }
  // The list itself must be an array; an object is refused even when empty.
  EXPECT_FALSE(tavelo::db::read_writes(json::object()));
}

TEST_F(db_read, OptionalFlagsAndNullValues) {
  auto r = tavelo::db::read_writes(json::parse(R"([
    {"kind":"putWords","words":[],"reorder":null,"extra":1},
    {"kind":"replaceLexicon","words":[],"tombstones":[],"cards":{}},
    {"kind":"setMeta","key":"k","value":null},
    {"kind":"putDay","day":"d","items":-1,"right":9223372036854775807,"talks":0}])"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 4u);
  // A flag that is null reads like one that is absent, namely false, and the unknown member extra
  // does not matter.
  EXPECT_FALSE(std::get<tavelo::db::PutWords>((*r)[0]).reorder);
  EXPECT_FALSE(std::get<tavelo::db::ReplaceLexicon>((*r)[1]).clear_history);
  // For value, null is a proper value. Leaving the member out is an error, as the cases of the
  // previous test show.
  EXPECT_TRUE(std::get<tavelo::db::SetMeta>((*r)[2]).value.is_null());
  EXPECT_EQ(std::get<tavelo::db::PutDay>((*r)[3]).right, 9223372036854775807);
}

TEST_F(db_read, UnreadableListWritesNothing) {
  // The first operation is fine and the second lacks its value. The list is read to its end before
  // anything is written, so the good word is not stored either.
  auto s = write_list(json::parse(R"([{"kind":"putWords","words":[{"id":"a","level":"N5"}]},{"kind":"setMeta","key":"k"}])"));
  ASSERT_FALSE(s);
  EXPECT_EQ(snapshot()["words"], json::array());
}

TEST_F(db_read, BodyTextReadsAsTheParsedTree) {
  // db_write reads its body straight from the text; it must read every body
  // exactly as parsing it and reading the tree would, refusals included.
  const std::vector<std::string> values = {
      // valid: key order, repeated keys, escapes, numbers, whitespace
      R"({"z":1,"a":{"y":[{"b":1,"a":2}],"x":null},"m":"v"})", R"({"a":1,"a":2,"b":{"c":1,"c":[3]}})",
      R"({"\u0062":1,"a":2,"\u0001":3,"b\"":4,"":5})", R"({"\u0062":{"x":{"y":1}},"a\n":{"b":{}},"id":"i"})", R"("\u00e9\/\ud83d\ude00\u0000\"\\\b\f\n\r\t\u001F")",
      "\"\xE2\x80\xA8 \x7F 日本語 😀\"", " [ 1 , { \"k\" : true } ]\t\r\n", "0", "-0", "1.0", "1e5", "1E2", "-2.5e-3",
      "1.5e300", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9223372036854775808", "123456789012345678901234567890", "1e-400", "5e-324", "0.1", "[]", "{}", "false", "null",
      // not JSON
      "", "{", "[1,]", R"({"a" 1})", R"({"a":1,})", "NaN", "Infinity", "01", "1.", ".5", "+1", "-", "1e", "1e+", "tru",
      "nul", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", "\"\x01\"", "\"a\tb\"",
      "\"\xff\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xe3\x81\"", "\"\xf4\x90\x80\x80\"", "1e400", "{} x", "{}{}",
      "'a'", "/*x*/1", "\x0b" "1", "\"unterminated",
  };
  // Each value where the list's own members, the store's documents and
  // ignored members sit.
  const std::vector<std::string> places = {
      "{}",
      R"({"writes":[{"kind":"setMeta","key":"k","value":{}}]})",
      R"({"other":{},"writes":[]})",
      R"({"writes":[{"kind":"putWords","words":[{"level":"N5","x":{},"id":"a"},{}]}]})",
      R"({"writes":[{"kind":"replaceLexicon","words":[],"tombstones":[],"cards":{"b":{"due":"d","v":{}},"a":{}}}]})",
      R"({"writes":[{}]})",
      R"({"writes":{}})",
      R"({"writes":[{"kind":"putHistory","entry":{"id":"h","at":{}}},{"kind":{}}]})",
  };
  for (const std::string& place : places) {
    for (const std::string& v : values) {
      std::string body = place;
      // rfind picks the last pair of braces, so a place with several of them has only its final
      // one replaced. In the putWords place that is the second word, while the x member of the
      // first stays an empty object.
      body.replace(body.rfind("{}"), 2, v);
      // Refusals are compared in the same way as accepted lists, so a text that both ways turn
      // down must also be turned down alike.
      EXPECT_EQ(testing_writes::text_reading(body), testing_writes::tree_reading(body)) << body;
    }
  }
  const std::vector<std::string> bodies = {
      "\xEF\xBB\xBF{\"writes\":[]}", "\xEF\xBB{\"writes\":[]}", " ", "null", "[1]", R"({"writes":null})",
      R"({"writes":[],"writes":[{"kind":"nope"}]})", R"({"writes":[{"kind":"nope"}],"writes":[]})",
      R"({"writes":[5]})", R"({"writes":[{"kind":"setMeta","kind":"putDay","day":"d","items":1,"right":2,"talks":3}]})",
      R"({"writes":[{"kind":"putDay","day":"d","items":2.5,"right":0,"talks":0}]})",
      R"({"writes":[{"kind":"putDay","day":"d","items":9223372036854775808,"right":0,"talks":0}]})",
      R"({"writes":[{"kind":"putWords","words":[{"id":7,"level":"N5","legacyId":3},{"id":"b","id":"c","level":"N1","legacyId":"L"}],"reorder":null}]})",
      R"({"writes":[{"kind":"setDeleted","ids":["a","\u0062"],"deleted":false},{"kind":"addTalk","title":"t","at":-1}]})",
      R"({"writes":[{"kind":"addCorrection","said":"s","better":"b","at":1.5}]})",
      R"({"writes":[{"kind":"replaceStudy","days":{"2025-01-02":{"items":2.5,"right":"x"},"2025-01-01":{"items":3}},"cards":{},"corrections":[{"said":"s","better":"b","at":18446744073709551615}],"talks":[{"title":"t"}]}]})",
      R"({"writes":[{"kind":"replaceLexicon","words":[{"id":"a","level":"N5"}],"tombstones":["t",1],"cards":{}}]})",
      R"({"writes":[{"kind":"replaceLexicon","words":[{"id":"a","level":"N5"}],"tombstones":["t"],"cards":{"a":{"due":"d"},"a":{"due":"e"}},"clearHistory":true}]})",
      std::string(600, '[') + std::string(600, ']'),
      std::string("{\"writes\":[]} \0 x", 16), std::string("{\"writes\":[]\0}", 15), std::string("\0", 1),
  };
  // These bodies are compared whole: byte order marks, a repeated writes member, nesting 600
  // levels deep and embedded zero bytes. The strings with zero bytes are built with a length, as a
  // plain C string would end at the first one.
  for (const std::string& body : bodies) {
    EXPECT_EQ(testing_writes::text_reading(body), testing_writes::tree_reading(body)) << body;
  }
}

// ---- batches ---------------------------------------------------------------

TEST_F(db_write, EmptyBatchCommits) {
  // A list without operations is valid and becomes an empty JSON array, not null.
  ok({});
  EXPECT_EQ(snapshot()["words"], json::array());
}

TEST_F(db_write, FailureInTheMiddleLeavesNothing) {
  ok({put_words({word("old")})});
  json before = snapshot();
  // The first operation is valid, the second holds a word without an id and the third would delete
  // a row. Neither the setting before the failure nor the deletion after it may leave a trace.
  auto s = write({
      {{"kind", "setMeta"}, {"key", "plan"}, {"value", 1}},
      put_words({{{"level", "N5"}}}),
      {{"kind", "setDeleted"}, {"ids", {"old"}}, {"deleted", true}},
  });
  ASSERT_FALSE(s);
  // The reader accepts any object as a word. Its required members are checked only when the batch
  // is applied, so the message names a field and not a list position.
  EXPECT_EQ(s.error(), "資料缺少欄位 id");
  EXPECT_EQ(snapshot(), before);
  ok({{{"kind", "setMeta"}, {"key", "after"}, {"value", 2}}});  // the connection is usable again
  EXPECT_EQ(snapshot()["meta"], json({{"after", 2}}));
}

// A required member of the wrong type counts as missing: the number 7 as an id, or 3 as a due
// date, gives the same message as leaving it out.
TEST_F(db_write, MissingTextMembersAreNamed) {
  struct Case {
    json op;
    const char* field;
  } cases[] = {
      {put_words({{{"id", "a"}}}), "level"},
      {put_words({{{"id", 7}, {"level", "N5"}}}), "id"},
      {{{"kind", "putHistory"}, {"entry", {{"at", 1}}}}, "id"},
      {{{"kind", "putCard"}, {"wordId", "a"}, {"card", {{"due", 3}}}}, "due"},
      {{{"kind", "replaceLexicon"}, {"words", json::array()}, {"tombstones", json::array()}, {"cards", {{"a", json::object()}}}},
       "due"},
      {{{"kind", "replaceStudy"}, {"days", json::object()}, {"cards", json::object()},
        {"corrections", {{{"said", "x"}}}}, {"talks", json::array()}},
       "better"},
      {{{"kind", "replaceStudy"}, {"days", json::object()}, {"cards", json::object()},
        {"corrections", json::array()}, {"talks", {{{"at", 1}}}}},
       "title"},
  };
  for (const auto& c : cases) {
    auto s = write({c.op});
    ASSERT_FALSE(s) << c.op.dump();
    EXPECT_EQ(s.error(), std::string("資料缺少欄位 ") + c.field);
  }
}

// ---- words -----------------------------------------------------------------

TEST_F(db_write, NewWordsGoInFrontOfEveryRow) {
  // A new word is placed one below the smallest position: on an empty table a gets -1 and b gets
  // -2. Positions are read in ascending order, so the word added last comes first.
  ok({put_words({word("a"), word("b")})});
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'a'"), -1);
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'b'"), -2);
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"b", "a"}));

  // On a table whose smallest position is 3 (deleted rows count too).
  auto c = raw();
  // The values follow the column order id, legacy_id, level, ord, deleted, data, updated_at, so x
  // stands at position 3 and is marked as deleted. The new words count down from there: 3 - 1 = 2,
  // then 2 - 1 = 1.
  c.exec("DELETE FROM words; INSERT INTO words VALUES ('x', NULL, 'N5', 3, 1, '{}', 0)");
  ok({put_words({word("c"), word("d")})});
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'c'"), 2);
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'd'"), 1);
}

TEST_F(db_write, PuttingAgainKeepsPlaceAndRevives) {
  // With reorder the positions are the places in the list: a gets 0, b gets 1 and c gets 2.
  ok({put_words({word("a"), word("b"), word("c")}, true)});
  // An id that no row has is passed over without failing the batch.
  ok({{{"kind", "setDeleted"}, {"ids", {"b", "nobody"}}, {"deleted", true}}});
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"a", "c"}));

  // b is already stored, so it keeps position 1 and is merely brought back with its new content. n
  // is unknown and goes in front, at 0 - 1 = -1.
  ok({put_words({word("b", {{"note", "again"}}), word("n")})});
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'b'"), 1);
  EXPECT_EQ(number("SELECT deleted FROM words WHERE id = 'b'"), 0);
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"n", "a", "b", "c"}));
  EXPECT_EQ(snapshot()["words"][2]["note"], "again");

  // reorder: the list's own order, others keep their positions
  ok({{{"kind", "setDeleted"}, {"ids", {"c"}}, {"deleted", true}}});
  ok({put_words({word("c"), word("n")}, true)});
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'c'"), 0);
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'n'"), 1);
  // a was not in the list and keeps its 0, so two rows may share a position after a partial
  // reorder.
  EXPECT_EQ(number("SELECT ord FROM words WHERE id = 'a'"), 0);
}

TEST_F(db_write, WordColumnsAndStoredText) {
  std::int64_t before = now_ms();
  ok({put_words({json::parse(R"({"level":"N3","id":"w1","legacyId":"L1","z":1,"a":[2]})"),
                 json::parse(R"({"id":"w2","level":"N4","legacyId":5})")})});
  // nlohmann's default object sorts its keys, so the stored text is alphabetical whatever order
  // the page sent, and the unknown members z and a are kept.
  EXPECT_EQ(text("SELECT data FROM words WHERE id = 'w1'"), R"({"a":[2],"id":"w1","legacyId":"L1","level":"N3","z":1})");
  EXPECT_EQ(text("SELECT legacy_id || level FROM words WHERE id = 'w1'"), "L1N3");
  // The column takes a string only. The number 5 leaves it NULL, yet the word itself is accepted.
  EXPECT_EQ(number("SELECT legacy_id IS NULL FROM words WHERE id = 'w2'"), 1);
  std::int64_t at = number("SELECT updated_at FROM words WHERE id = 'w1'");
  EXPECT_GE(at, before);
  EXPECT_LE(at, now_ms());
  EXPECT_EQ(number("SELECT updated_at FROM words WHERE id = 'w2'"), at);  // one clock per batch
}

TEST_F(db_write, StoredDocumentsAreTheWritersRendering) {
  // Gathers what is easily rendered wrongly: escapes and control characters, characters of two,
  // three and four bytes, an empty key, the limits of both 64-bit integer kinds, negative zero and
  // empty containers.
  json doc = {
      {"id", "x"},
      {"level", "N1"},
      {"text", "quote\" back\\ \b\f\n\r\t \x01\x1f\x7f é 日本 😀 /"},
      {"empty", ""},
      {"keys", {{"a\"b", 1}, {"\n", 2}, {"日", 3}, {"", 4}}},
      {"numbers", {0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), 1.0,
                   -0.0, 0.1, 2.5e-8, 1e300, 123456789.125}},
      {"nested", {json::array(), json::object(), {{"deep", {nullptr, true, false}}}}},
  };
  ok({put_words({doc})});
  // Compared byte for byte with nlohmann's own output, so any other way of rendering has to match
  // it exactly.
  EXPECT_EQ(text("SELECT data FROM words WHERE id = 'x'"), doc.dump());
  auto r = tavelo::db::db_snapshot(db());
  ASSERT_TRUE(r);
  EXPECT_NE(r->find(doc.dump()), std::string::npos);

  // A string that is not UTF-8 can only come from native callers; it fails
  // the batch with the writer's complaint instead of throwing.
  for (const char* bad : {"\xff", "\xed\xa0\x80", "\xc0\x80", "\xe3\x81", "\xf4\x90\x80\x80"}) {
    // The five strings are a byte that never occurs in UTF-8, an encoded surrogate, an overlong
    // zero, a character cut short and a code point beyond U+10FFFF. nlohmann reports invalid UTF-8
    // as error 316.
    auto s = write({{{"kind", "setMeta"}, {"key", "k"}, {"value", bad}}});
    ASSERT_FALSE(s);
    EXPECT_TRUE(starts_with(s.error(), "資料庫錯誤：[json.exception.type_error.316]")) << s.error();
  }
}

TEST_F(db_write, TombstonesListDeletedLegacyIdsOnly) {
  ok({put_words({word("a", {{"legacyId", "old-a"}}), word("b"), word("c", {{"legacyId", "old-c"}})})});
  ok({{{"kind", "setDeleted"}, {"ids", {"a", "b"}}, {"deleted", true}}});
  json s = snapshot();
  // a and b are both deleted, but only a has a legacyId to report. c has one too and is still
  // live, so it is listed as a word and not as a tombstone.
  EXPECT_EQ(ids_of(s["words"]), (Ids{"c"}));
  EXPECT_EQ(s["tombstones"], json({"old-a"}));
  ok({{{"kind", "setDeleted"}, {"ids", {"a"}}, {"deleted", false}}});
  // Bringing the word back takes it off the list, so tombstones follow the deleted flag of the
  // row.
  EXPECT_EQ(snapshot()["tombstones"], json::array());
}

// ---- history, days, cards, corrections, talks, meta ------------------------

TEST_F(db_write, HistoryTimesAndTrim) {
  std::int64_t before = now_ms();
  // An entry whose at is missing or is not an integer receives the time of the batch, so 1.5 is
  // replaced and not rounded.
  ok({{{"kind", "putHistory"}, {"entry", {{"id", "no-at"}, {"label", "x"}}}},
      {{"kind", "putHistory"}, {"entry", {{"id", "frac"}, {"at", 1.5}}}}});
  EXPECT_GE(number("SELECT at FROM lexicon_history WHERE id = 'no-at'"), before);
  EXPECT_GE(number("SELECT at FROM lexicon_history WHERE id = 'frac'"), before);

  json ops = json::array();
  for (int i = 1; i <= 51; ++i) ops.push_back({{"kind", "putHistory"}, {"entry", {{"id", "h" + std::to_string(i)}, {"at", i}}}});
  // The same id a second time replaces the earlier entry and does not count as another row.
  ops.push_back({{"kind", "putHistory"}, {"entry", {{"id", "h51"}, {"at", 51}, {"again", true}}}});
  ok_list(ops);
  json h = snapshot()["history"];
  // There are 53 rows before trimming: the two stamped ones and h1 to h51. The newest 50 remain,
  // which are those two and the 48 from h51 down to h4.
  ASSERT_EQ(h.size(), 50u);
  // the two entries stamped with the batch's time are the newest
  EXPECT_EQ(h[2], json({{"again", true}, {"at", 51}, {"id", "h51"}}));
  EXPECT_EQ(h[49]["id"], "h4");
}

TEST_F(db_write, DaysAreReplacedAndExchangedAsRight) {
  // The first and last operations name the same day. The later one replaces the earlier, so the
  // items are 5 and not 4 + 5 = 9.
  ok({{{"kind", "putDay"}, {"day", "2025-03-10"}, {"items", 4}, {"right", 3}, {"talks", 1}},
      {{"kind", "putDay"}, {"day", "2025-03-09"}, {"items", 9}, {"right", 9}, {"talks", 0}},
      {{"kind", "putDay"}, {"day", "2025-03-10"}, {"items", 5}, {"right", 4}, {"talks", 1}}});
  // The page calls this number right, while the table column is named correct.
  EXPECT_EQ(number("SELECT correct FROM study_days WHERE day = '2025-03-10'"), 4);
  auto c = raw();
  // Planted last but dated first; the snapshot has to list days by date and not by insertion.
  c.exec("INSERT INTO study_days VALUES ('2025-01-01', 8, 7, 0)");
  EXPECT_EQ(snapshot()["days"].dump(),
            R"({"2025-01-01":{"items":8,"right":7,"talks":0},"2025-03-09":{"items":9,"right":9,"talks":0},)"
            R"("2025-03-10":{"items":5,"right":4,"talks":1}})");
}

TEST_F(db_write, CardsAreKeyedByWordInAscendingOrder) {
  // z is written before a, and the snapshot still lists a first.
  ok({{{"kind", "putCard"}, {"wordId", "z"}, {"card", {{"due", "2025-03-10"}, {"ease", 2.5}}}},
      {{"kind", "putCard"}, {"wordId", "a"}, {"card", {{"reps", 1}, {"due", "2025-03-01"}}}}});
  // The due date is also kept in a column of its own, besides being part of the stored card.
  EXPECT_EQ(text("SELECT due FROM srs_cards WHERE word_id = 'z'"), "2025-03-10");
  EXPECT_EQ(snapshot()["cards"].dump(),
            R"({"a":{"due":"2025-03-01","reps":1},"z":{"due":"2025-03-10","ease":2.5}})");
}

TEST_F(db_write, CorrectionsAndTalksKeepTheNewest) {
  json ops = json::array();
  for (int i = 0; i < 55; ++i) {
    ops.push_back({{"kind", "addCorrection"}, {"said", "s" + std::to_string(i)}, {"better", "b"}, {"at", 100}});
    ops.push_back({{"kind", "addTalk"}, {"title", "t" + std::to_string(i)}, {"at", 100}});
  }
  // This is the 56th correction, so six have to go: this one first, because its time 5 is the
  // oldest although it was inserted last, then s0 to s4. Of the 55 talks, t0 to t24 go and 30
  // remain.
  ops.push_back({{"kind", "addCorrection"}, {"said", "early"}, {"better", "b"}, {"at", 5}});
  ok_list(ops);
  json s = snapshot();
  ASSERT_EQ(s["corrections"].size(), 50u);
  ASSERT_EQ(s["talks"].size(), 30u);
  // among equal times the earliest inserted go first; an older time goes before them
  EXPECT_EQ(s["corrections"][0], json({{"at", 100}, {"better", "b"}, {"said", "s54"}}));
  EXPECT_EQ(s["corrections"][48]["said"], "s6");
  EXPECT_EQ(s["corrections"][49]["said"], "s5");
  EXPECT_EQ(s["talks"][0], json({{"at", 100}, {"title", "t54"}}));
  EXPECT_EQ(s["talks"][29]["title"], "t25");
  EXPECT_EQ(s["corrections"][0].dump(), R"({"at":100,"better":"b","said":"s54"})");
}

TEST_F(db_write, MetaValuesIncludingNull) {
  ok({{{"kind", "setMeta"}, {"key", "profile"}, {"value", json::parse(R"({"name":"小明","age":3})")}},
      {{"kind", "setMeta"}, {"key", "empty"}, {"value", nullptr}},
      {{"kind", "setMeta"}, {"key", "levelAt"}, {"value", 1741500000000}}});
  // Stored as the JSON text null and not as an SQL NULL, so a key set to null remains distinct
  // from a key that was never set.
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'empty'"), "null");
  EXPECT_EQ(snapshot()["meta"].dump(), R"({"empty":null,"levelAt":1741500000000,"profile":{"age":3,"name":"小明"}})");
}

// ---- replacing -------------------------------------------------------------

TEST_F(db_write, ReplaceLexicon) {
  // Gives the replacement something to remove, a word and its card, and a history entry that it
  // should leave alone.
  ok({put_words({word("gone")}), {{"kind", "putCard"}, {"wordId", "gone"}, {"card", {{"due", "2025-01-01"}}}},
      {{"kind", "putHistory"}, {"entry", {{"id", "h"}, {"at", 1}}}}});
  ok({{{"kind", "replaceLexicon"},
                   {"words", {word("b"), word("a", {{"legacyId", "la"}})}},
                   {"tombstones", {"a", "t1", "t1"}},
                   {"cards", {{"b", {{"due", "2025-02-02"}}}}}}});
  json s = snapshot();
  EXPECT_EQ(ids_of(s["words"]), (Ids{"b", "a"}));
  // a is also a live word in the new list, so its tombstone is dropped, and t1 is stored once
  // although it was named twice.
  EXPECT_EQ(s["tombstones"], json({"t1"}));
  // A tombstone is kept as a deleted word whose content is made up from its id alone, with N5
  // filled in as its level.
  EXPECT_EQ(text("SELECT data FROM words WHERE id = 't1'"), R"({"id":"t1","legacyId":"t1","level":"N5","tombstone":true})");
  // The three columns are joined without separators: level N5, position 0.0 and deleted 1.
  EXPECT_EQ(text("SELECT level || ord || deleted FROM words WHERE id = 't1'"), "N50.01");
  EXPECT_EQ(s["cards"].dump(), R"({"b":{"due":"2025-02-02"}})");
  // The history survives a replacement unless clearHistory is set, as in the next batch.
  EXPECT_EQ(s["history"].size(), 1u);

  ok({{{"kind", "replaceLexicon"}, {"words", json::array()}, {"tombstones", json::array()},
                   {"cards", json::object()}, {"clearHistory", true}}});
  EXPECT_EQ(snapshot()["history"], json::array());
}

TEST_F(db_write, LargeListsKeepOrderAndTheFirstFailure) {
  // Big lists are rendered on several threads; order and the first failing
  // entry must be what a one-by-one pass would give.
  json words = json::array();
  json cards = json::object();
  for (int i = 0; i < 3000; ++i) {
    std::string id = "w" + std::to_string(i);
    words.push_back(word(id, {{"n", i}, {"text", "日本語 " + id}}));
    // The cards are keyed by id in a sorted object, so w10 comes before w2, whereas the words keep
    // the order of the list.
    cards[id] = {{"due", "2025-01-01"}, {"n", i}};
  }
  auto replace = [](json words, json cards) {
    return json::array({{{"kind", "replaceLexicon"}, {"words", std::move(words)}, {"tombstones", json::array()},
                         {"cards", std::move(cards)}}});
  };
  ok_list(replace(words, cards));
  json s = snapshot();
  // Comparing arrays covers the order as well, so a block of words joined in the wrong place would
  // be noticed.
  EXPECT_EQ(s["words"], words);
  EXPECT_EQ(s["cards"], cards);

  // Two entries are broken. The bad text at 2500 must be reported rather than the missing level at
  // 2600, even if another thread comes upon 2600 first.
  json broken = words;
  broken[2500]["text"] = "\xff";  // only a native caller can build this
  broken[2600].erase("level");
  auto r = write_list(replace(broken, cards));
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "資料庫錯誤：[json.exception.type_error.316]")) << r.error();
  // Now an earlier entry fails too, and its message has to take precedence over both later ones.
  broken[1000].erase("id");
  r = write_list(replace(broken, cards));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "資料缺少欄位 id");
  EXPECT_EQ(snapshot(), s);
}

TEST_F(db_write, ReplaceLexiconWithRepeatedIdChangesNothing) {
  ok({put_words({word("keep")})});
  json before = snapshot();
  // Putting the same id twice would update one row, but a replacement inserts the words as new
  // rows, so a repeated id breaks the uniqueness of the key. The removal of the old words is
  // undone along with it.
  auto s = write({{{"kind", "replaceLexicon"}, {"words", {word("x"), word("x")}},
                               {"tombstones", json::array()}, {"cards", json::object()}}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "資料庫錯誤：UNIQUE constraint failed: words.id");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(db_write, ReplaceStudy) {
  ok({{{"kind", "addCorrection"}, {"said", "old"}, {"better", "b"}, {"at", 1}},
      {{"kind", "putDay"}, {"day", "2020-01-01"}, {"items", 1}, {"right", 1}, {"talks", 1}}});
  std::int64_t before = now_ms();
  // Numbers inside days are read leniently here: 2.5, the text x and absent members become 0. The
  // single operation putDay refuses a list with such values.
  ok({{{"kind", "replaceStudy"},
                   {"days", json::parse(R"({"2025-03-02":{"items":2.5,"right":2,"talks":"x"},"2025-03-01":{}})")},
                   {"cards", {{"w", {{"due", "2025-04-01"}}}}},
                   {"corrections", json::parse(R"([{"said":"n1","better":"b","at":50},{"said":"n2","better":"b","at":50},
                                                   {"said":"no-at","better":"b"}])")},
                   {"talks", json::parse(R"([{"title":"t1","at":9},{"title":"t2","at":9}])")}}});
  json s = snapshot();
  EXPECT_EQ(s["days"].dump(),
            R"({"2025-03-01":{"items":0,"right":0,"talks":0},"2025-03-02":{"items":0,"right":2,"talks":0}})");
  EXPECT_EQ(s["cards"].dump(), R"({"w":{"due":"2025-04-01"}})");
  ASSERT_EQ(s["corrections"].size(), 3u);
  // It has no time of its own and is stamped with that of the batch, which puts it ahead of the
  // two at 50 although it was last in the list.
  EXPECT_EQ(s["corrections"][0]["said"], "no-at");
  EXPECT_GE(s["corrections"][0]["at"].get<std::int64_t>(), before);
  EXPECT_EQ(s["corrections"][1]["said"], "n1");  // the page's order survives equal times
  EXPECT_EQ(s["corrections"][2]["said"], "n2");
  EXPECT_EQ(s["talks"][0]["title"], "t1");
  EXPECT_EQ(s["talks"][1]["title"], "t2");
}

// ---- snapshot rendering of stored text -------------------------------------

TEST_F(db_snapshot, StoredTextComesBackAsTheWriterRendersIt) {
  // Texts written by hand or by older versions: each must come out exactly as
  // parsing and re-rendering it would give.
  const std::vector<std::string> texts = {
      R"({"b":1,"a":{"d":[1,2],"c":null}})",
      R"({"a":1,"a":2})",
      R"( {"a" : [ 1 , true ] } )",
      "1.0", "1e5", "1E2", "-0", "0.1", "-2.5e-3", "1.5e300", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "12345678901234567890",
      R"("\u00e9")", R"("\/")", R"("\u001f")", R"("\u001F")", R"("\u0008")", R"("\b\f\n\r\t\"\\")",
      "\"\xE2\x80\xA8 \x7F 日本語 😀\"", R"({"\u0061":1})", "[]", "{}", "[[],{}]", "false", "null", "\xEF\xBB\xBF[1]",
  };
  auto c = raw();
  for (size_t i = 0; i < texts.size(); ++i) {
    // The texts go in through the second connection because db_write would store its own rendering
    // and so remove the very differences under test.
    auto st = c.prepare("INSERT INTO meta(key, value) VALUES (?1, ?2)");
    std::string key = fmt_key(i);
    st.bind(1, key).bind(2, texts[i]);
    st.run();
  }
  c.exec("INSERT INTO words VALUES ('w', NULL, 'N5', 0, 0, '{\"level\":\"N5\",  \"id\":\"w\"}', 0)");
  c.exec("INSERT INTO srs_cards VALUES ('w', 'd', '{\"due\":\"d\",\"ease\":2.50}')");
  auto r = tavelo::db::db_snapshot(db());
  ASSERT_TRUE(r) << r.error();
  json s = json::parse(*r);
  for (size_t i = 0; i < texts.size(); ++i) {
    // Comparing the dumped text also catches changes in form: 1E2 has to come back as 100.0, and a
    // repeated key keeps only its last value.
    EXPECT_EQ(s["meta"][fmt_key(i)].dump(), json::parse(texts[i]).dump()) << texts[i];
  }
  // the whole answer is its own compact rendering, members in declared order
  EXPECT_EQ(*r, nlohmann::ordered_json::parse(*r).dump());
  EXPECT_NE(r->find(R"("words":[{"id":"w","level":"N5"}])"), std::string::npos);
  EXPECT_NE(r->find(R"("cards":{"w":{"due":"d","ease":2.5}})"), std::string::npos);
}

TEST_F(db_snapshot, StoredTextThatIsNotJsonFailsEverySnapshot) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"meta", "INSERT INTO meta VALUES ('k', '{\"a\":1')"},
      {"meta", "INSERT INTO meta VALUES ('k', '')"},
      {"meta", "INSERT INTO meta VALUES ('k', 'nul')"},
      {"meta", "INSERT INTO meta VALUES ('k', CAST(X'22FF22' AS TEXT))"},  // bad UTF-8
      {"meta", "INSERT INTO meta VALUES ('k', CAST(X'22EDA08022' AS TEXT))"},  // an encoded surrogate
      {"meta", "INSERT INTO meta VALUES ('k', CAST(X'220122' AS TEXT))"},  // raw control character
      {"words", "INSERT INTO words VALUES ('w', NULL, 'N5', 0, 0, '{oops}', 0)"},
      {"lexicon_history", "INSERT INTO lexicon_history VALUES ('h', 1, '[1,]')"},
      {"srs_cards", "INSERT INTO srs_cards VALUES ('w', 'd', '{\"due\":\"d\"} x')"},
  };
  for (const auto& [table, sql] : bad) {
    auto c = raw();
    c.exec(sql.c_str());
    // The second round shows that a failed attempt leaves nothing behind that would make the next
    // one succeed.
    for (int round = 0; round < 2; ++round) {
      auto r = tavelo::db::db_snapshot(db());
      ASSERT_FALSE(r) << sql;
      EXPECT_TRUE(starts_with(r.error(), "資料庫錯誤：[json.exception.parse_error")) << r.error();
    }
    // Removing the one bad row must be enough to make snapshots work again. It also clears the key
    // k, which the next meta case inserts anew.
    c.exec(("DELETE FROM " + table).c_str());
    EXPECT_TRUE(tavelo::db::db_snapshot(db())) << sql;
  }
}

// ---- the snapshot in parts -------------------------------------------------

// Joins parts as the page does: members in order of first appearance, lists
// continued; nothing else is ever cut.
std::string join_parts(const std::vector<std::string>& texts) {
  // The ordered kind keeps members where they first appeared, so the joined text can be compared
  // directly with the whole snapshot.
  nlohmann::ordered_json whole = nlohmann::ordered_json::object();
  for (const std::string& text : texts) {
    auto part = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(text, part.dump()) << "each part is compact JSON";
    EXPECT_TRUE(part.is_object() && !part.empty()) << text;
    for (auto& [key, value] : part.items()) {
      // A member seen for the first time is taken over as it is. One seen again may only be a list
      // going on; an object that continues in a later part is reported as a failure.
      if (!whole.contains(key)) whole[key] = value;
      else if (value.is_array()) whole[key].insert(whole[key].end(), value.begin(), value.end());
      else ADD_FAILURE() << key << " goes on in another part";
    }
  }
  return whole.dump();
}

using PartResult = tavelo::Result<std::optional<std::string>>;

// Takes parts from `from` on until the split says it is past its end.
std::vector<std::string> take_parts(Db& db, const std::string& token, size_t from = 0) {
  std::vector<std::string> texts;
  for (size_t i = from;; ++i) {
    // There are three layers to tell apart: no answer at all, an answer that is an error, and an
    // answer without text, which means the index is past the last part.
    std::optional<PartResult> got;
    // The callback writes to a local variable, which is sound only because a split that has been
    // built answers before split_take returns.
    db.split_take(token, i, [&](PartResult r) { got = std::move(r); });
    EXPECT_TRUE(got) << "a built split answers at once";
    if (!got || !*got) {
      ADD_FAILURE() << (got ? got->error() : "no answer");
      break;
    }
    if (!**got) break;
    texts.push_back(std::move(***got));
  }
  return texts;
}

TEST_F(db_snapshot, PartsJoinToTheWholeSnapshot) {
  struct Case {
    const char* name;
    std::vector<json> ops;
  };
  json words = json::array();
  for (int i = 0; i < 60; ++i) words.push_back(word("m" + std::to_string(i), {{"n", i}}));
  // Reordering stores the words as m0 to m59, the order of this list, instead of placing each in
  // front of the one before.
  std::vector<json> many = {put_words(std::vector<json>(words.begin(), words.end()), true)};
  for (int i = 0; i < 40; ++i) {
    std::string id = "m" + std::to_string(i);
    // i % 9 + 1 stays between 1 and 9, so the day always has a single digit after the fixed 0.
    many.push_back({{"kind", "putCard"}, {"wordId", id}, {"card", {{"due", "2025-01-0" + std::to_string(i % 9 + 1)}}}});
    // 10 + i % 19 runs from 10 to 28, all valid days in February. The 40 writes therefore leave 19
    // rows, some of them written more than once.
    many.push_back({{"kind", "putDay"}, {"day", "2025-02-" + std::to_string(10 + i % 19)}, {"items", i}, {"right", 1},
                    {"talks", 0}});
    many.push_back({{"kind", "setMeta"}, {"key", "k" + std::to_string(i)}, {"value", {{"v", i}}}});
  }
  many.push_back({{"kind", "setDeleted"}, {"ids", {"m1", "m2"}}, {"deleted", true}});
  many.push_back({{"kind", "putHistory"}, {"entry", {{"id", "h1"}, {"at", 5}}}});
  many.push_back({{"kind", "addCorrection"}, {"said", "a"}, {"better", "b"}, {"at", 1}});
  many.push_back({{"kind", "addTalk"}, {"title", "t"}, {"at", 2}});
  std::vector<json> odd = {
      put_words({word("q\"uote\\", {{"legacyId", "l\n1"}, {"ja", "日本語 😀 \u2028"}}), word("__proto__")}),
      {{"kind", "setDeleted"}, {"ids", {"q\"uote\\"}}, {"deleted", true}},
      {{"kind", "putCard"}, {"wordId", "__proto__"}, {"card", {{"due", "d"}, {"x", "\u0001"}}}},
      {{"kind", "setMeta"}, {"key", "__proto__"}, {"value", {{"polluted", true}}}},
      {{"kind", "setMeta"}, {"key", "日本"}, {"value", nullptr}},
  };
  const std::vector<Case> cases = {
      {"empty database", {}},
      {"one row", {put_words({word("only")})}},
      {"many rows", many},
      {"escapes and unicode", odd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Running the fixture's own steps by hand gives each case an empty folder and a new database,
    // so rows from one case cannot leak into the next.
    TearDown();
    SetUp();
    if (!c.ops.empty()) ok(c.ops);
    auto whole = tavelo::db::db_snapshot(db());
    ASSERT_TRUE(whole) << whole.error();
    // The smallest part size cuts before every element but a member's first;
    // the default keeps a small record in one part.
    for (size_t size : {size_t{1}, size_t{40}, tavelo::db::kSnapshotPart}) {
      // A split goes through three steps: opening yields a token, building reads the data and cuts
      // it, and taking hands out the parts by index under that token.
      std::string token = db().split_open();
      ASSERT_TRUE(db().split_build(token, size));
      auto parts = take_parts(db(), token);
      EXPECT_EQ(join_parts(parts), *whole) << "part size " << size;
      if (size == tavelo::db::kSnapshotPart) {
        EXPECT_EQ(parts.size(), 1u);
      }
    }
  }
}

TEST_F(db_snapshot, PartsAskedForBeforeTheyAreMadeAreAnsweredAsTheyAreMade) {
  ok({put_words({word("a"), word("b"), word("c")})});
  auto whole = tavelo::db::db_snapshot(db());
  ASSERT_TRUE(whole);
  std::string token = db().split_open();
  std::map<size_t, PartResult> got;
  std::vector<size_t> order;
  // Asked for out of order and before anything is built: 2 and 0 will exist, 7 will not.
  for (size_t part : {2u, 0u, 7u}) {
    db().split_take(token, part, [&, part](PartResult r) {
      order.push_back(part);
      got.emplace(part, std::move(r));
    });
  }
  std::optional<PartResult> again;
  // A second request for part 0 while the first is still waiting. The part can be given to one
  // asker only, so this one has to end with an error.
  db().split_take(token, 0, [&](PartResult r) { again = std::move(r); });
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(db().split_build(token, 1));
  EXPECT_EQ(order, (std::vector<size_t>{0, 2, 7})) << "each as soon as it is made, past the end at the finish";
  ASSERT_TRUE(again && !*again) << "a part waited for twice goes to the first asker only";
  EXPECT_EQ(again->error(), tavelo::db::kNoSuchPart);
  ASSERT_TRUE(got.at(7) && !*got.at(7));
  // With the smallest size the three words make three parts. Part 1 was not asked for early and
  // can still be taken after the build.
  std::vector<std::string> texts = {**got.at(0)};
  db().split_take(token, 1, [&](PartResult r) { texts.push_back(**r); });
  texts.push_back(**got.at(2));
  EXPECT_EQ(join_parts(texts), *whole);
  // handed out once
  db().split_take(token, 1, [&](PartResult r) { EXPECT_EQ(r.error(), tavelo::db::kNoSuchPart); });
}

TEST_F(db_snapshot, PartsComeFromTheMomentOfTheSplit) {
  ok({put_words({word("a"), word("b"), word("c")}), {{"kind", "setMeta"}, {"key", "k"}, {"value", 1}}});
  auto before = tavelo::db::db_snapshot(db());
  ASSERT_TRUE(before);
  std::string token = db().split_open();
  // A batch sent the moment the first part is out waits for the last one.
  std::future<tavelo::Status> batch;
  std::string first;
  db().split_take(token, 0, [&](PartResult r) {
    first = **r;
    // The callback runs during split_build, and the write has to wait until that is over. Doing it
    // on this thread would make the build wait for itself, so another thread takes it.
    batch = std::async(std::launch::async, [this] {
      return write({put_words({word("new")}), {{"kind", "setDeleted"}, {"ids", {"b"}}, {"deleted", true}},
                    {{"kind", "setMeta"}, {"key", "k"}, {"value", 2}}});
    });
  });
  ASSERT_TRUE(db().split_build(token, 1));
  ASSERT_TRUE(batch.valid());
  // The remaining parts are taken while the batch may already be committed, and they must still
  // show b as live and k as 1.
  std::vector<std::string> texts = take_parts(db(), token, 1);
  texts.insert(texts.begin(), first);
  EXPECT_EQ(join_parts(texts), *before);
  EXPECT_TRUE(batch.get());
  // Collected only after batch.get(), so the write is certain to be done: new is in front, b is
  // gone, and c and a keep their places.
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"new", "c", "a"}));
}

TEST_F(db_snapshot, OnlyTheNewestSplitsAreHeld) {
  ok({put_words({word("a"), word("b")})});
  std::vector<std::string> tokens;
  std::optional<PartResult> dropped;
  // Four splits are held at a time, so the fifth opening pushes out the first.
  for (int i = 0; i < 5; ++i) tokens.push_back(db().split_open());
  // The first was dropped when the fifth was opened; one waiting on it hears so.
  db().split_take(tokens[0], 0, [&](PartResult r) { dropped = std::move(r); });
  ASSERT_TRUE(dropped && !*dropped);
  EXPECT_EQ(dropped->error(), tavelo::db::kNoSuchPart);
  std::optional<PartResult> waiting;
  db().split_take(tokens[1], 0, [&](PartResult r) { waiting = std::move(r); });
  EXPECT_FALSE(waiting);
  // The sixth opening pushes out the second split, whose asker is still waiting. It has to be told
  // so, or it would wait for good.
  db().split_open();
  ASSERT_TRUE(waiting && !*waiting);
  EXPECT_EQ(waiting->error(), tavelo::db::kNoSuchPart);
  EXPECT_TRUE(db().split_build(tokens[1])) << "a build nobody will take still reads and lets go";
  ASSERT_TRUE(db().split_build(tokens[4], 1));
  // Two words cut at the smallest size give two parts, so the newest split was not harmed by the
  // ones dropped before it.
  EXPECT_EQ(take_parts(db(), tokens[4]).size(), 2u);
}

TEST_F(db_snapshot, SplitFailsAsTheWholeSnapshotFails) {
  // Cuts a stored JSON text short, which makes every snapshot of this database fail to parse.
  raw().exec("INSERT INTO meta VALUES ('k', '{\"a\":1')");
  auto whole = tavelo::db::db_snapshot(db());
  ASSERT_FALSE(whole);
  std::string token = db().split_open();
  std::optional<PartResult> early, late;
  db().split_take(token, 0, [&](PartResult r) { early = std::move(r); });
  auto built = db().split_build(token, 1);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), whole.error());
  // Asked after the failed build. The split remembers why it failed and gives that reason, not the
  // answer for an unknown part.
  db().split_take(token, 0, [&](PartResult r) { late = std::move(r); });
  for (auto* r : {&early, &late}) {
    ASSERT_TRUE(*r && !**r);
    EXPECT_EQ((*r)->error(), whole.error());
  }
}

// ---- backups ---------------------------------------------------------------

TEST_F(db_backup, BackupNamesOutsideTheRuleAreRefused) {
  // Separators, spaces, underscores, letters beyond ASCII and embedded zero bytes are refused, as
  // are the empty name and the two names that stand for folders. The last string needs its length
  // to keep the zero byte.
  for (std::string name : std::vector<std::string>{"", ".", "..", "a/b", "../x", "a b", "名.json", "a_b", "x\\y", std::string("a\0b", 3)}) {
    auto r = tavelo::db::db_backup(db(), name, "{}");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "備份檔名不合法") << name;
  }
  // The name is checked before anything is created, so refusals leave not even the folder.
  EXPECT_FALSE(fs::exists(db().backups()));
}

TEST_F(db_backup, BackupWritesPrivateFileAndReplaces) {
  const std::string name = "localstorage-2025-03-09-14-05-31.json";
  auto r = tavelo::db::db_backup(db(), name, "first");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->size() > name.size() && r->ends_with("backups/" + name)) << *r;
  EXPECT_TRUE(fs::path(*r).is_absolute() || fs::path(*r) == db().backups() / name);
  EXPECT_EQ(mode_of(db().backups()), 0700u);
  EXPECT_EQ(mode_of(*r), 0600u);
  EXPECT_EQ(read_file(*r), "first");

  // 3 << 20 is 3145728 bytes. The same name is used again, so the five bytes of the first text
  // must be replaced as a whole.
  std::string big(3 << 20, 'x');
  big += "日本語";
  r = tavelo::db::db_backup(db(), name, big);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(*r), big);
  // Three dots are an ordinary file name, unlike one or two, and an empty text is a valid backup.
  ASSERT_TRUE(tavelo::db::db_backup(db(), "...", ""));
  // Exactly the two named files remain, so a successful write leaves no temporary file beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(db().backups()), fs::directory_iterator()), 2);
}

TEST_F(db_backup, BackupFailuresLeaveNoTemporaryFile) {
  // A folder already has the target's name, so the file cannot take its place. The single entry
  // counted afterwards is that folder.
  fs::create_directories(db().backups() / "taken.json");
  auto r = tavelo::db::db_backup(db(), "taken.json", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "資料庫錯誤：")) << r.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(db().backups()), fs::directory_iterator()), 1);

  fs::remove_all(db().backups());
  // Here the failure comes earlier: the backup folder itself cannot be made, because a file has
  // its name.
  std::ofstream(db().backups()) << "a file where the folder should be";
  r = tavelo::db::db_backup(db(), "a.json", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "資料庫錯誤：")) << r.error();
}

// ---- a second connection holding the write lock ----------------------------

namespace {

// Holds the write lock on the file from another connection for `hold`, then commits.
std::thread hold_write_lock(const fs::path& file, std::chrono::milliseconds hold, std::promise<void>& taken) {
  // The file and the time are copied into the thread, but the promise is only referred to, so the
  // caller has to keep it alive until the thread has used it.
  return std::thread([file, hold, &taken] {
    auto c = tavelo::sqlite::Connection::open(file);
    // Takes the write lock at once; a plain BEGIN would leave it free until the first write.
    c.exec("BEGIN IMMEDIATE");
    c.exec("CREATE TABLE IF NOT EXISTS api_calls (id INTEGER PRIMARY KEY); INSERT INTO api_calls DEFAULT VALUES");
    // Signalled only while the lock is held, so a test that waits for it cannot get its own write
    // in first.
    taken.set_value();
    std::this_thread::sleep_for(hold);
    c.exec("COMMIT");
  });
}

}  // namespace

TEST_F(db_lock, BatchWaitsForAnotherWriter) {
  ok({put_words({word("a")})});
  std::promise<void> taken;
  // Two seconds is short enough for the waiting batch to get its turn before its busy timeout runs
  // out.
  auto holder = hold_write_lock(dir_ / "tavelo.db", std::chrono::seconds(2), taken);
  taken.get_future().wait();
  // reading is not blocked by the other writer
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"a"}));
  // putWords reads before it writes: it must still wait for the lock, not fail at once
  auto s = write({put_words({word("b")})});
  // Joined before the assertion, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  holder.join();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"b", "a"}));
}

TEST_F(db_lock, BatchGivesUpAfterTheBusyTimeout) {
  ok({put_words({word("a")})});
  std::promise<void> taken;
  // Seven seconds outlasts the busy timeout, so this batch has to give up while the lock is still
  // held.
  auto holder = hold_write_lock(dir_ / "tavelo.db", std::chrono::seconds(7), taken);
  taken.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  auto s = write({put_words({word("b")})});
  // Taken before the join, which would otherwise add the rest of the holder's seven seconds to the
  // measured wait.
  auto waited = std::chrono::steady_clock::now() - start;
  holder.join();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "資料庫錯誤：database is locked");
  EXPECT_GE(waited, std::chrono::seconds(3));  // it waited rather than failing at once
  // the failure left no transaction behind
  ok({put_words({word("c")})});
  // b belonged to the batch that gave up and must not appear, while c shows that the same
  // connection can write again.
  EXPECT_EQ(ids_of(snapshot()["words"]), (Ids{"c", "a"}));
}
