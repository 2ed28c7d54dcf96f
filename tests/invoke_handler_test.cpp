/*
 * Runs the application's commands through a headless harness, the way a window would call them,
 * and pins the answers and error texts. A call passes the access check, the lookup by name and the
 * reading of its arguments and managed state before the command's body does any work, and the
 * tests cover a refusal at each of these points. The study database tests then follow real writes,
 * snapshots and backups through to their results. invoke waits for its answer, while send returns
 * at once and leaves the answer to be collected with wait.
 */
#include <gtest/gtest.h>

#include <set>

#include "acl.hpp"
#include "audio.hpp"
#include "config.hpp"
#include "db.hpp"
#include "fw/headless.hpp"
#include "invoke_handler.hpp"
#include "native.hpp"
#include "sqlite.hpp"

using nlohmann::json;

namespace {

// Builds an app with the state the commands look up. Setup opens the database in the app's data
// folder and hands it over to the app; if either step fails, the text becomes the harness's start
// error. Tests that need the database therefore assert on start_error first.
fw::headless::Harness make_harness() {
  return fw::headless::Harness([](fw::Builder& b) {
    b.emplace<tavelo::RecorderState>();
    b.emplace<tavelo::native::TrayState>();
    // No file exists at this path, so loading must cope with a missing one and the tests never
    // read real settings.
    b.manage(config::ConfigState::load("/nonexistent/tavelo-test/secrets.json"));
    b.setup([](fw::AppHandle& app) -> std::optional<std::string> {
      auto dir = app.app_data_dir();
      if (!dir) return dir.error();
      auto db = tavelo::db::Db::open(*dir);
      if (!db) return db.error();
      app.adopt(std::move(*db));
      return std::nullopt;
    });
    b.invoke_handler(tavelo::invoke_handler);
  });
}

}  // namespace

TEST(InvokeHandler, TableHoldsTheTwentyEightCommands) {
  auto table = tavelo::command_table();
  ASSERT_EQ(table.size(), 28u);
  int async = 0;
  // Adding up the flags counts a command listed twice, which the set of names below would hide.
  for (auto& c : table) async += c.async;
  EXPECT_EQ(async, 13);
  std::set<std::string_view> a;
  for (auto& c : table)
    if (c.async) a.insert(c.name);
  EXPECT_EQ(a, (std::set<std::string_view>{"app_version_check", "chat_complete", "chat_tools",
                                           "chat_models", "or_usage", "cc_usage", "request_mic",
                                           "stt_transcribe", "tts_speak", "account_login",
                                           "account_logout", "account_status", "account_request"}));
}

TEST(InvokeHandler, UnknownNamesAreRejected) {
  auto h = make_harness();
  // Names must match exactly: different case, a trailing space or newline, or a mere prefix of a
  // real name is not enough.
  for (const char* name : {"Notify", "notify ", "account_log", "", "db_snapshot\n", "DB_WRITE"}) {
    auto r = h.invoke("main", name, json::object());
    EXPECT_FALSE(r.ok) << name;
    // For the empty name only the refusal is pinned, not its wording.
    if (*name) {
      EXPECT_EQ(r.error, "Command " + std::string(name) + " not found");
    }
  }
}

TEST(InvokeHandler, ArgumentErrorsStopBeforeTheBody) {
  auto h = make_harness();
  struct Case {
    const char* command;
    json args;
    std::string error_prefix;
  };
  // Two wordings are told apart: a missing key is named in plain text, while a value of the wrong
  // type or range has its key in backquotes, followed by details that are not compared. 4294967296
  // is 2^32, one more than an unsigned 32-bit number can hold. In the chat_complete case with both
  // keys present, a message holding only a role is enough to refuse the whole list.
  const std::vector<Case> cases = {
      {"set_due_count", {{"n", -1}}, "invalid args `n` for command `set_due_count`: "},
      {"set_due_count", {{"n", 2.5}}, "invalid args `n` for command `set_due_count`: "},
      {"set_due_count", {{"n", 4294967296ull}}, "invalid args `n` for command `set_due_count`: "},
      {"set_due_count", json::object(), "command set_due_count missing required key n"},
      {"notify", {{"title", "t"}}, "command notify missing required key body"},
      {"notify", {{"title", 1}, {"body", "b"}}, "invalid args `title` for command `notify`: "},
      {"chat_complete", {{"messages", json::array()}},
       "command chat_complete missing required key json"},
      {"chat_tools", {{"messages", json::array()}}, "command chat_tools missing required key tools"},
      {"usage_local", {{"since", "yesterday"}}, "invalid args `since` for command `usage_local`: "},
      {"db_write", {{"writes", json::object()}}, "invalid args `writes` for command `db_write`: "},
      {"account_request", {{"method", "GET"}}, "command account_request missing required key path"},
      {"chat_complete", {{"messages", {{{"role", "user"}}}}, {"json", false}},
       "invalid args `messages` for command `chat_complete`: "},
      {"chat_models", json::object(), "command chat_models missing required key provider"},
  };
  for (const auto& c : cases) {
    auto r = h.invoke("main", c.command, c.args);
    ASSERT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_TRUE(r.error.starts_with(c.error_prefix)) << c.command << ": " << r.error;
  }
}

TEST(InvokeHandler, MicPermissionWithoutAPerAppPermissionIsGranted) {
  auto h = make_harness();
  auto r = h.invoke("quick", "mic_permission");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "granted");
}

TEST(InvokeHandler, FrameworkCommandsPassTheAccessTable) {
  auto h = make_harness();
  // These are refused with the access wording, not as unknown names, and from both windows alike.
  for (const char* key : {"plugin:window|close", "plugin:window|set_size",
                          "plugin:notification|notify", "plugin:process|exit"}) {
    for (const char* w : {"main", "quick"}) {
      auto r = h.invoke(w, key);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, "Command " + std::string(key) + " not allowed by ACL");
    }
  }
}

TEST(InvokeHandler, ForeignPagesAreRefusedEverything) {
  auto h = make_harness();
  // The same command is granted to a local page in an earlier test; here only the page's origin
  // differs, and that is enough to refuse it.
  auto app = h.invoke("main", "mic_permission", json::object(), {}, /*local=*/false);
  EXPECT_FALSE(app.ok);
  EXPECT_EQ(app.error, "Command mic_permission not allowed by ACL");
  auto fw = h.invoke("main", "plugin:event|listen", {{"event", "x"}}, {}, false);
  EXPECT_FALSE(fw.ok);
  EXPECT_EQ(fw.error, "Command plugin:event|listen not allowed by ACL");
}

TEST(InvokeHandler, ConfigStatusKeepsItsDeclaredKeyOrder) {
  // This harness manages no state at first, so the first call shows what a command answers when
  // its state is absent. Adding the state afterwards makes the same call work, because state is
  // looked up on each call.
  fw::headless::Harness h([](fw::Builder& b) {
    b.invoke_handler(tavelo::invoke_handler);
  });
  auto missing = h.invoke("main", "config_status");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "state not managed for field `state` on command `config_status`");

  ASSERT_TRUE(h.app().manage(config::ConfigState::load(h.root() / "secrets.json")));
  auto r = h.invoke("main", "config_status");
  ASSERT_TRUE(r.ok) << r.error;
  nlohmann::ordered_json expected = config::config_status(*h.app().state<config::ConfigState>());
  EXPECT_EQ(r.text, expected.dump());
  // r.value is a parsed json object, whose keys are sorted, while r.text is the reply as sent. The
  // two can differ only because the declared order is not alphabetical.
  EXPECT_NE(r.text, r.value.dump()) << "a record must not come back with sorted keys";
}

TEST(InvokeHandler, StudyDatabaseCommands) {
  auto h = make_harness();
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  auto empty = h.invoke("main", "db_snapshot");
  ASSERT_TRUE(empty.ok) << empty.error;
  // Every section is present even in an empty database, so the page need not test for missing
  // keys. The text is compared, not the parsed value, so the order of the keys is pinned too.
  EXPECT_EQ(empty.text,
            R"({"words":[],"tombstones":[],"history":[],"days":{},"cards":{},"corrections":[],"talks":[],"meta":{}})");

  // One valid and one invalid element: nothing is written.
  json writes = json::array({{{"kind", "setMeta"}, {"key", "plan"}, {"value", {{"m", 1}}}},
                             {{"kind", "putDay"}, {"day", "2026-12-21"}}});
  auto bad = h.invoke("main", "db_write", {{"writes", writes}});
  ASSERT_FALSE(bad.ok);
  EXPECT_TRUE(bad.error.starts_with("invalid args `writes` for command `db_write`: ")) << bad.error;
  // The valid setMeta came first in the batch, yet it left no trace: the list is read in full
  // before anything is written.
  EXPECT_EQ(h.invoke("main", "db_snapshot").value["meta"], json::object());

  // Removing the second element leaves the valid write alone, so the same batch now goes through.
  writes.erase(1);
  auto good = h.invoke("main", "db_write", {{"writes", writes}});
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_TRUE(good.value.is_null());
  EXPECT_EQ(h.invoke("main", "db_snapshot").value["meta"]["plan"], json({{"m", 1}}));

  auto backup = h.invoke("main", "db_backup", {{"name", "before-dictionary-1.json"}, {"content", "{}"}});
  ASSERT_TRUE(backup.ok) << backup.error;
  EXPECT_TRUE(backup.value.get<std::string>().ends_with("backups/before-dictionary-1.json"));
  // The name alone decides this; the content is the same as in the backup that was accepted.
  auto refused = h.invoke("main", "db_backup", {{"name", ".."}, {"content", "{}"}});
  EXPECT_EQ(refused.error, "備份檔名不合法");
}

TEST(InvokeHandler, SnapshotInParts) {
  auto h = make_harness();
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  json writes = json::array({{{"kind", "setMeta"}, {"key", "plan"}, {"value", {{"m", 1}}}}});
  ASSERT_TRUE(h.invoke("main", "db_write", {{"writes", writes}}).ok);
  auto whole = h.invoke("main", "db_snapshot");
  ASSERT_TRUE(whole.ok) << whole.error;
  // Raw bytes, an empty object, or split false: the whole record as ever.
  EXPECT_EQ(h.invoke_bytes("main", "db_snapshot", "x").text, whole.text);
  // The unknown key is ignored, not refused.
  EXPECT_EQ(h.invoke("main", "db_snapshot", {{"split", false}, {"other", 1}}).text, whole.text);

  auto split = h.invoke("main", "db_snapshot", {{"split", true}});
  ASSERT_TRUE(split.ok) << split.error;
  // A split call returns nothing but a token; the record itself is then fetched with it, part by
  // part from 0.
  ASSERT_EQ(split.value.size(), 1u) << split.text;
  json token = split.value["token"];
  ASSERT_TRUE(token.is_string()) << split.text;
  // A small record is one part; past the end the answer is null.
  auto part = h.invoke("main", "db_snapshot", {{"token", token}, {"part", 0}});
  ASSERT_TRUE(part.ok) << part.error;
  EXPECT_EQ(part.text, whole.text);
  auto end = h.invoke("main", "db_snapshot", {{"token", token}, {"part", 1}});
  ASSERT_TRUE(end.ok) << end.error;
  EXPECT_TRUE(end.value.is_null());
  // The null answer above ended this token, so even part 0, which it delivered before, is now
  // gone. A token that never existed gets the same error.
  EXPECT_EQ(h.invoke("main", "db_snapshot", {{"token", token}, {"part", 0}}).error, tavelo::db::kNoSuchPart);
  EXPECT_EQ(h.invoke("main", "db_snapshot", {{"token", "nope"}, {"part", 0}}).error, tavelo::db::kNoSuchPart);

  struct Bad {
    json args;
    std::string error;
  };
  // Once a token is given, part becomes required and must not be negative. Only the start of each
  // text is compared, as details may follow it.
  for (const auto& [a, error] : std::vector<Bad>{
           {{{"split", "yes"}}, "invalid args `split` for command `db_snapshot`: "},
           {{{"token", 1}, {"part", 0}}, "invalid args `token` for command `db_snapshot`: "},
           {{{"token", "1"}}, "command db_snapshot missing required key part"},
           {{{"token", "1"}, {"part", -1}}, "invalid args `part` for command `db_snapshot`: "},
       }) {
    auto r = h.invoke("main", "db_snapshot", a);
    ASSERT_FALSE(r.ok) << a.dump();
    EXPECT_TRUE(r.error.starts_with(error)) << r.error;
  }
}

// A study-database call that has to wait (here for another writer's lock)
// keeps neither the window's commands nor the main thread waiting, and the
// study calls behind it still run in the order they came in.
TEST(InvokeHandler, AWaitingStudyCallHoldsUpNothingElse) {
  auto h = make_harness();
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  auto dir = h.app().app_data_dir();
  ASSERT_TRUE(dir);

  // A second connection to the same file stands in for another writer. BEGIN IMMEDIATE takes
  // SQLite's write lock at once, not at the first write, so the db_write below has to wait from
  // the start.
  auto other = tavelo::sqlite::Connection::open(*dir / "tavelo.db");
  other.exec("BEGIN IMMEDIATE");

  // Both writes go to the same key with different values, so the value seen by a snapshot tells
  // where it ran between them.
  auto meta = [](const char* key, int v) {
    return json{{"writes", json::array({{{"kind", "setMeta"}, {"key", key}, {"value", v}}})}};
  };
  // These three are sent without waiting. Using invoke here would block the test, since the lock
  // is released only further down by this same thread.
  auto first = h.send("main", "db_write", meta("order", 1));
  auto snap = h.send("main", "db_snapshot");
  auto second = h.send("main", "db_write", meta("order", 2));

  // Answered while the batch still waits for the lock.
  auto quick = h.invoke("main", "hide_quick");
  EXPECT_TRUE(quick.ok) << quick.error;
  EXPECT_TRUE(h.invoke("main", "config_status").ok);
  // This is what gives the two answers above their meaning: the write was still waiting when they
  // came back.
  EXPECT_FALSE(first.answered());

  // Nothing was written in this transaction; ending it only frees the lock.
  other.exec("COMMIT");
  EXPECT_TRUE(h.wait(first).ok);
  auto between = h.wait(snap);
  ASSERT_TRUE(between.ok) << between.error;
  // Run ahead of the first write, the snapshot would have no such key; run after the second, it
  // would show 2.
  EXPECT_EQ(between.value["meta"]["order"], 1);
  EXPECT_TRUE(h.wait(second).ok);
  EXPECT_EQ(h.invoke("main", "db_snapshot").value["meta"]["order"], 2);
}
