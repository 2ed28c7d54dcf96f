/*
 * Pins the answers of decide, which takes a command key, a window label and a flag for a local
 * page. It returns nullopt to let the call pass, or the exact refusal text. Keys under "plugin:"
 * depend on the allowed list and the window, while application commands depend on the page being
 * local.
 */
#include <gtest/gtest.h>

#include "acl.hpp"

using tavelo::acl::decide;

TEST(Acl, EveryAllowedKeyPassesFromBothWindows) {
  // The fixed count makes a change to the list show up here, and stops the loop below from passing
  // on an empty list.
  ASSERT_EQ(tavelo::acl::allowed_keys().size(), 102u);
  for (auto key : tavelo::acl::allowed_keys()) {
    EXPECT_EQ(decide(key, "main", true), std::nullopt) << key;
    EXPECT_EQ(decide(key, "quick", true), std::nullopt) << key;
  }
}

TEST(Acl, RefusedKeys) {
  // Near misses count too: "Start_dragging" and "WINDOW" differ in case, and a bare "plugin:" must
  // not pass as an application command.
  for (const char* key : {"plugin:window|close", "plugin:window|set_size", "plugin:window|minimize",
                          "plugin:window|maximize", "plugin:window|set_position",
                          "plugin:window|set_title", "plugin:notification|notify",
                          "plugin:process|exit", "plugin:global-shortcut|register",
                          "plugin:window-state|save_window_state",
                          "plugin:window|Start_dragging", "plugin:WINDOW|show", "plugin:"}) {
    for (const char* w : {"main", "quick"})
      EXPECT_EQ(decide(key, w, true), "Command " + std::string(key) + " not allowed by ACL") << key;
  }
}

TEST(Acl, OtherWindowsAndOrigins) {
  EXPECT_EQ(decide("plugin:window|show", "settings", true),
            "Command plugin:window|show not allowed by ACL");
  // Window labels are compared with case, so "Main" is not "main".
  EXPECT_EQ(decide("plugin:window|show", "Main", true),
            "Command plugin:window|show not allowed by ACL");
  // Application commands pass from local pages of any window...
  EXPECT_EQ(decide("notify", "settings", true), std::nullopt);
  EXPECT_EQ(decide("hide_quick", "quick", true), std::nullopt);
  // ...and nothing passes from a remote page.
  EXPECT_EQ(decide("notify", "main", false), "Command notify not allowed by ACL");
  EXPECT_EQ(decide("plugin:window|show", "main", false),
            "Command plugin:window|show not allowed by ACL");
}
