// Calls from pages, through the headless backend: payloads, answers, errors,
// answers from workers, access control and events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fw/headless.hpp"

namespace {

using fw::json;
using fw::headless::Harness;

fw::WindowConfig win(const char* label) {
  fw::WindowConfig c;
  c.label = label;
  return c;
}

// A few test commands around the framework, as an application would add them.
void test_commands(fw::Builder& b, std::atomic<int>* runs = nullptr) {
  // Returning true means the handler has taken the call, even if no answer was given yet.
  // Returning false leaves the command unknown, which the page sees as "Command ... not found".
  b.invoke_handler([runs](fw::Invoke& call) {
    // Counted before the command is looked at, so a call that reaches the handler is counted
    // whatever its name. RefusedCallsNeverRun depends on this.
    if (runs) ++*runs;
    if (call.command == "echo") {
      // Sends back what the handler was given, so a test can compare it with what the page sent. A
      // raw body is shown only as the string "raw".
      call.responder.resolve({{"args", call.body.raw ? json("raw") : call.body.value},
                              {"headers", call.headers},
                              {"window", call.window}});
      return true;
    }
    if (call.command == "bytes_back") {
      std::string out = call.body.raw ? call.body.bytes : std::string("not raw");
      // Reversing makes the answer differ from the input, so a test can tell that the handler
      // really processed the bytes and did not just get them echoed.
      std::reverse(out.begin(), out.end());
      call.responder.resolve_bytes(out);
      return true;
    }
    if (call.command == "fail") {
      call.responder.reject("資料庫錯誤：disk I/O error");
      return true;
    }
    if (call.command == "throws") throw std::runtime_error("boom");
    if (call.command == "forgets") return true;  // takes the call and never answers
    if (call.command == "later") {
      auto main = std::this_thread::get_id();
      // The responder is moved into the task because the answer is given after the handler has
      // returned. The main thread's id is captured by value, so the task can report whether it
      // runs on another thread.
      call.app.spawn([r = std::move(call.responder), main]() mutable {
        r.resolve({{"worker", std::this_thread::get_id() != main}});
      });
      return true;
    }
    if (call.command == "later_bytes") {
      // 1 << 20 is 1048576 bytes, enough to show that a large binary answer from a worker arrives
      // whole.
      call.app.spawn([r = std::move(call.responder)]() mutable { r.resolve_bytes(std::string(1 << 20, 'x')); });
      return true;
    }
    if (call.command == "emit_from_worker") {
      // The task gets its own copy of the handle, since `call` is only a reference to the
      // handler's argument and the task may run after the handler returns.
      auto app = call.app;
      call.app.spawn([app, r = std::move(call.responder)]() mutable {
        // The values are 0, 0.25, 0.5, 0.75 and 1, all exact in binary, so the listener test can
        // compare them with plain equality. They are emitted before the call is resolved.
        for (int i = 0; i < 5; ++i) app.emit("mic-level", i / 4.0);
        r.resolve(nullptr);
      });
      return true;
    }
    return false;
  });
}

TEST(Ipc, CallBodiesAreReadNoDeeperThanTheLimit) {
  // `open` depth times, then `close` depth times.
  auto nested = [](int depth, const std::string& open = "[", const std::string& close = "]") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  const std::string too_deep = "invalid request body: nested deeper than 512 levels";
  // The cases sit on both sides of the limit: kMaxBodyDepth levels are read and one more is
  // refused. The 600 nested objects are well-formed JSON, so depth alone refuses them, while
  // 100000 brackets inside a string add no depth.
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"", ""},
      {"{\"a\":1}", ""},
      {nested(fw::kMaxBodyDepth), ""},
      {nested(fw::kMaxBodyDepth + 1), too_deep},
      {"{\"v\":" + nested(100000) + "}", too_deep},
      {nested(600, "{\"a\":", "") + "1" + std::string(600, '}'), too_deep},
      // Brackets inside strings are text, an escaped quote does not end one.
      {"\"" + std::string(100000, '[') + "\"", ""},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", ""},
      {"{\"a\":", "invalid request body: not JSON"},
      {"NaN", "invalid request body: not JSON"},
  };
  for (const auto& c : cases) {
    auto r = fw::parse_call_body(c.text);
    // A successful read is mapped to an empty string, so one comparison covers both outcomes and a
    // wrong refusal prints its message.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.text.substr(0, 40);
  }
  // An empty body counts as a call without arguments and reads as null, not as a syntax error.
  EXPECT_TRUE(fw::parse_call_body("")->is_null());
}

TEST(Ipc, JsonArgumentsHeadersAndWindow) {
  Harness h([](fw::Builder& b) { test_commands(b); });
  ASSERT_FALSE(h.start_error());
  // The header value is percent-encoded and must reach the handler still encoded; only the
  // header's name is changed on the way.
  auto r = h.invoke("main", "echo", {{"n", 3}, {"s", "日本語"}}, {{"X-Stt-Context", "%E4%BD%A0"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["args"], (json{{"n", 3}, {"s", "日本語"}}));
  EXPECT_EQ(r.value["headers"]["x-stt-context"], "%E4%BD%A0");  // names arrive in lower case
  EXPECT_EQ(r.value["window"], "main");
}

TEST(Ipc, RawBytesInAndOut) {
  Harness h([](fw::Builder& b) { test_commands(b); });
  // The length is passed explicitly because the literal holds zero bytes: 4 + 4 + 4 = 12. Without
  // it the string would end after "RIFF", and the test would no longer show that zeros survive the
  // trip.
  std::string wav("RIFF\0\0\0\0WAVE", 12);
  auto r = h.invoke_bytes("main", "bytes_back", wav);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.is_bytes);
  EXPECT_EQ(r.bytes, std::string(wav.rbegin(), wav.rend()));
}

TEST(Ipc, ErrorsReachThePageAsOneString) {
  Harness h([](fw::Builder& b) { test_commands(b); });
  // Command names are matched exactly: a capital letter or a trailing space makes a name unknown,
  // and the message repeats it unchanged, hence the two spaces after "echo". A handler that throws
  // or never answers still produces an error, so the page is not left waiting.
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"fail", "資料庫錯誤：disk I/O error"},
      {"Notify", "Command Notify not found"},
      {"echo ", "Command echo  not found"},
      {"throws", "command throws failed: boom"},
      {"forgets", "Command forgets did not answer"},
      {"", "invalid request: no command"},
  };
  for (const auto& c : cases) {
    auto r = h.invoke("main", c.command);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error, c.error) << c.command;
  }
}

TEST(Ipc, AnswersFromWorkersComeBackThroughTheMainQueue) {
  Harness h([](fw::Builder& b) { test_commands(b); });
  // The handler returns before the answer exists, so invoke must wait until the worker's reply has
  // come through.
  auto r = h.invoke("main", "later");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, (json{{"worker", true}}));
  auto big = h.invoke("main", "later_bytes");
  ASSERT_TRUE(big.ok) << big.error;
  EXPECT_EQ(big.bytes.size(), 1u << 20);
}

TEST(Ipc, ResponderAnswersOnceAndRejectsWhenDropped) {
  Harness h([](fw::Builder& b) {
    // Both calls are made on the same responder; the page must see the first one, as a success.
    b.invoke_handler([](fw::Invoke& call) {
      call.responder.resolve("first");
      call.responder.reject("second");  // ignored
      return true;
    });
  });
  auto r = h.invoke("main", "anything");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "first");
}

TEST(Ipc, RefusedCallsNeverRun) {
  std::atomic<int> runs{0};
  Harness h([&](fw::Builder& b) { test_commands(b, &runs); });
  // Two extra windows with different rights: "quick" may start dragging as "main" may, while
  // "other" may not.
  ASSERT_TRUE(h.app().create_window(win("other")));
  ASSERT_TRUE(h.app().create_window(win("quick")));
  struct Case {
    const char* window;
    const char* command;
    // False makes the call come from a page that is not local, which is refused even in a window
    // that has the right.
    bool local;
    bool allowed;
  } cases[] = {
      {"main", "plugin:window|start_dragging", true, true},
      {"quick", "plugin:window|start_dragging", true, true},
      {"main", "plugin:window|close", true, false},
      {"main", "plugin:window|set_size", true, false},
      {"main", "plugin:notification|notify", true, false},
      {"main", "plugin:process|exit", true, false},
      {"main", "plugin:Window|start_dragging", true, false},
      {"other", "plugin:window|start_dragging", true, false},
      {"main", "plugin:window|start_dragging", false, false},
      {"main", "plugin:", true, false},
      {"main", "plugin:nobar", true, false},
  };
  for (const auto& c : cases) {
    auto r = h.invoke(c.window, c.command, json::object(), {}, c.local);
    EXPECT_EQ(r.ok, c.allowed) << c.window << " " << c.command << " " << r.error;
    if (!c.allowed) {
      // The refusal repeats the command as it was sent, even when it is malformed, such as
      // "plugin:" with nothing after it.
      EXPECT_EQ(r.error, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // The table also holds a refused start_dragging from a remote page in "main". A count of exactly
  // 1 shows that the refusal came before the command had any effect.
  EXPECT_EQ(h.window("main")->drags, 1);
  EXPECT_EQ(h.window("quick")->drags, 1);

  // Application commands: accepted from local pages of any window, refused elsewhere.
  EXPECT_TRUE(h.invoke("other", "echo").ok);
  // Read after the local echo, which did run, so the comparison below covers the remote call
  // alone.
  int before = runs;
  auto remote = h.invoke("main", "echo", json::object(), {}, false);
  EXPECT_EQ(remote.error, "Command echo not allowed by ACL");
  EXPECT_EQ(runs, before);
}

TEST(Ipc, MalformedFrameworkArgumentsGetAnError) {
  Harness h([](fw::Builder&) {});
  // In order: no event name, a name with characters that are not accepted, a negative handler, no
  // event id, no event to emit, a zoom that is not a number, and a zoom of zero.
  const std::pair<const char*, json> cases[] = {
      {"plugin:event|listen", json::object()},
      {"plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", "ok"}, {"handler", -1}}},
      {"plugin:event|unlisten", {{"event", "ok"}}},
      {"plugin:event|emit", {{"payload", 1}}},
      {"plugin:webview|set_webview_zoom", {{"value", "big"}}},
      {"plugin:webview|set_webview_zoom", {{"value", 0}}},
  };
  for (const auto& [command, args] : cases) {
    auto r = h.invoke("main", command, args);
    EXPECT_FALSE(r.ok) << command << " " << args;
    // Only the start of the message is fixed; the detail after the command name may change without
    // breaking the test.
    EXPECT_TRUE(r.error.starts_with(std::string("invalid args for command ") + command)) << r.error;
  }
  // Raw bytes carry no named arguments, so a command that needs them must fail.
  auto raw = h.invoke_bytes("main", "plugin:event|listen", "xx");
  EXPECT_FALSE(raw.ok);
}

TEST(Ipc, WindowAndWebviewCommandsActOnTheCaller) {
  Harness h([](fw::Builder&) {});
  // No target window is named in the arguments: the command acts on the window that made the call.
  auto z = h.invoke("main", "plugin:webview|set_webview_zoom", {{"value", 1.3}});
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_DOUBLE_EQ(h.window("main")->zoom, 1.3);
  ASSERT_TRUE(h.invoke("main", "plugin:window|internal_toggle_maximize").ok);
  EXPECT_TRUE(h.window("main")->maximized);
  EXPECT_EQ(h.invoke("main", "plugin:window|is_visible").value, true);
  // No options are given to this harness, so this is the version of its default context, not the
  // application's own.
  EXPECT_EQ(h.invoke("main", "plugin:app|version").value, "0.0.1");
}

TEST(Events, ListenersGetEventsFromAnyThreadInOrder) {
  Harness h([](fw::Builder& b) { test_commands(b); });
  ASSERT_TRUE(h.app().create_window(win("quick")));
  // The page picks the handler number, and the same number is passed later as eventId to remove
  // this listener.
  ASSERT_TRUE(h.invoke("main", "plugin:event|listen", {{"event", "mic-level"}, {"handler", 7}}).ok);
  ASSERT_TRUE(h.invoke("main", "emit_from_worker").ok);
  // Events from a worker are queued; pumping runs the main queue so that they are delivered before
  // the checks.
  h.pump();
  auto got = h.received("main");
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].payload, i / 4.0);
  EXPECT_TRUE(h.received("quick").empty());  // no listener there
  EXPECT_EQ(h.emitted().size(), 5u);

  ASSERT_TRUE(h.invoke("main", "plugin:event|unlisten", {{"event", "mic-level"}, {"eventId", 7}}).ok);
  // Drops the five events recorded earlier, so the final check sees only what arrives after
  // unlisten.
  h.clear_events();
  h.app().emit("mic-level", 1.0);
  h.pump();
  EXPECT_TRUE(h.received("main").empty());
}

TEST(Events, EmitToReachesOneWindowAndPageEmitsReachAll) {
  Harness h([](fw::Builder&) {});
  ASSERT_TRUE(h.app().create_window(win("quick")));
  // Both windows listen to both events, so a window that gets nothing was left out by the
  // addressing and not for lack of a listener.
  for (const char* w : {"main", "quick"}) {
    ASSERT_TRUE(h.invoke(w, "plugin:event|listen", {{"event", "open-path"}, {"handler", 1}}).ok);
    ASSERT_TRUE(h.invoke(w, "plugin:event|listen", {{"event", "lexicon-changed"}, {"handler", 2}}).ok);
  }
  h.app().emit_to("main", "open-path", "/talk");
  h.pump();
  ASSERT_EQ(h.received("main").size(), 1u);
  EXPECT_EQ(h.received("main")[0].payload, "/talk");
  EXPECT_TRUE(h.received("quick").empty());

  // No payload is sent, so listeners get null. The sending window receives its own event too.
  ASSERT_TRUE(h.invoke("quick", "plugin:event|emit", {{"event", "lexicon-changed"}}).ok);
  h.pump();
  EXPECT_EQ(h.received("main").back().event, "lexicon-changed");
  EXPECT_EQ(h.received("quick").back().event, "lexicon-changed");
  EXPECT_TRUE(h.received("quick").back().payload.is_null());
}

TEST(Events, ClosingAWindowDropsItsListeners) {
  Harness h([](fw::Builder&) {});
  ASSERT_TRUE(h.app().create_window(win("quick")));
  ASSERT_TRUE(h.invoke("quick", "plugin:event|listen", {{"event", "x"}, {"handler", 1}}).ok);
  h.request_close("quick");
  EXPECT_FALSE(h.window("quick"));
  // The new window reuses the label on purpose: if listeners outlived the close, the old one would
  // now receive the event.
  ASSERT_TRUE(h.app().create_window(win("quick")));
  h.app().emit("x", 1);
  h.pump();
  EXPECT_TRUE(h.received("quick").empty());
}

TEST(Runtime, ALongTaskDoesNotHoldUpTheOthers) {
  // More blocked tasks than cores: each waits until all have started, which
  // only happens if the pool does not make any of them queue behind the rest.
  Harness h([](fw::Builder&) {});
  // hardware_concurrency may return 0 when the count is unknown, so at least 2 is assumed. With 8
  // cores this gives 11 tasks, with 1 core 5.
  const int n = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 3;
  std::atomic<int> started{0}, finished{0};
  for (int i = 0; i < n; ++i) {
    h.app().spawn([&] {
      ++started;
      // The deadline bounds the wait, so a pool that queues tasks cannot leave them spinning for
      // good.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (started < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++finished;
    });
  }
  // The tasks hold references to the counters above, so the test waits for them to finish and not
  // merely to start.
  ASSERT_TRUE(h.pump_until([&] { return finished == n; }));
  EXPECT_EQ(started, n);
}

TEST(Runtime, ExceptionsInTasksAreContained) {
  Harness h([](fw::Builder&) {});
  std::atomic<bool> after{false};
  // An exception that escaped a thread's function would end the whole process; the second task
  // shows that the pool still works afterwards.
  h.app().spawn([] { throw std::runtime_error("task failure"); });
  h.app().spawn([&] { after = true; });
  EXPECT_TRUE(h.pump_until([&] { return after.load(); }));
}

}  // namespace
