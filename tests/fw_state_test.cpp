// Managed state and the app folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fw/headless.hpp"

namespace {

// alive counts the objects that exist right now, including a moved-from one until its destructor
// runs. manage(Counted{1}) raises it for the temporary and again for a move, and it is back at 1
// once only the registry's value is left. Declaring the move constructor also removes the implicit
// copy, so no copy can slip in uncounted.
struct Counted {
  static inline int alive = 0;
  int value = 0;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(Counted&& o) noexcept : value(o.value) { ++alive; }
  ~Counted() { --alive; }
};

struct Other {
  int value = 0;
};

TEST(State, FirstValueKeptLaterDropped) {
  {
    // The inner scope destroys the registry before the last count, which shows that the held value
    // goes with it.
    fw::StateRegistry r;
    EXPECT_EQ(r.get<Counted>(), nullptr);
    EXPECT_TRUE(r.manage(Counted{1}));
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_FALSE(r.manage(Counted{2}));
    EXPECT_EQ(Counted::alive, 1);  // the dropped value is gone already
    EXPECT_EQ(r.get<Counted>()->value, 1);
    EXPECT_TRUE(r.manage(Other{5}));  // another type is independent
    EXPECT_EQ(r.get<Other>()->value, 5);
    // Lookup goes by the exact type: a pointer to a managed type is a type of its own and finds
    // nothing.
    EXPECT_EQ(r.get<const Counted*>(), nullptr);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(State, SetupRegistrationsAndLookupsByType) {
  // The mutex makes this type neither copyable nor movable, so it has to be built in place with
  // emplace.
  struct NoMove {
    std::mutex mu;
    int n = 4;
  };
  // Declared before the harness because the setup callback writes to it by reference.
  Counted* seen = nullptr;
  fw::headless::Harness h([&](fw::Builder& b) {
    b.emplace<NoMove>();
    b.setup([&](fw::AppHandle& app) -> std::optional<std::string> {
      EXPECT_TRUE(app.manage(Counted{1}));
      EXPECT_FALSE(app.manage(Counted{2}));
      // The builder's registration is already in force when setup runs, so this one is turned
      // down.
      EXPECT_FALSE(app.emplace<NoMove>());
      seen = app.state<Counted>();
      return std::nullopt;
    });
  });
  ASSERT_FALSE(h.start_error());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen, h.app().state<Counted>());  // stable address
  EXPECT_EQ(seen->value, 1);
  EXPECT_EQ(h.app().state<NoMove>()->n, 4);
  EXPECT_EQ(h.app().state<Other>(), nullptr);
}

TEST(StateDeathTest, RegisteringATypeTwiceOnTheBuilderIsFatal) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fw::Builder b;
        b.manage(Other{1});
        b.manage(Other{2});
      },
      "already managed");
}

TEST(Setup, AFailedSetupStopsStartUpWithItsText) {
  fw::headless::Harness h([](fw::Builder& b) {
    b.setup([](fw::AppHandle&) -> std::optional<std::string> { return "無法開啟資料庫：unable to open"; });
  });
  ASSERT_TRUE(h.start_error());
  EXPECT_EQ(*h.start_error(), "無法開啟資料庫：unable to open");
  EXPECT_TRUE(h.window("main"));  // the window was on screen before the setup ran
}

// Puts one environment variable back when the scope ends, also after a failed ASSERT. An empty
// old_ means the variable was not set, which differs from being set to an empty string. The name
// is kept as a bare pointer, so it must outlive the guard; the literals used here do.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void set(const char* v) { v ? setenv(name_, v, 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDirs, XdgFirstThenHome) {
  EnvGuard home("HOME"), config("XDG_CONFIG_HOME"), data("XDG_DATA_HOME"), cache("XDG_CACHE_HOME");
  home.set("/home/learner");
  config.set("/xdg/config");
  // A relative XDG path does not count, so the data folder falls back to the one under HOME, just
  // as the cache does with its variable unset.
  data.set("relative/ignored");
  cache.set(nullptr);
  EXPECT_EQ(fw::resolve_app_dir(fw::AppDir::Config, "com.oskerra.tavelo").value(), "/xdg/config/com.oskerra.tavelo");
  EXPECT_EQ(fw::resolve_app_dir(fw::AppDir::Data, "com.oskerra.tavelo").value(),
            "/home/learner/.local/share/com.oskerra.tavelo");
  EXPECT_EQ(fw::resolve_app_dir(fw::AppDir::Cache, "com.oskerra.tavelo").value(),
            "/home/learner/.cache/com.oskerra.tavelo");
  home.set(nullptr);
  auto none = fw::resolve_app_dir(fw::AppDir::Cache, "com.oskerra.tavelo");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("unknown path")) << none.error();
  // XDG_CONFIG_HOME is still set here, so it is the identifier that is refused, not a missing base
  // folder.
  EXPECT_FALSE(fw::resolve_app_dir(fw::AppDir::Config, "../escape"));
}

TEST(AppDirs, WritersCreatePrivateFolders) {
  fw::headless::Harness h([](fw::Builder&) {});
  auto dir = h.app().app_data_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->filename(), "com.example.fwtest");
  auto nested = *dir / "backups";
  ASSERT_TRUE(fw::ensure_private_dir(nested)) << nested;
  struct stat st {};
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: full access for the
  // owner, none for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fw::ensure_private_dir(nested));  // already there: fine

  // A regular file now stands where a parent folder would be needed, so the call below must fail
  // and name the path.
  std::ofstream(*dir / "plain") << "x";
  auto blocked = fw::ensure_private_dir(*dir / "plain" / "sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("plain"), std::string::npos) << blocked.error();
}

TEST(Loopback, OnlyThisMachineMayStandIn) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/tavelo/updates/latest.json", true},
      {"http://[::1]:9/", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:70000", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://127.0.0.1:80?x", false},
      {"http://127.0.0.1.evil.example:80/", false},
      {"https://127.0.0.1:443/", false},
      {"http://localhost:8080/", false},
      {"http://10.0.0.1:80/", false},
      {"HTTP://127.0.0.1:80/", false},
      {"", false},
  };
  EnvGuard env("FW_TEST_SERVICE_URL");
  for (const auto& c : cases) {
    EXPECT_EQ(fw::is_loopback_url(c.value), c.accepted) << c.value;
    env.set(c.value);
    // A refused value is not reported: the override quietly yields the default address instead.
    EXPECT_EQ(fw::loopback_override("FW_TEST_SERVICE_URL", "https://api.example/"),
              c.accepted ? c.value : "https://api.example/")
        << c.value;
  }
  env.set(nullptr);
  EXPECT_EQ(fw::loopback_override("FW_TEST_SERVICE_URL", "https://api.example/"), "https://api.example/");
}

}  // namespace
