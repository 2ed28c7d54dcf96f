// The application's hooks and built-in context on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets.hpp"
#include "audio.hpp"
#include "context.hpp"
#include "fw/headless.hpp"
#include "lib.hpp"

namespace {

using fw::headless::Harness;

// The application's real context and run-event hook, so these tests exercise its own settings
// instead of the harness defaults. The configure function is passed separately to each Harness.
fw::headless::Options tavelo_options() {
  fw::headless::Options o;
  o.context = tavelo::build_context(tavelo::embedded_assets());
  o.on_run_event = tavelo::on_run_event;
  return o;
}

TEST(Lifecycle, ClosingMainOnlyHidesItAndAReopenBringsItBack) {
  Harness h(tavelo::configure, tavelo_options());
  ASSERT_FALSE(h.start_error()) << *h.start_error();
  ASSERT_TRUE(h.window("main"));
  EXPECT_TRUE(h.window("main")->visible);

  // This is a request, which the application may turn down: the window must still exist
  // afterwards, only invisible.
  h.request_close("main");
  ASSERT_TRUE(h.window("main")) << "main must survive a close request";
  EXPECT_FALSE(h.window("main")->visible);

  // Reopening must show the same window, focus it and leave it not minimized.
  h.reopen();
  EXPECT_TRUE(h.window("main")->visible);
  EXPECT_TRUE(h.window("main")->focused);
  EXPECT_FALSE(h.window("main")->minimized);
}

TEST(Lifecycle, OtherWindowsCloseForReal) {
  Harness h(tavelo::configure, tavelo_options());
  fw::WindowConfig quick;
  quick.label = "quick";
  quick.url = "index.html#/quick";
  ASSERT_TRUE(h.app().create_window(quick));
  // The same request that only hides "main" must remove this window, and "main" must stay as it
  // was.
  h.request_close("quick");
  EXPECT_FALSE(h.window("quick"));
  EXPECT_TRUE(h.window("main")->visible);
}

TEST(Lifecycle, RecorderStateExistsBeforeSetupAndIsEmpty) {
  bool seen_in_setup = false;
  Harness h(
      [&](fw::Builder& b) {
        // configure runs first, so the setup hook added after it can ask for the state that the
        // application registers. The flag records whether it was there at that moment, since
        // checking after the start would not show the order.
        tavelo::configure(b);
        b.setup([&](fw::AppHandle& app) -> std::optional<std::string> {
          seen_in_setup = app.state<tavelo::RecorderState>() != nullptr;
          return std::nullopt;
        });
      },
      tavelo_options());
  EXPECT_TRUE(seen_in_setup);
  auto* rec = h.app().state<tavelo::RecorderState>();
  ASSERT_NE(rec, nullptr);
  // The recorder's mutex is held while its field is read.
  std::lock_guard lock(rec->mu);
  EXPECT_FALSE(rec->active);
}

TEST(Lifecycle, PluginsInOrderWithTheUpdaterSettings) {
  Harness h(tavelo::configure, tavelo_options());
  auto* ws = h.app().plugin<fw::plugins::WindowState>();
  ASSERT_NE(ws, nullptr);
  // "quick" is the only label on the window-state plugin's deny list.
  EXPECT_EQ(ws->deny(), std::vector<std::string>{"quick"});
  EXPECT_NE(h.app().plugin<fw::plugins::GlobalShortcut>(), nullptr);
  EXPECT_NE(h.app().plugin<fw::plugins::Notification>(), nullptr);
  EXPECT_NE(h.app().plugin<fw::plugins::Process>(), nullptr);
  auto* up = h.app().plugin<fw::plugins::Updater>();
  ASSERT_NE(up, nullptr);
  ASSERT_EQ(up->endpoints().size(), 1u);
  EXPECT_TRUE(up->endpoints()[0].starts_with("https://"));
  EXPECT_TRUE(up->endpoints()[0].ends_with("/tavelo/updates/latest.json"));
  EXPECT_EQ(up->pubkey().size(), 152u);
}

TEST(Context, TheUpdateManifestCanBePointedAtThisMachineOnly) {
  // Builds a new context at each call, so a change of the environment variable shows up in the
  // next result.
  auto endpoint = [] {
    return tavelo::build_context(tavelo::embedded_assets()).config.plugins["updater"]["endpoints"][0];
  };
  const std::string real = endpoint();
  // The last entry only looks local: in a URL the text before '@' is user information, so the real
  // host is the one after it. A check of the prefix alone would accept it.
  for (const char* other : {"https://elsewhere.example/latest.json", "http://10.0.0.1:80/latest.json",
                            "http://127.0.0.1:99@elsewhere.example/"}) {
    ::setenv("TAVELO_UPDATER_URL", other, 1);
    EXPECT_EQ(endpoint(), real) << other;
  }
  ::setenv("TAVELO_UPDATER_URL", "http://127.0.0.1:4321/tavelo/updates/latest.json", 1);
  // The variable is removed afterwards because the environment belongs to the whole process, and
  // BuiltInConfiguration expects the built-in endpoint.
  EXPECT_EQ(endpoint(), "http://127.0.0.1:4321/tavelo/updates/latest.json");
  ::unsetenv("TAVELO_UPDATER_URL");
}

TEST(Lifecycle, UnknownCommandsAreRefusedByName) {
  Harness h(tavelo::configure, tavelo_options());
  // A different case, an unknown name and a trailing space: names are neither folded nor trimmed
  // before the lookup.
  for (const char* name : {"Notify", "account_log", "db_write "}) {
    auto r = h.invoke("main", name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, std::string("Command ") + name + " not found");
  }
}

TEST(Lifecycle, ProcessRestartEndsTheLoopAndAsksForARestart) {
  // Exit is never granted to the pages; restart is.
  Harness h(tavelo::configure, tavelo_options());
  auto r = h.invoke("main", "plugin:process|exit");
  EXPECT_EQ(r.error, "Command plugin:process|exit not allowed by ACL");
  // The refused exit must leave the loop without an exit code.
  EXPECT_FALSE(h.exit_code());

  // A fresh harness keeps the restart apart from the refused exit above.
  Harness g(tavelo::configure, tavelo_options());
  ASSERT_TRUE(g.invoke("main", "plugin:process|restart").ok);
  // The restart is only asked for by the call; pumping lets it take effect before the checks.
  g.pump();
  EXPECT_TRUE(g.restart_requested());
  EXPECT_EQ(g.exit_code(), 0);
}

TEST(Context, BuiltInConfiguration) {
  fw::Context c = tavelo::build_context(tavelo::embedded_assets());
  EXPECT_EQ(c.config.product_name, "Tavelo");
  EXPECT_EQ(c.config.version, "1.0.2");
  EXPECT_EQ(c.config.identifier, "com.oskerra.tavelo");
  ASSERT_EQ(c.config.windows.size(), 1u);
  const auto& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tavelo");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1320, 840));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(1120, 680));
  EXPECT_TRUE(w.hidden_title);
  EXPECT_EQ(w.title_bar, fw::TitleBarStyle::Overlay);
  EXPECT_TRUE(w.page_window_buttons);
  EXPECT_TRUE(w.create_at_start && w.visible && w.resizable && w.decorations);
  EXPECT_FALSE(w.center || w.always_on_top || w.zoom_hotkeys);
  EXPECT_FALSE(c.config.csp);
  EXPECT_EQ(c.config.plugins.size(), 1u);
  // Compares the whole array, so an additional endpoint would fail the test as well.
  EXPECT_EQ(c.config.plugins["updater"]["endpoints"],
            fw::json::array({"https://api.oskerra.com/tavelo/updates/latest.json"}));
  EXPECT_EQ(c.package.name, "Tavelo");
  EXPECT_EQ(c.package.version, "1.0.2");
  EXPECT_EQ(c.package.description, "Tavelo: Japanese conversation and practice for macOS");
  EXPECT_EQ(c.package.package_name, "tavelo");
  EXPECT_FALSE(c.app_icon);
  EXPECT_TRUE(c.authority);
}

TEST(Context, PublicKeyIsATwoLineMinisignRecord) {
  fw::Context c = tavelo::build_context(tavelo::embedded_assets());
  std::string key = c.config.plugins["updater"]["pubkey"];
  // The comment line is 39 characters, 16 hex digits and a newline, 56 in all. The key line is 42
  // bytes (2 + 8 + 32) as 56 base64 characters and a newline, 57 in all. The total of 113 bytes
  // encodes to 38 groups of 4, which is 152.
  ASSERT_EQ(key.size(), 152u);
  // Decode the base64 by hand: the record is a comment line and a key line.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, acc = 0;
  for (char ch : key) {
    if (ch == '=') break;
    auto pos = kAlphabet.find(ch);
    ASSERT_NE(pos, std::string::npos);
    // Each character adds 6 bits, and a byte is taken off once 8 are waiting. For "dW", 29 and 22
    // give 1878 with 12 bits; shifting right by 4 leaves 117, the letter u.
    acc = (acc << 6) | static_cast<int>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  EXPECT_TRUE(out.starts_with("untrusted comment: minisign public key ")) << out;
  auto nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string second = out.substr(nl + 1);
  // The bytes of "Ed" start with the bit groups 17 and 22, which base64 writes as R and W. The
  // third character already depends on the key id.
  EXPECT_TRUE(second.starts_with("RW")) << second;  // "Ed" signature algorithm
  EXPECT_EQ(second.back(), '\n');
}

TEST(Context, WindowIconIs32By32Rgba) {
  fw::Icon icon = tavelo::window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 * 32 pixels of 4 bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows follow one another, 4 bytes per pixel: px(16, 3) starts at (3 * 32 + 16) * 4 = 448. Index
  // 0 is red, 2 is blue and 3 is alpha.
  auto px = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(px(0, 0)[3], 0);     // transparent corner
  EXPECT_EQ(px(16, 3)[3], 255);  // opaque inside
  // Counts pixels with strong blue and weak red; white also has strong blue, but its red rules it
  // out.
  int blue = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (px(x, y)[2] > 200 && px(x, y)[0] < 120) ++blue;
  EXPECT_GT(blue, 20) << "the wave is drawn";
}

}  // namespace
