// Provider quotas: the two reply readers and the two commands.
#include "usage_quota.hpp"

#include <gtest/gtest.h>

#include "fakes/ai_services.hpp"
#include "fakes/ledger.hpp"

namespace {

using fakes::Answer;
using fakes::FakeCommandCode;
using fakes::FakeOpenRouter;
using fakes::Json;
using OJson = nlohmann::ordered_json;

// Comparing the dumped text pins key order, renamed keys and number types together. Whole inputs
// come out as doubles, so 20 becomes 20.0 and 1 becomes 1.0.
TEST(QuotaReaders, OpenRouterKey) {
  OJson full = usage::parse_or(Json{{"data",
                                     {{"limit", 20},
                                      {"limit_remaining", 12.5},
                                      {"limit_reset", "monthly"},
                                      {"usage_daily", 0.25},
                                      {"usage_weekly", 1},
                                      {"usage_monthly", 7.5}}}});
  EXPECT_EQ(full.dump(),
            R"({"limit":20.0,"remaining":12.5,"reset":"monthly","daily":0.25,"weekly":1.0,"monthly":7.5})");
  // A null limit stays null instead of becoming 0, which would read as an allowance of nothing.
  // Daily usage sent as the string "1" is not converted and gives 0.0, as do the two missing
  // figures; a missing reset gives an empty string.
  OJson open = usage::parse_or(Json{{"data", {{"limit", nullptr}, {"limit_remaining", nullptr}, {"usage_daily", "1"}}}});
  EXPECT_EQ(open.dump(), R"({"limit":null,"remaining":null,"reset":"","daily":0.0,"weekly":0.0,"monthly":0.0})");
}

TEST(QuotaReaders, CommandCodeCredits) {
  // The key fiveHour is present but null, which still yields a window of zeros. The bare reply
  // further down has no windowLimits at all and yields null.
  Json credits{{"credits", {{"monthlyCredits", 10}, {"purchasedCredits", 2.5}, {"freeCredits", "x"}}},
               {"windowLimits", {{"fiveHour", nullptr}, {"weekly", {{"used", 3}, {"cap", 50.5}, {"resetAt", 1767225600000}}}}}};
  Json subs{{"data", {{"planId", "pro"}, {"currentPeriodEnd", "2026-01-31T00:00:00Z"}}}};
  // The count is the float 12.0 and periodCalls comes out as 0, so a count must be a JSON integer
  // here, while a cost may be one: 4 becomes 4.0.
  Json summary{{"totalCost", 4}, {"totalCount", 12.0}, {"totalTokens", 3456}};
  OJson u = usage::parse_cc(credits, &subs, &summary);
  EXPECT_EQ(u.dump(),
            R"({"plan":"pro","renewsAt":"2026-01-31T00:00:00Z","monthly":10.0,"purchased":2.5,"free":0.0,)"
            R"("fiveHour":{"used":0.0,"cap":0.0,"resetAt":0},"weekly":{"used":3.0,"cap":50.5,"resetAt":1767225600000},)"
            R"("periodCost":4.0,"periodCalls":0,"periodTokens":3456})");
  // Null pointers stand for the optional replies that did not arrive; credits alone must still
  // produce an answer.
  OJson bare = usage::parse_cc(Json{{"credits", Json::object()}}, nullptr, nullptr);
  EXPECT_EQ(bare["fiveHour"], nullptr);
  EXPECT_EQ(bare["weekly"], nullptr);
  EXPECT_EQ(bare["plan"], "");
  EXPECT_EQ(bare["periodTokens"], 0);
  // A value of the wrong type still gives a window with a zero cap; a null pointer gives no
  // window.
  Json text = "x";
  EXPECT_EQ(usage::window(&text)->cap, 0);
  EXPECT_FALSE(usage::window(nullptr));
}

config::Config keys() {
  config::Config c;
  c.openrouterKey = "sk-or";
  c.commandCodeKey = "cc-key";
  return c;
}

TEST(OrUsage, AsksTheKeyEndpoint) {
  FakeOpenRouter fake;
  fakes::LedgerDelta ledger;
  // Replies are used up in this order by the four calls that have a key: good data, an array where
  // an object belongs, a 401, and HTML under status 200.
  fake.then(FakeOpenRouter::key, Answer::json({{"data", {{"limit", 5}, {"usage_daily", 1}}}}));
  fake.then(FakeOpenRouter::key, Answer::json({{"data", Json::array()}}));
  fake.then(FakeOpenRouter::key, Answer::json({{"error", {{"message", "User not found."}}}}, 401));
  fake.then(FakeOpenRouter::key, Answer::text(200, "<html>", "text/html"));
  auto ok = usage::or_usage_with(keys());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->limit, 5);
  EXPECT_EQ(fake.last().method, "GET");
  EXPECT_EQ(fake.last().header("Authorization"), "Bearer sk-or");
  EXPECT_EQ(usage::or_usage_with(keys()).error(), "OpenRouter 沒有回傳用量");
  EXPECT_EQ(usage::or_usage_with(keys()).error(), "OpenRouter 金鑰無效或沒有權限（HTTP 401）：User not found.");
  EXPECT_EQ(usage::or_usage_with(keys()).error(), "OpenRouter 沒有回傳用量");
  // No fifth reply is queued, because a missing key must fail before a request goes out; the count
  // of four below confirms it.
  EXPECT_EQ(usage::or_usage_with(config::Config{}).error(), "尚未設定 OpenRouter 金鑰");
  EXPECT_EQ(fake.received().size(), 4u);
  // Asking for a quota must not itself be recorded as a call.
  EXPECT_EQ(ledger.calls(), 0);
}

TEST(CcUsage, ThreeRequestsAndOptionalParts) {
  FakeCommandCode fake;
  fakes::LedgerDelta ledger;
  fake.on(FakeCommandCode::credits, Answer::json({{"credits", {{"monthlyCredits", 8}}}}));
  // The 404 costs only the plan name: the answer still succeeds, and the summary is still
  // requested afterwards.
  fake.on(FakeCommandCode::subscriptions, Answer::json({{"error", {{"message", "none"}}}}, 404));
  fake.on(FakeCommandCode::summary, Answer::json({{"totalCost", 1.5}, {"totalCount", 3}}));
  auto u = usage::cc_usage_with(keys());
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->monthly, 8);
  EXPECT_EQ(u->plan, "");
  EXPECT_EQ(u->periodCalls, 3);
  auto got = fake.received();
  ASSERT_EQ(got.size(), 3u);
  // Credits must come first, so that a refusal there can end the look-up before the optional
  // requests.
  EXPECT_EQ(got[0].path, FakeCommandCode::credits);
  EXPECT_EQ(got[1].path, FakeCommandCode::subscriptions);
  EXPECT_EQ(got[2].path, FakeCommandCode::summary);
  for (const auto& r : got) EXPECT_EQ(r.header("Authorization"), "Bearer cc-key");
  EXPECT_EQ(ledger.calls(), 0);
}

TEST(CcUsage, CreditsDecideTheAnswer) {
  FakeCommandCode fake;
  fake.on(FakeCommandCode::subscriptions, Answer::json({{"data", {{"planId", "p"}}}}));
  fake.on(FakeCommandCode::summary, Answer::json(Json::object()));
  fake.then(FakeCommandCode::credits, Answer::json({{"error", {{"message", "bad token"}}}}, 403));
  EXPECT_EQ(usage::cc_usage_with(keys()).error(), "Command Code 金鑰無效或沒有權限（HTTP 403）：bad token");
  EXPECT_EQ(fake.received().size(), 1u);  // the other two are not asked
  // A success that says nothing is not "no credits left".
  for (Answer a : {Answer::text(200, ""), Answer::text(200, "<html>", "text/html"), Answer::json(Json::array())}) {
    // The reply is queued just before the call that consumes it, so every body is judged on its
    // own.
    fake.then(FakeCommandCode::credits, a);
    EXPECT_EQ(usage::cc_usage_with(keys()).error(), "Command Code 沒有回傳用量");
  }
  EXPECT_EQ(usage::cc_usage_with(config::Config{}).error(), "尚未設定 Command Code 金鑰");
}

}  // namespace
