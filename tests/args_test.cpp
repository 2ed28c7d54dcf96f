/*
 * Checks how command arguments are read out of a JSON payload. A Payload couples a command name
 * with a pointer to the JSON; required and optional look up one key and hand its value to a
 * converter such as to_u32. The outcome is either the converted value or an error text naming the
 * key and the command.
 */
#include <gtest/gtest.h>

#include "args.hpp"

using nlohmann::json;
using namespace tavelo::args;

TEST(Args, UnsignedThirtyTwo) {
  struct Case {
    const char* payload;
    std::optional<std::uint32_t> value;
  };
  // Both ends of the range pass, 0 and 4294967295, while 4294967296 is one too many. A fraction, a
  // string and null are refused as well, so nothing is rounded or coerced.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"n":0})", 0u},
           {R"({"n":4294967295})", 4294967295u},
           {R"({"n":-1})", std::nullopt},
           {R"({"n":2.5})", std::nullopt},
           {R"({"n":4294967296})", std::nullopt},
           {R"({"n":"3"})", std::nullopt},
           {R"({"n":null})", std::nullopt},
       }) {
    json p = json::parse(c.payload);
    auto r = Payload("set_due_count", &p).required("n", to_u32);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.payload;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.payload;
      EXPECT_TRUE(r.error().starts_with("invalid args `n` for command `set_due_count`: "))
          << r.error();
    }
  }
}

TEST(Args, SignedValuesBuiltInCodeReadLikeParsedOnes) {
  // nlohmann keeps a C++ int as a signed number, whereas parsing the text 5 gives an unsigned one.
  // The converter has to take both kinds and still refuse -5.
  json p = {{"n", 5}, {"m", -5}};
  EXPECT_EQ(*Payload("set_due_count", &p).required("n", to_u32), 5u);
  EXPECT_FALSE(Payload("set_due_count", &p).required("m", to_u32).ok());
}

TEST(Args, MissingKeysAndRawPayloads) {
  json p = json::object({{"other", 1}});
  auto missing = Payload("set_due_count", &p).required("n", to_u32);
  EXPECT_EQ(missing.error(), "command set_due_count missing required key n");

  // A raw-bytes payload has no keys at all.
  auto raw = Payload("set_due_count", nullptr).required("n", to_u32);
  EXPECT_EQ(raw.error(), "command set_due_count missing required key n");
}

TEST(Args, OptionalAbsentAndNullAreNone) {
  json p = json::parse(R"({"path":null,"t":0.5})");
  Payload args("open_main", &p);
  auto path = args.optional("path", to_string);
  ASSERT_TRUE(path.ok());
  EXPECT_FALSE(path->has_value());
  auto absent = args.optional("maxTokens", to_u32);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  auto t = args.optional("t", to_f32);
  ASSERT_TRUE(t.ok());
  // The outer layer tells whether reading worked, the inner one whether a value was present, hence
  // two dereferences.
  EXPECT_FLOAT_EQ(**t, 0.5f);
  auto wrong = args.optional("t", to_string);
  EXPECT_FALSE(wrong.ok());
}

TEST(Args, SignedSixtyFour) {
  json ok = json::parse(R"({"since":-5})");
  EXPECT_EQ(*Payload("usage_local", &ok).required("since", to_i64), -5);
  // This is 2^64 - 1, which a bare cast to int64 would turn into -1.
  json big = json::parse(R"({"since":18446744073709551615})");
  EXPECT_FALSE(Payload("usage_local", &big).required("since", to_i64).ok());
  json frac = json::parse(R"({"since":1.5})");
  EXPECT_FALSE(Payload("usage_local", &frac).required("since", to_i64).ok());
}
