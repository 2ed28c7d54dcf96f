#include "invoke_handler.hpp"

#include <array>
#include <exception>
#include <string>

#include "account.hpp"
#include "args.hpp"
#include "fw/app.hpp"
#include "fw/runtime.hpp"
#include "audio.hpp"
#include "config.hpp"
#include "db.hpp"
#include "llm.hpp"
#include "mic.hpp"
#include "min_version.hpp"
#include "native.hpp"
#include "stt.hpp"
#include "tts.hpp"
#include "usage_quota.hpp"
#include "usage.hpp"
#include "result.hpp"

namespace tavelo {
namespace {

using nlohmann::json;
using args::Payload;

// ---- answering ---------------------------------------------------------

// A value the page reads as plain JSON (a string, a list, a generic value).
template <class T>
void reply(fw::Invoke& c, const Result<T>& r) {
  if (r) c.responder.resolve(json(*r));
  else c.responder.reject(r.error());
}

void reply(fw::Invoke& c, const Status& s) {
  if (s) c.responder.resolve(nullptr);
  else c.responder.reject(s.error());
}

// Records keep their declared key order.
template <class T>
void reply_record(fw::Invoke& c, const Result<T>& r) {
  if (!r) return c.responder.reject(r.error());
  c.responder.resolve_json_text(nlohmann::ordered_json(*r).dump());
}

// A WAV file, which the page receives as an ArrayBuffer.
void reply_bytes(fw::Invoke& c, Result<std::string> r) {
  if (r) c.responder.resolve_bytes(std::move(*r));
  else c.responder.reject(r.error());
}

Payload payload(const fw::Invoke& c) {
  return Payload(c.command, c.body.raw ? nullptr : &c.body.value);
}

template <class T>
T* state(fw::Invoke& c, std::string_view param) {
  T* s = c.app.state<T>();
  if (!s) c.responder.reject(args::missing_state(c.command, param));
  return s;
}

// Reads an argument; on failure answers the call and returns nullopt.
template <class R>
auto take(fw::Invoke& c, R r) -> std::optional<std::decay_t<decltype(*r)>> {
  if (!r) {
    c.responder.reject(r.error());
    return std::nullopt;
  }
  return std::move(*r);
}

// An array whose every element must read as T; one bad element fails it all.
template <class T>
Result<std::vector<T>> to_records(const json& v) {
  if (!v.is_array()) return err("invalid type: expected a sequence");
  try {
    return v.get<std::vector<T>>();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

// ---- bodies ------------------------------------------------------------

void notify(fw::Invoke& c) {
  auto a = payload(c);
  auto title = take(c, a.required("title", args::to_string));
  if (!title) return;
  auto body = take(c, a.required("body", args::to_string));
  if (!body) return;
  reply(c, native::notify(c.app, *title, *body));
}

void set_due_count(fw::Invoke& c) {
  auto* tray = state<native::TrayState>(c, "state");
  if (!tray) return;
  auto n = take(c, payload(c).required("n", args::to_u32));
  if (!n) return;
  reply(c, native::set_due_count(*tray, *n));
}

void open_main(fw::Invoke& c) {
  auto path = take(c, payload(c).optional("path", args::to_string));
  if (!path) return;
  native::open_main(c.app, *path);
  c.responder.resolve(nullptr);
}

void hide_quick(fw::Invoke& c) {
  native::hide_quick(c.app);
  c.responder.resolve(nullptr);
}

void app_version_check(fw::Invoke& c) {
  nlohmann::ordered_json answer = min_version::app_version_check(c.app.context().package.version);
  c.responder.resolve_json_text(answer.dump());
}

// The record in parts, for a page that parses each part as it lands. `split`
// names a split, answers its token at once and then reads the record while
// the page asks for parts; `token` and `part` hand out one (null past the end).
bool takes_part(const fw::Invoke& c) {
  return !c.body.raw && c.body.value.is_object() && c.body.value.contains("token");
}

void snapshot_part(fw::Invoke& c, db::Db& db) {
  auto a = payload(c);
  auto token = take(c, a.required("token", args::to_string));
  if (!token) return;
  auto part = take(c, a.required("part", args::to_u32));
  if (!part) return;
  auto responder = std::make_shared<fw::Responder>(std::move(c.responder));
  db.split_take(*token, *part, [responder](Result<std::optional<std::string>> r) {
    if (!r) return responder->reject(r.error());
    if (!*r) return responder->resolve(nullptr);
    responder->resolve_json_text(std::move(**r));
  });
}

void db_snapshot(fw::Invoke& c) {
  auto* db = state<db::Db>(c, "db");
  if (!db) return;
  if (takes_part(c)) return snapshot_part(c, *db);
  if (!c.body.raw && c.body.value.is_object()) {
    auto split = take(c, payload(c).optional("split", args::to_bool));
    if (!split) return;
    if (split->value_or(false)) {
      std::string token = db->split_open();
      c.responder.resolve_json_text(nlohmann::ordered_json{{"token", token}}.dump());
      (void)db->split_build(token);  // a failure reaches every part asked for
      return;
    }
  }
  auto snap = db::db_snapshot(*db);
  if (!snap) return c.responder.reject(snap.error());
  c.responder.resolve_json_text(std::move(*snap));
}

void db_write(fw::Invoke& c) {
  auto* db = state<db::Db>(c, "db");
  if (!db) return;
  // Every write is read before anything is stored. A lexicon replacement
  // carries thousands of documents: its body is read from the text in one
  // pass rather than parsed into a tree first.
  if (c.body.text) {
    auto read = db::read_body_writes(c.body.bytes);
    std::string().swap(c.body.bytes);
    switch (read.fault) {
      case db::BodyWrites::Fault::not_json: return c.responder.reject(fw::kBodyNotJson);
      case db::BodyWrites::Fault::no_writes: return c.responder.reject(args::missing_key(c.command, "writes"));
      case db::BodyWrites::Fault::unreadable:
        return c.responder.reject(args::invalid(c.command, "writes", read.complaint));
      case db::BodyWrites::Fault::none: break;
    }
    return reply(c, db->write(read.writes));
  }
  const json* body = c.body.raw || !c.body.value.is_object() ? nullptr : &c.body.value;
  auto it = body ? body->find("writes") : json::const_iterator{};
  if (!body || it == body->end()) return c.responder.reject(args::missing_key(c.command, "writes"));
  auto writes = db::read_writes(*it);
  if (!writes) return c.responder.reject(args::invalid(c.command, "writes", writes.error()));
  reply(c, db->write(*writes));
}

void db_backup(fw::Invoke& c) {
  auto* db = state<db::Db>(c, "db");
  if (!db) return;
  auto a = payload(c);
  auto name = take(c, a.required("name", args::to_string));
  if (!name) return;
  auto content = take(c, a.required("content", args::to_string));
  if (!content) return;
  reply(c, db::db_backup(*db, *name, *content));
}

void config_status(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "state");
  if (!cfg) return;
  nlohmann::ordered_json status = config::config_status(*cfg);
  c.responder.resolve_json_text(status.dump());
}

Result<config::ConfigPatch> to_patch(const json& v) {
  try {
    return v.get<config::ConfigPatch>();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

void config_save(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "state");
  if (!cfg) return;
  auto patch = take(c, payload(c).required("patch", to_patch));
  if (!patch) return;
  reply_record(c, config::config_save(*cfg, *patch));
}

void usage_local(fw::Invoke& c) {
  auto since = take(c, payload(c).required("since", args::to_i64));
  if (!since) return;
  reply_record(c, usage::usage_local(*since));
}

void chat_complete(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  auto a = payload(c);
  auto messages = take(c, a.required("messages", to_records<llm::ChatMessage>));
  if (!messages) return;
  auto json_mode = take(c, a.required("json", args::to_bool));
  if (!json_mode) return;
  auto temperature = take(c, a.optional("temperature", args::to_f32));
  if (!temperature) return;
  auto max_tokens = take(c, a.optional("maxTokens", args::to_u32));
  if (!max_tokens) return;
  auto reasoning = take(c, a.optional("reasoning", args::to_string));
  if (!reasoning) return;
  auto careful = take(c, a.optional("careful", args::to_bool));
  if (!careful) return;
  reply(c, llm::chat_complete(*cfg, *messages, *json_mode, *temperature, *max_tokens, *reasoning,
                              *careful));
}

void chat_tools(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  auto a = payload(c);
  auto messages = take(c, a.required("messages", args::to_array));
  if (!messages) return;
  auto tools = take(c, a.required("tools", args::to_json));
  if (!tools) return;
  auto temperature = take(c, a.optional("temperature", args::to_f32));
  if (!temperature) return;
  auto max_tokens = take(c, a.optional("maxTokens", args::to_u32));
  if (!max_tokens) return;
  auto careful = take(c, a.optional("careful", args::to_bool));
  if (!careful) return;
  reply(c, llm::chat_tools(*cfg, *messages, *tools, *temperature, *max_tokens, *careful));
}

void chat_models(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  auto provider = take(c, payload(c).required("provider", args::to_string));
  if (!provider) return;
  reply(c, llm::chat_models(*cfg, *provider));
}

void or_usage(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  reply_record(c, usage::or_usage(*cfg));
}

void cc_usage(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  reply_record(c, usage::cc_usage(*cfg));
}

void mic_permission(fw::Invoke& c) { c.responder.resolve(mic::permission()); }

void request_mic(fw::Invoke& c) { c.responder.resolve(mic::request_mic()); }

void start_recording(fw::Invoke& c) {
  auto* rec = state<RecorderState>(c, "state");
  if (!rec) return;
  reply(c, audio::start_recording(c.app, *rec));
}

void stop_recording(fw::Invoke& c) {
  auto* rec = state<RecorderState>(c, "state");
  if (!rec) return;
  reply_bytes(c, audio::stop_recording(*rec));
}

void cancel_recording(fw::Invoke& c) {
  auto* rec = state<RecorderState>(c, "state");
  if (!rec) return;
  reply(c, audio::cancel_recording(*rec));
}

void stt_transcribe(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  reply_record(c, stt::stt_transcribe(*cfg, c.body.raw, c.body.bytes, c.headers));
}

void tts_speak(fw::Invoke& c) {
  auto* cfg = state<config::ConfigState>(c, "config");
  if (!cfg) return;
  auto a = payload(c);
  auto text = take(c, a.required("text", args::to_string));
  if (!text) return;
  auto speaker = take(c, a.required("speaker", args::to_string));
  if (!speaker) return;
  reply_bytes(c, tts::tts_speak(c.app, *cfg, *text, *speaker));
}

void account_login(fw::Invoke& c) {
  auto* st = state<account::AccountState>(c, "state");
  if (!st) return;
  auto r = account::sign_in(*st, account::browser());
  if (!r) return c.responder.reject(r.error());
  // The learner comes back from the browser to the main window.
  c.app.run_on_main([app = c.app] {
    if (auto w = app.window("main")) (void)w->set_focus();
  });
  c.responder.resolve_json_text(nlohmann::ordered_json(*r).dump());
}

void account_login_cancel(fw::Invoke& c) {
  account::account_login_cancel();
  c.responder.resolve(nullptr);
}

void account_logout(fw::Invoke& c) {
  auto* st = state<account::AccountState>(c, "state");
  if (!st) return;
  st->sign_out();
  c.responder.resolve(nullptr);
}

void account_status(fw::Invoke& c) {
  auto* st = state<account::AccountState>(c, "state");
  if (!st) return;
  auto a = st->status();
  if (!a) return c.responder.resolve(nullptr);
  c.responder.resolve_json_text(nlohmann::ordered_json(*a).dump());
}

void account_request(fw::Invoke& c) {
  auto a = payload(c);
  auto method = take(c, a.required("method", args::to_string));
  if (!method) return;
  auto path = take(c, a.required("path", args::to_string));
  if (!path) return;
  auto body = take(c, a.optional("body", args::to_json));
  if (!body) return;
  auto* st = state<account::AccountState>(c, "state");
  if (!st) return;
  auto r = st->request(*method, *path, *body);
  if (!r) return c.responder.reject(r.error());
  c.responder.resolve_json_text(
      nlohmann::ordered_json(*r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// ---- the table -----------------------------------------------------------

using Body = void (*)(fw::Invoke&);

struct Command {
  CommandInfo info;
  Body body;
  // A synchronous command of the study database: it runs on the database's
  // own thread, in the order the calls came in, so a snapshot or a batch that
  // grows with the learner's data never holds up the window.
  bool study = false;
};

constexpr bool S = false;
constexpr bool A = true;
constexpr bool kStudy = true;

// Byte order of the names, so matching is a binary search without allocation.
constexpr std::array kCommands = std::to_array<Command>({
    {{"account_login", A}, account_login},
    {{"account_login_cancel", S}, account_login_cancel},
    {{"account_logout", A}, account_logout},
    {{"account_request", A}, account_request},
    {{"account_status", A}, account_status},
    {{"app_version_check", A}, app_version_check},
    {{"cancel_recording", S}, cancel_recording},
    {{"cc_usage", A}, cc_usage},
    {{"chat_complete", A}, chat_complete},
    {{"chat_models", A}, chat_models},
    {{"chat_tools", A}, chat_tools},
    {{"config_save", S}, config_save},
    {{"config_status", S}, config_status},
    {{"db_backup", S}, db_backup, kStudy},
    {{"db_snapshot", S}, db_snapshot, kStudy},
    {{"db_write", S}, db_write, kStudy},
    {{"hide_quick", S}, hide_quick},
    {{"mic_permission", S}, mic_permission},
    {{"notify", S}, notify},
    {{"open_main", S}, open_main},
    {{"or_usage", A}, or_usage},
    {{"request_mic", A}, request_mic},
    {{"set_due_count", S}, set_due_count},
    {{"start_recording", S}, start_recording},
    {{"stop_recording", S}, stop_recording},
    {{"stt_transcribe", A}, stt_transcribe},
    {{"tts_speak", A}, tts_speak},
    {{"usage_local", S}, usage_local},
});

static_assert(kCommands.size() == 28);

constexpr bool sorted() {
  for (size_t i = 1; i < kCommands.size(); ++i)
    if (!(kCommands[i - 1].info.name < kCommands[i].info.name)) return false;
  return true;
}
static_assert(sorted(), "commands must stay in byte order");

constexpr std::array<CommandInfo, kCommands.size()> infos() {
  std::array<CommandInfo, kCommands.size()> out{};
  for (size_t i = 0; i < kCommands.size(); ++i) out[i] = kCommands[i].info;
  return out;
}
constexpr auto kInfos = infos();

const Command* find(std::string_view name) {
  size_t lo = 0, hi = kCommands.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kCommands[mid].info.name < name) lo = mid + 1;
    else hi = mid;
  }
  if (lo < kCommands.size() && kCommands[lo].info.name == name) return &kCommands[lo];
  return nullptr;
}

// No exception from a body reaches the framework: the call gets a message.
void run_body(const Command& cmd, fw::Invoke& c) {
  try {
    cmd.body(c);
  } catch (const std::exception& e) {
    if (c.responder.pending()) c.responder.reject(std::string("internal error: ") + e.what());
  } catch (...) {
    if (c.responder.pending()) c.responder.reject("internal error");
  }
}

}  // namespace

std::span<const CommandInfo> command_table() { return kInfos; }

bool invoke_handler(fw::Invoke& call) {
  const Command* cmd = find(call.command);
  if (!cmd) return false;
  // A part of a split snapshot is only handed over (or waited for): it must
  // not queue behind the split that is making it.
  if (cmd->study && !takes_part(call)) {
    // One thread for all study calls: writes and snapshots keep their order
    // and never interleave. Never destroyed, like the run time's workers.
    static fw::SerialQueue* lane = new fw::SerialQueue();
    lane->push([cmd, c = std::move(call)]() mutable { run_body(*cmd, c); });
    return true;
  }
  if (!cmd->info.async) {
    run_body(*cmd, call);
    return true;
  }
  // The task owns the call; tasks of several calls run side by side. Bodies
  // may wait on outside services for minutes: the run time starts another
  // worker whenever every one is busy, so they keep no short call waiting.
  fw::spawn_task([cmd, c = std::move(call)]() mutable { run_body(*cmd, c); });
  return true;
}

}  // namespace tavelo
