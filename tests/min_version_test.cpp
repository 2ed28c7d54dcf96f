// The minimum-version check: reading version texts, comparing against the
// manifest, and the command against a loopback API server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "context.hpp"
#include "fakes/update_server.hpp"
#include "fw/headless.hpp"
#include "http.hpp"
#include "invoke_handler.hpp"
#include "min_version.hpp"

namespace {

using nlohmann::json;
using Parts = std::vector<std::uint64_t>;

// Reading goes in steps: trim white space, including Unicode spaces, drop leading lower-case v's,
// cut at the first "-" or "+", then split on dots. The cut has to come before the split, or
// "1.2.3-beta.1" would yield a piece "3-beta" and be refused. "-1.0" is cut down to nothing and
// refused for that.
TEST(MinVersionParts, ReadsOrRefusesVersionTexts) {
  struct Case {
    std::string text;
    // No value means the whole text is refused. One bad piece, such as the x in "1.x" or a number
    // above the 64-bit maximum, is enough; the good pieces are not returned.
    std::optional<Parts> want;
  } cases[] = {
      {"1.0.2", Parts{1, 0, 2}},
      {"1.2.3.4", Parts{1, 2, 3, 4}},
      {"7", Parts{7}},
      {"007.1", Parts{7, 1}},
      {"v1.2", Parts{1, 2}},
      {"vv1.2", Parts{1, 2}},
      {" 1.1.0 ", Parts{1, 1, 0}},
      {"\u3000\u00a01.1\t\n\u2028", Parts{1, 1}},
      {"1.2.3-beta.1", Parts{1, 2, 3}},
      {"1.2.3+45", Parts{1, 2, 3}},
      {"1.2-rc+7", Parts{1, 2}},
      {"18446744073709551615", Parts{18446744073709551615ull}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"-1.0", std::nullopt},
      {"1..3", std::nullopt},
      {"1.0.3.", std::nullopt},
      {".1", std::nullopt},
      {"1.x", std::nullopt},
      {"V1.2", std::nullopt},
      {"1. 2", std::nullopt},
      {"１.2", std::nullopt},  // full-width digit
      {"18446744073709551616", std::nullopt},
      {"1.99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(min_version::parts(c.text), c.want) << "\"" << c.text << "\"";
}

// Builds a manifest whose minimum sits under minVersion.macos. It takes any JSON value so tests
// can also put a number or null there. The separate "version" field must not influence the check.
json with_min(json v) { return json{{"version", "1.0.3"}, {"minVersion", {{"macos", std::move(v)}}}}; }

// Parts are compared as numbers: 1.0.2 is older than 1.0.10 because 2 < 10, though as text it
// would sort after it. An extra part counts too, so 1.0.2 is older than 1.0.2.1. If either side
// cannot be read, the result is not outdated.
TEST(MinVersionCheck, ComparesNumberByNumber) {
  struct Case {
    const char* current;
    const char* required;
    bool outdated;
  } cases[] = {
      {"1.0.2", "1.0.10", true},     {"1.0.2", "1.0.2", false},   {"1.0.2", "1.0", false},
      {"1.0.2", "1.0.2+7", false},   {"1.0.2", "1.0.2-rc1", false}, {"1.0.2", "v1.1", true},
      {"1.0.2", " 1.1.0 ", true},    {"1.0.2", "1.0.3-beta", true}, {"1.0.3", "1.0.3-beta", false},
      {"1.2.3.4", "1.2.3.5", true},  {"1.2.3.5", "1.2.3.4", false}, {"1.0.2", "1.0.2.1", true},
      {"1.0.2", "", false},          {"1.0.2", "1..3", false},    {"1.0.2", "1.0.3.", false},
      {"1.0.2", "1.x", false},       {"1.0.2", "V1.2", false},    {"1.0.2", "1. 2", false},
      {"1.0.2", "18446744073709551616", false}, {"2.0.0", "10.0.0", true},
      {"garbled", "1.0.3", false},
  };
  for (const auto& c : cases) {
    auto got = min_version::check(c.current, with_min(c.required));
    // The required text is returned exactly as the manifest has it, spaces and unreadable forms
    // included. An empty string stays an empty string and does not become a missing value.
    EXPECT_EQ(got, (min_version::VersionCheck{c.current, c.required, c.outdated}))
        << c.current << " against \"" << c.required << "\"";
  }
}

// Only a string found at minVersion.macos counts as a minimum. The array case holds a manifest
// that would be outdated, which shows that nothing is searched for at other levels.
TEST(MinVersionCheck, ManifestsWithoutAMinimumGiveNoRequiredVersion) {
  json shapes[] = {
      json{{"minVersion", "1.0.3"}},
      with_min(103),
      with_min(nullptr),
      json{{"minVersion", {{"windows", "1.0.3"}}}},
      json{{"version", "1.0.3"}},
      json::array({with_min("9.0.0")}),
      json("1.0.3"),
      json(nullptr),
  };
  for (const auto& m : shapes)
    EXPECT_EQ(min_version::check("1.0.2", m), (min_version::VersionCheck{"1.0.2", std::nullopt, false})) << m.dump();
  EXPECT_EQ(min_version::check("1.0.2", std::nullopt), (min_version::VersionCheck{"1.0.2", std::nullopt, false}));
}

TEST(MinVersionCheck, TravelsAsJsonInFieldOrder) {
  // The ordered type matters: plain nlohmann::json sorts its keys and would put "outdated" before
  // "required". A missing minimum is written as null, not left out.
  nlohmann::ordered_json a = min_version::VersionCheck{"1.0.2", "1.0.10", true};
  EXPECT_EQ(a.dump(), R"({"current":"1.0.2","required":"1.0.10","outdated":true})");
  nlohmann::ordered_json b = min_version::VersionCheck{"1.0.2", std::nullopt, false};
  EXPECT_EQ(b.dump(), R"({"current":"1.0.2","required":null,"outdated":false})");
}

TEST(MinVersionCheck, AsksTheApiServerWithTheTimeLimit) {
  std::string url;
  std::chrono::milliseconds limit{0};
  // The fetch is passed in as a function, so the address and the time limit can be checked without
  // a network.
  auto got = min_version::app_version_check("1.0.2", [&](const std::string& u, std::chrono::milliseconds l) {
    url = u;
    limit = l;
    return std::optional<json>(with_min("1.0.10"));
  });
  EXPECT_TRUE(got.outdated);
  EXPECT_EQ(url, "https://api.oskerra.com/tavelo/updates/latest.json");
  EXPECT_EQ(limit, std::chrono::milliseconds(15000));
  // A fetch that throws still answers.
  auto thrown = min_version::app_version_check(
      "1.0.2", [](const std::string&, std::chrono::milliseconds) -> std::optional<json> { throw std::runtime_error("x"); });
  EXPECT_EQ(thrown, (min_version::VersionCheck{"1.0.2", std::nullopt, false}));
}

// ---- the command against a loopback API server -----------------------------------

constexpr const char* kPath = "/tavelo/updates/latest.json";

class AppVersionCheck : public ::testing::Test {
 protected:
  void point_at(const std::string& origin) { ::setenv("TAVELO_API_URL", origin.c_str(), 1); }
  // The environment variable and the time scale belong to the whole process, so they are reset
  // here; otherwise later tests would inherit the loopback address or the shortened limits.
  void TearDown() override {
    ::unsetenv("TAVELO_API_URL");
    http::testing::set_time_scale(1.0);
  }

  // Each call starts a fresh harness and invokes the command by its name, so the tests see the
  // JSON text that a page would get.
  fw::headless::Answer ask() {
    fw::headless::Options o;
    o.context = tavelo::build_context(fw::AssetTable());
    fw::headless::Harness h([](fw::Builder& b) { b.invoke_handler(tavelo::invoke_handler); }, std::move(o));
    return h.invoke("main", "app_version_check");
  }

  // What the page gets when no manifest can be had: the command succeeds, and the running version
  // is not called outdated. The 1.0.2 is this build's own version, so these texts change with it.
  static constexpr const char* kFailedOpen = R"({"current":"1.0.2","required":null,"outdated":false})";
  fakes::UpdateServer server_;
};

TEST_F(AppVersionCheck, ReadsTheMinimumFromTheManifest) {
  point_at(server_.origin());
  server_.on(kPath, fakes::Reply::json(with_min(" v1.0.10").dump()));
  auto a = ask();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.text, R"({"current":"1.0.2","required":" v1.0.10","outdated":true})");
  // One check makes exactly one request.
  EXPECT_EQ(server_.requests(), std::vector<std::string>{kPath});

  server_.on(kPath, fakes::Reply::json(with_min("1.0.1").dump()));
  EXPECT_EQ(ask().text, R"({"current":"1.0.2","required":"1.0.1","outdated":false})");
}

TEST_F(AppVersionCheck, FailsOpenWhenTheManifestCannotBeHad) {
  // The 404 and 500 replies carry a minimum of 9.0.0, which would make the app outdated if the
  // body were read despite the status.
  struct Case {
    const char* name;
    fakes::Reply reply;
  } cases[] = {
      {"404", fakes::Reply::json(with_min("9.0.0").dump(), 404)},
      {"500", fakes::Reply::json(with_min("9.0.0").dump(), 500)},
      {"301", fakes::Reply::moved("https://elsewhere.example.com/latest.json")},
      {"not json", fakes::Reply::json("minVersion: 9.0.0")},
      {"empty", fakes::Reply::json("")},
  };
  point_at(server_.origin());
  for (const auto& c : cases) {
    server_.on(kPath, c.reply);
    auto a = ask();
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    EXPECT_EQ(a.text, kFailedOpen) << c.name;
  }
  point_at(fakes::closed_origin());
  EXPECT_EQ(ask().text, kFailedOpen) << "refused";
}

TEST_F(AppVersionCheck, AServerThatNeverAnswersEndsAtTheTimeLimit) {
  // 15 s scaled down to 150 ms.
  http::testing::set_time_scale(0.01);
  fakes::UpdateServer silent;
  silent.on(kPath, fakes::Reply::hanging());
  point_at(silent.origin());
  auto a = ask();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.text, kFailedOpen);
  // The request that timed out is not repeated.
  EXPECT_EQ(silent.count(kPath), 1u);
}

TEST_F(AppVersionCheck, OnlyLoopbackOverridesAreHeard) {
  ::setenv("TAVELO_API_URL", "http://api.example.com:80", 1);
  // The address in the variable is not a loopback one, so it is ignored without an error and the
  // built-in address stays.
  EXPECT_EQ(min_version::manifest_url(), "https://api.oskerra.com/tavelo/updates/latest.json");
  point_at(server_.origin());
  EXPECT_EQ(min_version::manifest_url(), server_.origin() + kPath);
}

}  // namespace
