/*
 * Checks how the microphone permission is read, asked for and remembered on Linux, with one
 * environment variable giving the state and another the prompt's answer. A decision outlives the
 * call that made it, so tests start with forget().
 */
#include "mic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_server.hpp"

namespace {

using fakes::ScopedEnv;

TEST(MicPermission, LinuxHasNoPermissionToAsk) {
  ::unsetenv("TAVELO_TEST_MIC_PERMISSION");
  mic::testing::forget();
  EXPECT_EQ(mic::permission(), "granted");
  EXPECT_TRUE(mic::request_mic());
  EXPECT_FALSE(mic::imp::ask().has_value());

  // An unrecognised value counts as if the variable were not set.
  ScopedEnv other("TAVELO_TEST_MIC_PERMISSION", "granted-ish");
  EXPECT_EQ(mic::permission(), "granted");
}

TEST(MicPermission, DeniedIsNeverAskedAgain) {
  mic::testing::forget();
  ScopedEnv denied("TAVELO_TEST_MIC_PERMISSION", "denied");
  ScopedEnv prompt("TAVELO_TEST_MIC_PROMPT", "allow");  // would allow, if it were asked
  EXPECT_EQ(mic::permission(), "denied");
  EXPECT_FALSE(mic::request_mic());
  EXPECT_EQ(mic::permission(), "denied");
}

TEST(MicPermission, UndecidedAsksOnceAndRemembers) {
  struct Case {
    const char* prompt;
    bool answer;
    const char* after;
  } cases[] = {
      {"allow", true, "granted"},
      {"deny", false, "denied"},
      {"", false, "unknown"},  // the prompt went away unanswered
  };
  for (const auto& c : cases) {
    mic::testing::forget();
    ScopedEnv unknown("TAVELO_TEST_MIC_PERMISSION", "unknown");
    ScopedEnv prompt("TAVELO_TEST_MIC_PROMPT", c.prompt);
    EXPECT_EQ(mic::permission(), "unknown") << c.prompt;
    EXPECT_EQ(mic::request_mic(), c.answer) << c.prompt;
    EXPECT_EQ(mic::permission(), c.after) << c.prompt;
    // A second request after a decision answers at once, without a prompt.
    ScopedEnv flipped("TAVELO_TEST_MIC_PROMPT", c.answer ? "deny" : "allow");
    // The prompt would now give the opposite answer, so an unchanged result shows it was not
    // consulted. The unanswered case is left out because no decision was stored.
    if (std::string(c.after) != "unknown") {
      EXPECT_EQ(mic::request_mic(), c.answer) << c.prompt;
    }
  }
  mic::testing::forget();
}

}  // namespace
