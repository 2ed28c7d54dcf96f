/*
 * Starts the application and connects its hooks. run() fills a builder through configure(), has
 * the context built on a separate thread, then builds the app and stays in the event loop until it
 * ends. app_setup is registered there as the setup step and loads settings, account, database,
 * usage ledger and native parts in turn, stopping at the first that reports an error. Closing the
 * main window hides it, and a Reopen event shows it again.
 */
#include "lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "account.hpp"
#include "assets.hpp"
#include "config.hpp"
#include "db.hpp"
#include "session_file.hpp"
#include "usage.hpp"
#include "audio.hpp"
#include "context.hpp"
#include "invoke_handler.hpp"
#include "native.hpp"

namespace tavelo {
namespace {

// std::_Exit runs no atexit handlers or static destructors and need not flush streams, hence the
// explicit fflush.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Shared by the two threads without a lock: it sits on the starter's stack, which stays valid
// because the starter joins before it reads the result or returns.
struct ContextJob {
  fw::AssetTable assets;
  std::optional<fw::Context> context;
  std::string failure;
};

// An exception that left a thread's start routine would terminate the process without this report,
// so its text goes into the job instead.
void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_context(std::move(job->assets));
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// The context is built on a thread of its own with a roomy stack.
fw::Context build_context_on_thread(fw::AssetTable assets) {
  constexpr size_t kStack = 8 * 1024 * 1024;
  ContextJob job{std::move(assets), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread calls return the error number and do not set errno, so rc itself goes to strerror.
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "context-create");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", job.failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

// The returned string is the error text; std::nullopt means success.
std::optional<std::string> app_setup(fw::AppHandle& app) {
  auto config_dir = app.app_config_dir();
  if (!config_dir) return config_dir.error();
  app.manage(config::ConfigState::load(*config_dir / "secrets.json"));

  config_dir = app.app_config_dir();
  if (!config_dir) return config_dir.error();
  app.manage(account::AccountState(
      std::make_unique<session_file::SessionFile>(*config_dir / "session.json")));

  auto data_dir = app.app_data_dir();
  if (!data_dir) return data_dir.error();
  auto db = db::Db::open(*data_dir);
  if (!db) return db.error();
  app.adopt(std::move(*db));

  if (auto ledger = usage::open(*data_dir); !ledger) return ledger.error();

  // 6. tray icon, its menu, TrayState and the Alt+Space shortcut
  if (auto r = native::setup(app); !r) return r.error();
  return std::nullopt;
}

void on_window_event(fw::Window& window, fw::WindowEvent& event) {
  // Windows with another label keep their default close behaviour.
  if (event.kind == fw::WindowEvent::Kind::CloseRequested && window.label() == "main") {
    event.prevent_close();
    (void)window.hide();
  }
}

void on_run_event(fw::AppHandle& app, fw::RunEvent& event) {
  if (event.kind == fw::RunEvent::Kind::Reopen) native::show_main(app);
}

void configure(fw::Builder& b) {
  b.setup(app_setup);
  b.plugin(std::make_unique<fw::plugins::WindowState>(std::vector<std::string>{"quick"}));
  b.plugin(std::make_unique<fw::plugins::GlobalShortcut>());
  b.plugin(std::make_unique<fw::plugins::Notification>());
  b.plugin(std::make_unique<fw::plugins::Updater>());
  b.plugin(std::make_unique<fw::plugins::Process>());
  b.on_window_event(on_window_event);
  b.emplace<RecorderState>();
  b.invoke_handler(invoke_handler);
  b.text_body_commands({"db_write"});
}

void run() {
  fw::Builder builder;
  configure(builder);
  fw::Context context = build_context_on_thread(embedded_assets());
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running Tavelo: " + app.error());
  auto code = app->run(on_run_event);
  if (!code) fatal("error while running Tavelo: " + code.error());
  // An exit code of 0 returns normally to the caller instead.
  if (*code != 0) std::exit(*code);
}

}  // namespace tavelo
