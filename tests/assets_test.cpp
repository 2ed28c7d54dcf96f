#include <gtest/gtest.h>

#include "assets.hpp"

TEST(Assets, ShellServedForRoot) {
  auto t = tavelo::embedded_assets();
  auto a = t.serve("/");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->path, "/index.html");
}
