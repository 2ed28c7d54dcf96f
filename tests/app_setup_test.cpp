// The setup step through the real configuration on the headless backend.
#include <gtest/gtest.h>

#include <fstream>

#include "account.hpp"
#include "assets.hpp"
#include "audio.hpp"
#include "config.hpp"
#include "context.hpp"
#include "fw/headless.hpp"
#include "lib.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using fw::headless::Harness;

namespace {

// path is initialised from dir, so dir must stay declared first. Tests declare the root before the
// Harness, so the Harness is destroyed first, while the folder object still exists.
struct TempRoot {
  testing_files::TempDir dir{"setup"};
  fs::path path = dir.path();
  fs::path config() const { return path / "config" / "com.oskerra.tavelo"; }
  fs::path data() const { return path / "data" / "com.oskerra.tavelo"; }
};

fw::headless::Options options(const fs::path& root) {
  fw::headless::Options o;
  o.root = root;
  o.context = tavelo::build_context(tavelo::embedded_assets());
  o.on_run_event = tavelo::on_run_event;
  return o;
}

}  // namespace

TEST(AppSetup, FirstStartRegistersEveryState) {
  TempRoot root;
  Harness h(tavelo::configure, options(root.path));
  // The streamed message is evaluated only when the assertion fails, which is when the error holds
  // a value to dereference.
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  EXPECT_NE(h.app().state<config::ConfigState>(), nullptr);
  EXPECT_NE(h.app().state<account::AccountState>(), nullptr);
  EXPECT_NE(h.app().state<tavelo::RecorderState>(), nullptr);
  EXPECT_TRUE(fs::exists(root.data() / "tavelo.db"));
  // Nothing has been read or written for the sign-in yet.
  EXPECT_FALSE(fs::exists(root.config() / "session.json"));

  auto status = h.invoke("main", "config_status");
  ASSERT_TRUE(status.ok) << status.error;
  EXPECT_EQ(status.value["chatReady"], false);
}

TEST(AppSetup, BrokenSettingsFileDoesNotStopStartUp) {
  TempRoot root;
  fs::create_directories(root.config());
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the Harness starts.
  std::ofstream(root.config() / "secrets.json") << "{not json";
  Harness h(tavelo::configure, options(root.path));
  EXPECT_FALSE(h.start_error()) << *h.start_error();
  EXPECT_TRUE(h.invoke("main", "config_status").ok);
}

TEST(AppSetup, DataFolderThatIsAFileEndsStartUp) {
  TempRoot root;
  // Only the parent is created, leaving the data path itself free to become a regular file that
  // blocks the folder.
  fs::create_directories(root.data().parent_path());
  std::ofstream(root.data()) << "not a folder";
  Harness h(tavelo::configure, options(root.path));
  ASSERT_TRUE(h.start_error());
  EXPECT_NE(h.start_error()->find("無法"), std::string::npos) << *h.start_error();
}

TEST(AppSetup, DbWriteTakesItsBodyAsTextAndAnswersAsBefore) {
  // The real configuration hands db_write the page's text; every answer must
  // be the one the parsed body gets.
  TempRoot root;
  Harness h(tavelo::configure, options(root.path));
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  // Keys out of order, 2.50 and -0 show whether the text is normalised on its way to storage; the
  // snapshot check at the end expects sorted keys, 2.5 and 0.
  const std::string meta = R"({"writes":[{"value":{"b":1,"a":[2.50,-0]},"key":"k","kind":"setMeta"}]})";
  // An empty error goes with ok. The 513 brackets are one past the limit of 512, and the empty
  // body must give the same answer as one without writes.
  struct Case {
    std::string body;
    bool ok;
    std::string error;
  } cases[] = {
      {meta, true, ""},
      {"{not json", false, "invalid request body: not JSON"},
      {"{\"writes\":[]} x", false, "invalid request body: not JSON"},
      {std::string(513, '[') + std::string(513, ']'), false, "invalid request body: nested deeper than 512 levels"},
      {"", false, "command db_write missing required key writes"},
      {"[]", false, "command db_write missing required key writes"},
      {R"({"writes":{}})", false, "invalid args `writes` for command `db_write`: must be an array"},
      {R"({"writes":[{"kind":"putWords","words":[{"level":"N5"}]}]})", false, "資料缺少欄位 id"},
  };
  for (const auto& c : cases) {
    auto r = h.invoke_text("main", "db_write", c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
    // These bodies skip the comparison: json::parse would throw on the empty and malformed ones,
    // and the depth refusal is checked on the text path only. "[]" does not start with "[[", so it
    // is still compared.
    if (c.body.empty() || c.body.find("not json") != std::string::npos || c.body.ends_with(" x") ||
        c.body.starts_with("[["))
      continue;
    // Sends the same body already parsed, so both routes must agree on result and error. The
    // setMeta case therefore writes key k twice, and the snapshot must still show it once.
    auto parsed = h.invoke("main", "db_write", nlohmann::json::parse(c.body));
    EXPECT_EQ(parsed.ok, r.ok) << c.body;
    EXPECT_EQ(parsed.error, r.error) << c.body;
  }
  auto snap = h.invoke("main", "db_snapshot");
  ASSERT_TRUE(snap.ok) << snap.error;
  // Searches the raw text, since comparing parsed values would hide key order and number spelling.
  EXPECT_NE(snap.text.find(R"("meta":{"k":{"a":[2.5,0],"b":1}})"), std::string::npos) << snap.text;
}
