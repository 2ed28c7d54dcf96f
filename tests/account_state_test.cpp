/*
 * Checks how a signed-in account is derived, written as a document, kept in a file and held in
 * memory. The file tests run against real temporary folders, so they see the modes, links and
 * errors of the file system. The state tests use that file, or a counting fake where the number of
 * calls or a forced failure matters. Work on the state needs the guard from lock(), which is
 * passed on to load() and whose session is given to keep().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "account.hpp"
#include "session_file.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using account::AccountState;
using account::Identity;
using account::Session;
using session_file::SessionFile;

namespace {

using testing_files::mode_of;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

const Session alice{"rt-123", {"sub-1", "Alice", "alice@example.com", {"user", "admin"}}};
// The exact bytes a save must produce for alice, used in both directions; a change of key order or
// spacing would show here.
const char* alice_bytes =
    R"({"refresh_token":"rt-123","identity":{"sub":"sub-1","name":"Alice","email":"alice@example.com","roles":["user","admin"]}})";

// A store that counts its calls and fails on demand.
struct FakeStore : account::SessionStore {
  int loads = 0, saves = 0, clears = 0;
  // The default is a successful read that finds nothing; a test assigns an error to make load()
  // fail.
  tavelo::Result<std::optional<std::string>> next_load = std::optional<std::string>();
  bool fail_save = false;
  // Changed only by a save that succeeds.
  std::string saved;

  tavelo::Result<std::optional<std::string>> load() override {
    ++loads;
    return next_load;
  }
  tavelo::Status save(std::string_view bytes) override {
    ++saves;
    if (fail_save) return tavelo::err("無法保存登入資料：No space left on device");
    saved = bytes;
    return {};
  }
  tavelo::Status clear() override {
    ++clears;
    return {};
  }
};

}  // namespace

TEST(AccountOf, NameEmailAndAdmin) {
  struct Case {
    Identity identity;
    account::Account want;
  };
  // An empty name falls back to the email up to its first @, so a@b@c gives a, and an email
  // without one is taken whole. Only the exact role admin counts; Admin and administrator do not.
  const Case cases[] = {
      {{"s", "Alice", "a@x.org", {}}, {"Alice", "a@x.org", false}},
      {{"s", "", "bob@example.com", {"admin"}}, {"bob", "bob@example.com", true}},
      {{"s", "", "no-at-sign", {"Admin", "ADMIN"}}, {"no-at-sign", "no-at-sign", false}},
      {{"s", "", "", {"user", "admin", "x"}}, {"", "", true}},
      {{"s", "", "a@b@c", {"administrator"}}, {"a", "a@b@c", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity.email);
    EXPECT_EQ(account::account_of(c.identity), c.want);
  }
  nlohmann::ordered_json j = account::account_of(alice.identity);
  EXPECT_EQ(j.dump(), R"({"name":"Alice","email":"alice@example.com","isAdmin":true})");
}

TEST(SessionDocument, CompactAndStrict) {
  EXPECT_EQ(account::encode_session(alice), alice_bytes);
  EXPECT_EQ(account::decode_session(alice_bytes), alice);
  // Unknown keys and another key order are accepted.
  EXPECT_EQ(account::decode_session(
                R"({"extra":1,"identity":{"roles":[],"email":"","name":"","sub":"s","more":true},"refresh_token":"r"})"),
            (Session{"r", {"s", "", "", {}}}));
  // Beyond text that is not a JSON object, a missing, null or mistyped field refuses the whole
  // document; so does a single role that is not a string.
  for (const char* bad : {
           "not json",
           "[]",
           R"({"identity":{"sub":"s","name":"","email":"","roles":[]}})",
           R"({"refresh_token":"r","identity":{"sub":"s","name":"","email":""}})",
           R"({"refresh_token":"r","identity":{"sub":"s","name":null,"email":"","roles":[]}})",
           R"({"refresh_token":"r","identity":{"sub":"s","name":"","email":"","roles":["a",1]}})",
           R"({"refresh_token":5,"identity":{"sub":"s","name":"","email":"","roles":[]}})",
       }) {
    EXPECT_FALSE(account::decode_session(bad)) << bad;
  }
}

TEST(SessionFile, SaveLoadClear) {
  TempDir dir;
  auto path = dir.path() / "nested" / "session.json";
  SessionFile file(path);

  auto none = file.load();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
  EXPECT_TRUE(file.clear());  // clearing an empty store succeeds

  // A leftover temp file (here a link to somewhere else) does not stop the save.
  fs::create_directories(path.parent_path());
  write_file(dir.path() / "elsewhere", "untouched");
  fs::create_symlink(dir.path() / "elsewhere", path.parent_path() / "session.tmp");

  ASSERT_TRUE(file.save(alice_bytes));
  EXPECT_EQ(read_file(path), alice_bytes);
  EXPECT_EQ(mode_of(path), 0600u);
  // The save did not write through the link, so its target keeps its text.
  EXPECT_EQ(read_file(dir.path() / "elsewhere"), "untouched");
  EXPECT_FALSE(fs::exists(path.parent_path() / "session.tmp"));
  EXPECT_EQ(file.load().value(), std::optional<std::string>(alice_bytes));

  ASSERT_TRUE(file.clear());
  EXPECT_FALSE(fs::exists(path));
}

TEST(SessionFile, CreatesItsFolderOwnerOnly) {
  TempDir dir;
  SessionFile file(dir.path() / "cfg" / "session.json");
  ASSERT_TRUE(file.save("{}"));
  EXPECT_EQ(mode_of(dir.path() / "cfg"), 0700u);
}

TEST(SessionFile, FailuresCarryTheirSentence) {
  TempDir dir;
  auto path = dir.path() / "session.json";
  // The child makes the folder non-empty, so removing the path fails as well as reading and
  // replacing it.
  fs::create_directories(path / "child");  // a folder where the file should be
  SessionFile file(path);

  auto loaded = file.load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("無法讀取登入資料：")) << loaded.error();
  auto saved = file.save("{}");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("無法保存登入資料：")) << saved.error();
  auto cleared = file.clear();
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("無法清除登入資料：")) << cleared.error();

  TempDir other;
  // The byte 0xff never occurs in UTF-8, and load() itself reports it instead of passing the text
  // on.
  write_file(other.path() / "session.json", "{\"refresh_token\":\"\xff\"}");
  auto bad_text = SessionFile(other.path() / "session.json").load();
  ASSERT_FALSE(bad_text);
  EXPECT_TRUE(bad_text.error().starts_with("無法讀取登入資料："));
}

TEST(AccountState, LoadsStoredSessionOnce) {
  TempDir dir;
  auto path = dir.path() / "session.json";
  write_file(path, alice_bytes);
  AccountState state(std::make_unique<SessionFile>(path));
  EXPECT_TRUE(state.issuer().starts_with("https://"));
  EXPECT_FALSE(state.api().ends_with("/"));
  {
    // The inner block ends this guard before lock() is called again further down.
    auto live = state.lock();
    EXPECT_FALSE(live->loaded);
    EXPECT_FALSE(live->session);
    state.load(*live);
    EXPECT_EQ(live->session, alice);
  }
  // Later calls never read again, even when the file changed.
  fs::remove(path);
  auto live = state.lock();
  state.load(*live);
  EXPECT_EQ(live->session, alice);
}

TEST(AccountState, BrokenDocumentSignsOutAndIsRemoved) {
  for (const char* bytes : {"not json", R"({"refresh_token":"r","identity":{"sub":"s","name":"","email":""}})"}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    auto path = dir.path() / "session.json";
    write_file(path, bytes);
    AccountState state(std::make_unique<SessionFile>(path));
    auto live = state.lock();
    // Stderr must stay empty: a broken document is dropped without a message, unlike the read
    // failure in the next test.
    testing::internal::CaptureStderr();
    state.load(*live);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(live->session);
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(AccountState, ReadFailureIsPrintedAndNotRetried) {
  auto store = std::make_unique<FakeStore>();
  // Taken before the move; the state then owns the store, so the pointer holds only as long as
  // state lives.
  FakeStore* fake = store.get();
  fake->next_load = tavelo::err("無法讀取登入資料：Permission denied");
  AccountState state(std::move(store));
  auto live = state.lock();
  testing::internal::CaptureStderr();
  state.load(*live);
  state.load(*live);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "session store: 無法讀取登入資料：Permission denied\n");
  EXPECT_EQ(fake->loads, 1);
  // A file that could not be read may still hold a good session, so it is not cleared.
  EXPECT_EQ(fake->clears, 0);
  EXPECT_FALSE(live->session);
}

TEST(AccountState, KeepInstallsOnlyWhatWasStored) {
  auto store = std::make_unique<FakeStore>();
  FakeStore* fake = store.get();
  AccountState state(std::move(store));
  auto live = state.lock();

  ASSERT_TRUE(state.keep(live->session, alice));
  EXPECT_EQ(fake->saved, alice_bytes);
  EXPECT_EQ(live->session, alice);

  fake->fail_save = true;
  Session bob{"rt-9", {"sub-2", "Bob", "", {}}};
  auto r = state.keep(live->session, bob);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "無法保存登入資料：No space left on device");
  // The save comes first; since it failed, alice remains the session in memory.
  EXPECT_EQ(live->session, alice);
}
