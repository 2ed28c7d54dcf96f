// The process-wide ledger, in an executable of its own: its slot is set once
// per process, so the steps run in order inside one test.
#include <gtest/gtest.h>
#include <unistd.h>

#include "usage.hpp"

namespace fs = std::filesystem;

namespace {
fs::path make_dir() {
  std::string tmpl = (fs::temp_directory_path() / "tavelo-sink-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}
}  // namespace

TEST(UsageSink, OpensOnceAndDropsRowsBeforeThat) {
  fs::path first = make_dir();
  fs::path second = make_dir();

  usage::record("claude", "chat", 200, nullptr);  // dropped, no crash
  auto before = usage::usage_local(0);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "用量紀錄尚未開啟");

  // A failed open leaves the slot empty.
  fs::path broken = make_dir();
  fs::create_directory(broken / "tavelo.db");
  EXPECT_FALSE(usage::open(broken));
  EXPECT_EQ(usage::usage_local(0).error(), "用量紀錄尚未開啟");
  fs::remove_all(broken);

  ASSERT_TRUE(usage::open(first));
  usage::record("gemini-is-not-a-provider-name", "chat", 200, nullptr);
  usage::record("aistudio", "tts", 200, nlohmann::json::parse(R"({"usageMetadata": {"promptTokenCount": 2}})"));

  // A second open keeps the first ledger.
  ASSERT_TRUE(usage::open(second));
  usage::record("aistudio", "tts", 200, nullptr);

  auto rows = usage::usage_local(0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at(0).provider, "aistudio");
  EXPECT_EQ(rows->at(0).calls, 2);
  EXPECT_EQ(rows->at(0).tokensIn, 2);

  auto other = usage::Ledger::open(second);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other.value()->local(0)->empty());

  fs::remove_all(first);
  fs::remove_all(second);
}
