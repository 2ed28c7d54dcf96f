/*
 * Runs chat completions, tool steps and model listings against Gemini, OpenRouter, Claude and
 * Command Code. Messages and tools arrive in the OpenAI chat shape; for Gemini they are translated
 * on the way out and the reply is translated back, so callers handle one shape. chat_complete,
 * chat_tools and chat_models take the settings from ConfigState and hand them to the *_with
 * functions, which pick the provider and build its request. The Gemini and OpenRouter calls retry
 * with less thinking when the provider refuses that option, and Gemini's replacements are
 * remembered in a map shared by all calls under a mutex. Failures travel as error sentences in
 * Result, and guarded() turns exceptions into one too.
 */
#include "llm.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <typeinfo>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "claude_chat.hpp"
#include "http.hpp"
#include "json_path.hpp"
#include "service_base.hpp"

namespace llm {

using Json = nlohmann::json;
using config::Provider;
using tavelo::err;

namespace {

constexpr std::string_view openrouter_origin = "https://openrouter.ai";
constexpr std::string_view command_code_real = "https://api.commandcode.ai";

// Said when something no branch foresaw went wrong while reading a reply.
constexpr const char* unexpected = "AI 回覆無法處理，請再試一次";

std::string or_default(const std::string& v, std::string_view fallback) {
  return v.empty() ? std::string(fallback) : v;
}

std::string string_or_empty(const Json& v, std::string_view key) {
  const Json* m = jpath::member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Touches A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
// Object keys come out sorted, so equal values give equal text, which gemini_call relies on for
// its map key.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json messages_json(const std::vector<ChatMessage>& messages) {
  Json out = Json::array();
  for (const auto& m : messages) out.push_back(Json{{"role", m.role}, {"content", m.content}});
  return out;
}

Json list_of(const std::vector<Json>& v) {
  Json out = Json::array();
  for (const auto& m : v) out.push_back(m);
  return out;
}

}  // namespace

// at() throws when a key is missing and get_to() when the value is not a string, so a malformed
// message raises an exception here instead of becoming an empty one.
void from_json(const Json& j, ChatMessage& m) {
  j.at("role").get_to(m.role);
  j.at("content").get_to(m.content);
}

void to_json(Json& j, const ChatMessage& m) { j = Json{{"role", m.role}, {"content", m.content}}; }

// ---- shared helpers -----------------------------------------------------------

Status check_reasoning(std::string_view level) {
  if (level == "off" || level == "low" || level == "medium" || level == "high") return {};
  return err("未知的思考等級");
}

// Widening the float directly would expose its rounding: 0.7f as a double prints as
// 0.699999988079071. Going through the text "0.7" gives the double 0.7, and the request body then
// carries 0.7.
Json temperature_json(float t) {
  // fmt writes the shortest text that reads back as the same float.
  std::string text = fmt::format("{}", t);
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  return Json(d);
}

namespace {

// Length in bytes of the white space (Unicode spaces included) at the front.
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  // Reads past the end as 0, which matches none of the continuation bytes below. A sequence cut
  // off at the end of the text therefore counts as non-space and ends the scan without reading out
  // of bounds.
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  while (i < s.size()) {
    auto b = at(0);
    std::size_t n = 0;
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      n = 1;
    } else if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) {
      n = 2;  // U+0085, U+00A0
    } else if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) {
      n = 3;  // U+1680
    } else if (b == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
      n = 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    } else if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) {
      n = 3;  // U+205F
    } else if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {
      n = 3;  // U+3000
    } else {
      break;
    }
    i += n;
  }
  return i;
}

}  // namespace

// True for the empty string as well, since both sides are then 0.
bool blank(std::string_view s) { return leading_space(s) == s.size(); }

std::string openrouter_base() { return tavelo::service_base("TAVELO_OPENROUTER_URL", openrouter_origin) + "/api/v1/"; }
std::string command_code_origin() { return tavelo::service_base("TAVELO_COMMANDCODE_URL", command_code_real); }
std::string command_code_base() { return command_code_origin() + "/provider/v1/"; }

Result<std::string> cc_key(const config::Config& settings) {
  if (settings.commandCodeKey.empty()) return err("尚未設定 Command Code 金鑰");
  return settings.checked_key(Provider::commandcode);
}

// Brings an OpenAI-style reply to the {"message", "finish"} pair that GeminiReply::into_openai
// also produces. A missing message is an error, while a missing or non-string finish_reason
// becomes an empty string.
Result<Json> openai_step(std::string_view label, const Json& reply) {
  const Json* message = jpath::find(reply, "/choices/0/message");
  if (!message) return err(std::string(label) + " 沒有回傳訊息");
  auto finish = jpath::string_at(reply, "/choices/0/finish_reason");
  return Json{{"message", *message}, {"finish", finish.value_or("")}};
}

// ---- Gemini ---------------------------------------------------------------------

namespace {

// allowance is the number of output tokens added on top of the caller's limit, so that thinking
// does not use up the room meant for the answer.
struct Thinking {
  Json config;  // null: none
  std::uint32_t allowance;
};

// Models whose name starts with "gemini-2" get a numeric thinkingBudget, others a named
// thinkingLevel. For the latter, "medium" is raised to "high" when the name contains "pro":
// "gemini-3-pro" at "medium" gives level "high" with 12000 extra tokens, while "gemini-2.5-pro"
// gives a budget of 4096 and the same number extra.
Thinking thinking_for(std::string_view model, std::string_view level) {
  const bool v2 = model.size() >= 8 && model.substr(0, 8) == "gemini-2";
  const bool pro = contains(model, "pro");
  if (level == "low") return v2 ? Thinking{{{"thinkingBudget", 1024}}, 1024} : Thinking{{{"thinkingLevel", "low"}}, 2048};
  if (level == "medium") {
    if (v2) return {{{"thinkingBudget", 4096}}, 4096};
    return pro ? Thinking{{{"thinkingLevel", "high"}}, 12000} : Thinking{{{"thinkingLevel", "medium"}}, 6000};
  }
  if (level == "high") return v2 ? Thinking{{{"thinkingBudget", 12000}}, 12000} : Thinking{{{"thinkingLevel", "high"}}, 12000};
  // Reached for "off" and for any level not named above. No thinkingConfig is sent, yet 8192
  // tokens are still added to the output limit.
  return {nullptr, 8192};
}

// Guards the map below, which lasts as long as the process. It leads from a model name plus its
// original thinking config to the replacement that gemini_call should send; a null replacement
// means the config is left out.
std::mutex fixes_mutex;
std::map<std::string, Json>& fixes() {
  static std::map<std::string, Json> m;
  return m;
}

// The pointer leads into body, so it must not be used after set_thinking has changed that body.
const Json* thinking_of(const Json& body) { return jpath::find(body, "/generationConfig/thinkingConfig"); }

}  // namespace

namespace thinking_fixes {
// After this, a config that was refused earlier is sent to the provider again as it stands.
void clear() {
  std::lock_guard lock(fixes_mutex);
  fixes().clear();
}
}  // namespace thinking_fixes

Result<Json> gemini_body(std::string_view model, const Json& messages, std::uint32_t maxTokens,
                         std::string_view reasoning, float temperature) {
  // System texts are collected apart from the turns, wherever they stand in the conversation, and
  // leave as systemInstruction. The other roles become "user" or "model" turns in their original
  // order.
  Json contents = Json::array();
  Json system = Json::array();
  // Filled from assistant messages and read by tool messages, so a call has to come before its
  // result in the list.
  std::map<std::string, std::string> names;  // tool-call id -> function name

  // Joins neighbouring turns of the same role into one. An assistant message with two calls, two
  // tool results and a user text become one model turn and one user turn with three parts. Empty
  // parts add no turn, which covers an assistant message with neither text nor calls.
  auto append = [&](const char* role, Json parts) {
    if (parts.empty()) return;
    if (!contents.empty() && contents.back()["role"] == role) {
      for (auto& p : parts) contents.back()["parts"].push_back(std::move(p));
    } else {
      contents.push_back(Json{{"role", role}, {"parts", std::move(parts)}});
    }
  };

  if (messages.is_array()) {
    for (const Json& m : messages) {
      std::string content = string_or_empty(m, "content");
      const Json* role_v = jpath::member(m, "role");
      std::string role = role_v && role_v->is_string() ? role_v->get<std::string>() : std::string();
      if (role == "system") {
        if (!content.empty()) system.push_back(Json{{"text", content}});
      } else if (role == "user") {
        append("user", Json::array({Json{{"text", content}}}));
      } else if (role == "assistant") {
        Json parts = Json::array();
        if (!content.empty()) parts.push_back(Json{{"text", content}});
        const Json* calls = jpath::member(m, "tool_calls");
        if (calls && calls->is_array()) {
          for (const Json& c : *calls) {
            auto name = jpath::string_at(c, "/function/name").value_or("");
            // The arguments arrive as JSON inside a string. Text that does not parse, or parses to
            // something other than an object, leaves the empty object in place; parse() is told
            // not to throw.
            Json args = Json::object();
            if (auto a = jpath::string_at(c, "/function/arguments")) {
              Json v = Json::parse(*a, nullptr, false);
              if (v.is_object()) args = std::move(v);
            }
            // A repeated id overwrites the earlier name. That matters because gemini_reply numbers
            // its calls from call_0 in every reply, so a longer conversation reuses ids and a tool
            // result must meet the latest call before it.
            if (const Json* id = jpath::member(c, "id"); id && id->is_string()) names[id->get<std::string>()] = name;
            Json part{{"functionCall", {{"name", name}, {"args", std::move(args)}}}};
            // Puts back the signature that gemini_reply stored under extra_content, so it returns
            // to Gemini on the same call part it came with.
            if (auto sig = jpath::string_at(c, "/extra_content/google/thought_signature")) {
              part["thoughtSignature"] = *sig;
            }
            parts.push_back(std::move(part));
          }
        }
        append("model", std::move(parts));
      } else if (role == "tool") {
        auto it = names.find(string_or_empty(m, "tool_call_id"));
        if (it == names.end()) return err("工具結果找不到對應的呼叫");
        // The response is sent as an object. Tool output that is a JSON object goes as it is, and
        // other output is wrapped: the text 42 becomes {"result": 42}, and plain text such as done
        // becomes {"result": "done"}.
        Json parsed = Json::parse(content, nullptr, false);
        Json response = parsed.is_discarded() ? Json{{"result", content}}
                        : parsed.is_object()  ? std::move(parsed)
                                              : Json{{"result", std::move(parsed)}};
        append("user", Json::array({Json{{"functionResponse", {{"name", it->second}, {"response", std::move(response)}}}}}));
      } else {
        return err("未知的訊息角色");
      }
    }
  }
  // Also reached when the list held nothing but system messages or empty assistant messages, since
  // neither adds a turn.
  if (contents.empty()) return err("沒有訊息");

  Thinking t = thinking_for(model, reasoning);
  // The sum is made in 64 bits, so a large maxTokens cannot wrap around. With 1200 tokens and
  // reasoning "off" the limit is 8192 + 1200 = 9392.
  Json gen{{"temperature", temperature_json(temperature)},
           {"maxOutputTokens", static_cast<std::uint64_t>(t.allowance) + maxTokens}};
  if (!t.config.is_null()) gen["thinkingConfig"] = t.config;
  Json body{{"contents", std::move(contents)}, {"generationConfig", std::move(gen)}};
  if (!system.empty()) body["systemInstruction"] = Json{{"parts", std::move(system)}};
  return body;
}

// Puts all function declarations into a single tool entry. One definition without a string name
// fails the whole list, while a missing description becomes empty text and a parameters value that
// is not an object is left out.
Result<Json> gemini_tools(const Json& tools) {
  Json decls = Json::array();
  if (tools.is_array()) {
    for (const Json& t : tools) {
      const Json* f = jpath::member(t, "function");
      const Json* name = f ? jpath::member(*f, "name") : nullptr;
      if (!name || !name->is_string()) return err("工具定義缺少名稱");
      Json d{{"name", *name}, {"description", string_or_empty(*f, "description")}};
      if (const Json* p = jpath::member(*f, "parameters"); p && p->is_object()) d["parametersJsonSchema"] = *p;
      decls.push_back(std::move(d));
    }
  }
  return Json::array({Json{{"functionDeclarations", std::move(decls)}}});
}

// Null removes the config, any other value replaces it. The checks come first because operator[]
// would create a missing generationConfig, or throw on a body that is neither an object nor null.
void set_thinking(Json& body, const Json& value) {
  if (!body.is_object() || !body.contains("generationConfig") || !body["generationConfig"].is_object()) return;
  Json& gen = body["generationConfig"];
  if (value.is_null()) {
    gen.erase("thinkingConfig");
  } else {
    gen["thinkingConfig"] = value;
  }
}

// Judges by the error sentence alone, so it depends on http::tracked putting "HTTP 400" and the
// provider's own wording into it. "HTTP 400" must match exactly; "thinking" matches in any case
// and inside longer words such as thinkingConfig.
bool refused_thinking(std::string_view sentence) {
  return contains(sentence, "HTTP 400") && contains(lower_ascii(sentence), "thinking");
}

// Gives the next weaker setting: level "minimal" goes to "low", and any other config object goes
// to null, which tells set_thinking to remove it. Without a config the result is std::nullopt,
// meaning nothing is left to try. This bounds the retries in gemini_call to two.
std::optional<Json> thinking_fallback(const Json* tc) {
  if (!tc || !tc->is_object()) return std::nullopt;
  const Json* level = jpath::member(*tc, "thinkingLevel");
  if (level && level->is_string() && level->get_ref<const std::string&>() == "minimal") {
    return Json{{"thinkingLevel", "low"}};
  }
  return Json(nullptr);
}

Result<Json> gemini_call(const config::Config& settings, Json body) {
  // The same choice of model as the callers make for gemini_body. Both must agree, because the
  // shape of the thinking config in the body depends on the model name.
  std::string model = or_default(settings.geminiChatModel, config::default_gemini_chat_model);
  auto ep = settings.gemini(model);
  if (!ep) return err(ep.error());
  const char* label = ep->ai_studio ? "AI Studio" : "Vertex";
  const char* provider = ep->ai_studio ? "aistudio" : "vertex";

  const Json* first = thinking_of(body);
  // Built before any replacement is applied, so it names the config as first requested, for
  // example gemini-2.5-pro|{"thinkingBudget":4096}. Later requests with the same config then find
  // the entry.
  const std::string key = model + "|" + (first ? compact(*first) : std::string("null"));
  {
    // The inner block releases the mutex before the request goes out, so a slow reply does not
    // hold up other calls.
    std::lock_guard lock(fixes_mutex);
    auto it = fixes().find(key);
    if (it != fixes().end()) set_thinking(body, it->second);
  }
  for (;;) {
    auto req = http::post(http::client(), ep->url).header("x-goog-api-key", ep->key, true);
    req.json(body);
    auto r = http::tracked(label, provider, "chat", std::move(req));
    if (r) return r;
    // Other failures are returned at once. A refusal moves one step down the fallbacks, and a
    // refusal with no config left ends the loop with that error.
    if (!refused_thinking(r.error())) return r;
    auto next = thinking_fallback(thinking_of(body));
    if (!next) return r;
    set_thinking(body, *next);
    std::lock_guard lock(fixes_mutex);
    // Stored under the original key, so a second refusal overwrites the first replacement and
    // later calls start from the last step reached. The lock ends with this pass, before the next
    // request.
    fixes()[key] = *next;
  }
}

// Reads the first candidate. Without one the error names the block reason if Gemini gave it. Text
// parts are joined in order, and function calls are rewritten in the OpenAI shape that gemini_body
// can read back.
Result<GeminiReply> gemini_reply(const Json& reply) {
  const Json* candidate = jpath::find(reply, "/candidates/0");
  if (!candidate) {
    return err("Gemini 沒有回答（" + jpath::string_at(reply, "/promptFeedback/blockReason").value_or("沒有回答") + "）");
  }
  GeminiReply out;
  const Json* parts = jpath::find(*candidate, "/content/parts");
  if (parts && parts->is_array()) {
    for (const Json& p : *parts) {
      const Json* thought = jpath::member(p, "thought");
      // A part marked as thought holds the model's reasoning, which must not be mixed into the
      // answer text.
      if (thought && thought->is_boolean() && thought->get<bool>()) continue;
      if (const Json* t = jpath::member(p, "text"); t && t->is_string()) out.text += t->get_ref<const std::string&>();
      const Json* fc = jpath::member(p, "functionCall");
      if (!fc || !fc->is_object()) continue;
      const Json* args = jpath::member(*fc, "args");
      // The id is the call's position in this reply: call_0, call_1 and so on. Arguments become a
      // JSON string, as the OpenAI shape has it, and missing ones become "{}".
      Json call{{"id", "call_" + std::to_string(out.tool_calls.size())},
                {"type", "function"},
                {"function",
                 {{"name", string_or_empty(*fc, "name")}, {"arguments", args ? compact(*args) : std::string("{}")}}}};
      // Gemini's signature has no field in the OpenAI shape, so it rides along in extra_content
      // and survives as long as the caller sends the message back unchanged.
      if (const Json* sig = jpath::member(p, "thoughtSignature"); sig && sig->is_string()) {
        call["extra_content"] = Json{{"google", {{"thought_signature", *sig}}}};
      }
      out.tool_calls.push_back(std::move(call));
    }
  }
  out.finish = string_or_empty(*candidate, "finishReason");
  return out;
}

// Tool calls take precedence over the finish reason: a reply with calls that ended in MAX_TOKENS
// still reports "tool_calls". Without calls, MAX_TOKENS becomes "length" and every other reason
// "stop". Empty text is written as null content.
Json GeminiReply::into_openai() const {
  Json message{{"role", "assistant"}, {"content", text.empty() ? Json(nullptr) : Json(text)}};
  if (!tool_calls.empty()) message["tool_calls"] = list_of(tool_calls);
  std::string f = !tool_calls.empty() ? "tool_calls" : finish == "MAX_TOKENS" ? "length" : "stop";
  return Json{{"message", std::move(message)}, {"finish", f}};
}

// ---- OpenRouter -----------------------------------------------------------------

Json openrouter_body(std::string_view model, const Json& messages, std::uint32_t maxTokens, std::string_view reasoning,
                     float temperature) {
  // Leading '~' characters are skipped for the prefix test alone; the request carries the model
  // name as given.
  std::string_view rest = model;
  while (!rest.empty() && rest.front() == '~') rest.remove_prefix(1);
  const bool deepseek = rest.size() > 8 && rest.substr(0, 9) == "deepseek/";

  // Stays null when no reasoning field is to be sent. That happens for "off" on models outside
  // deepseek/, which get 8192 extra tokens instead; deepseek/ models are told "none" and get no
  // extra. At "low", a limit of 1200 becomes 1200 + 2048 = 3248.
  Json effort;
  std::uint32_t allowance;
  if (reasoning == "off") {
    if (deepseek) {
      effort = "none";
      allowance = 0;
    } else {
      allowance = 8192;
    }
  } else if (reasoning == "low") {
    effort = "low";
    allowance = 2048;
  } else if (reasoning == "medium") {
    effort = "medium";
    allowance = 6000;
  } else {
    // Serves "high" and also any level not named above.
    effort = "high";
    allowance = 12000;
  }
  Json body{{"model", std::string(model)},
            {"messages", messages},
            {"temperature", temperature_json(temperature)},
            {"max_tokens", static_cast<std::uint64_t>(maxTokens) + allowance}};
  if (!effort.is_null()) body["reasoning"] = Json{{"effort", effort}};
  return body;
}

// A reply that arrived as a success can still carry an error object, at the top level or in the
// first choice. This turns it into a failed Result so that callers need one check; a null error
// counts as none.
Result<Json> openrouter_check(Json reply) {
  const Json* error = jpath::member(reply, "error");
  if (!error || error->is_null()) error = jpath::find(reply, "/choices/0/error");
  if (!error || error->is_null()) return reply;
  auto message = jpath::string_at(*error, "/message").value_or("模型沒有回應");
  return err("OpenRouter 請求失敗：" + http::first_chars(message, 200));
}

bool refused_reasoning(std::string_view sentence) {
  return contains(sentence, "HTTP 400") && contains(lower_ascii(sentence), "reasoning");
}

// Returns true when there was a reasoning field to remove. A second call on the same body returns
// false, which is what ends the retry in openrouter_call.
bool drop_reasoning(Json& body) {
  if (!body.is_object()) return false;
  auto it = body.find("reasoning");
  if (it == body.end()) return false;
  // Moved out before the erase because the effort is still needed below, and erasing invalidates
  // the iterator.
  Json removed = std::move(*it);
  body.erase(it);
  const Json* effort = jpath::member(removed, "effort");
  if (effort && effort->is_string() && effort->get_ref<const std::string&>() == "none") {
    const Json* mt = jpath::member(body, "max_tokens");
    std::uint64_t old = 0;
    if (mt && mt->is_number_unsigned()) {
      old = mt->get<std::uint64_t>();
    } else if (mt && mt->is_number_integer() && mt->get<std::int64_t>() >= 0) {
      old = static_cast<std::uint64_t>(mt->get<std::int64_t>());
    }
    // Effort "none" had been sent without extra tokens, so they are added now, as openrouter_body
    // does for models that get no reasoning field: 1200 becomes 9392. For other efforts the limit
    // already includes an allowance.
    body["max_tokens"] = old + 8192;
  }
  return true;
}

Result<Json> openrouter_call(const config::Config& settings, Json body) {
  if (settings.openrouterKey.empty()) return err("尚未設定 OpenRouter 金鑰");
  auto key = settings.checked_key(Provider::openrouter);
  if (!key) return err(key.error());
  for (;;) {
    auto req = http::post(http::client(), openrouter_base() + "chat/completions").bearer(*key);
    req.json(body);
    auto r = http::tracked("OpenRouter", "openrouter", "chat", std::move(req));
    if (r) r = openrouter_check(std::move(*r));
    if (r) return r;
    // The order matters: drop_reasoning changes the body, so it runs after the error has been
    // recognised as a refusal. The field can be dropped once, which limits the loop to two
    // requests.
    if (!(refused_reasoning(r.error()) && drop_reasoning(body))) return r;
  }
}

// ---- the chat completion command ------------------------------------------------

namespace {

Result<std::string> complete_gemini(const config::Config& s, const Json& msgs, bool json, std::uint32_t max_tokens,
                                    std::string_view level, float temperature) {
  auto body = gemini_body(or_default(s.geminiChatModel, config::default_gemini_chat_model), msgs, max_tokens, level,
                          temperature);
  if (!body) return err(body.error());
  if (json) (*body)["generationConfig"]["responseMimeType"] = "application/json";
  auto reply = gemini_call(s, std::move(*body));
  if (!reply) return err(reply.error());
  auto read = gemini_reply(*reply);
  if (!read) return err(read.error());
  // Text wins over the finish reason, so an answer that was cut off but has some text is returned
  // as it is. The finish reason just selects the error sentence when the text is blank.
  if (!blank(read->text)) return read->text;
  if (read->finish.empty() || read->finish == "STOP") return err("Gemini 沒有回傳文字");
  if (read->finish == "MAX_TOKENS") return err("Gemini 的回答太長被截斷了");
  return err("Gemini 沒有回傳文字（" + read->finish + "）");
}

Result<std::string> complete_openrouter(const config::Config& s, const Json& msgs, bool json, std::uint32_t max_tokens,
                                        std::string_view level, float temperature) {
  Json body = openrouter_body(or_default(s.openrouterModel, config::default_openrouter_model), msgs, max_tokens, level,
                              temperature);
  if (json) body["response_format"] = Json{{"type", "json_object"}};
  auto reply = openrouter_call(s, std::move(body));
  if (!reply) return err(reply.error());
  auto content = jpath::string_at(*reply, "/choices/0/message/content");
  if (content && !blank(*content)) return *content;
  auto finish = jpath::string_at(*reply, "/choices/0/finish_reason").value_or("");
  if (finish == "length") return err("OpenRouter 的回答太長被截斷了");
  if (finish == "content_filter") return err("OpenRouter 沒有回傳文字（內容被模型擋下）");
  return err("OpenRouter 沒有回傳文字");
}

Result<std::string> complete_claude(const config::Config& s, const Json& msgs, bool json, std::uint32_t max_tokens,
                                    std::string_view level) {
  auto body = claude::body(or_default(s.claudeModel, config::default_claude_model), msgs, max_tokens, level);
  if (!body) return err(body.error());
  // JSON output is requested in words here, at the end of the system prompt, and the reply then
  // goes through claude::json_object.
  if (json) {
    std::string system = string_or_empty(*body, "system");
    system += "\n\nReply with the JSON object only: no code fence and no text around it.";
    // With no system text of its own the prompt would start with the two line breaks added above.
    system.erase(0, leading_space(system));
    (*body)["system"] = system;
  }
  auto reply = claude::call(s, std::move(*body));
  if (!reply) return err(reply.error());
  if (auto refusal = claude::check_refusal(*reply); !refusal) return err(refusal.error());
  std::string text = claude::text_of(*reply);
  if (!blank(text)) return json ? claude::json_object(text) : text;
  if (string_or_empty(*reply, "stop_reason") == "max_tokens") return err("Claude 的回答太長被截斷了");
  return err("Claude 沒有回傳文字");
}

Result<std::string> complete_command_code(const config::Config& s, const Json& msgs, bool json,
                                          std::uint32_t max_tokens, const std::optional<std::string>& reasoning,
                                          float temperature) {
  auto key = cc_key(s);
  if (!key) return err(key.error());
  Json body{{"model", or_default(s.commandCodeModel, config::default_command_code_model)},
            {"messages", msgs},
            {"temperature", temperature_json(temperature)},
            {"max_tokens", max_tokens}};
  if (json) body["response_format"] = Json{{"type", "json_object"}};
  // Sent when the caller named a level, and left out otherwise. The other providers receive "off"
  // in that case. No thinking allowance is added to max_tokens here.
  if (reasoning) body["reasoning_effort"] = *reasoning;
  auto req = http::post(http::client(), command_code_base() + "chat/completions").bearer(*key);
  req.json(body);
  auto reply = http::tracked("Command Code", "command-code", "chat", std::move(req));
  if (!reply) return err(reply.error());
  if (auto content = jpath::string_at(*reply, "/choices/0/message/content")) return *content;
  return err("Command Code 沒有回傳文字");
}

// Foreseen failures come back as Result values from body. This catches what is thrown instead,
// such as a type error from the JSON library, so that no exception reaches the caller. The return
// type of body must accept err().
template <class F>
auto guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    // The type only: a message could quote data from the reply.
    std::fprintf(stderr, "chat: unexpected failure (%s)\n", typeid(e).name());
  } catch (...) {
    std::fputs("chat: unexpected failure\n", stderr);
  }
  return err(unexpected);
}

}  // namespace

Result<std::string> complete_with(config::Config s, const std::vector<ChatMessage>& messages, bool json,
                                  std::optional<float> temperature, std::optional<std::uint32_t> maxTokens,
                                  std::optional<std::string> reasoning, std::optional<bool> careful) {
  return guarded([&]() -> Result<std::string> {
    if (messages.empty()) return err("沒有訊息");
    if (reasoning) {
      if (auto ok = check_reasoning(*reasoning); !ok) return err(ok.error());
    }
    // Done before chat_provider() is asked, so provider, keys and model all come from the replaced
    // settings. s is this call's own copy.
    if (careful.value_or(false)) s = s.careful();
    const float t = temperature.value_or(0.7f);
    // Without a limit 1200 tokens are used, and larger requests are cut to 4000. The allowance for
    // thinking is added later, so the number sent to Gemini or OpenRouter can be higher.
    const std::uint32_t max_tokens = maxTokens ? std::min<std::uint32_t>(*maxTokens, 4000) : 1200;
    const std::string level = reasoning.value_or("off");
    const Json msgs = messages_json(messages);
    switch (s.chat_provider()) {
      case Provider::gemini: return complete_gemini(s, msgs, json, max_tokens, level, t);
      case Provider::openrouter: return complete_openrouter(s, msgs, json, max_tokens, level, t);
      case Provider::claude: return complete_claude(s, msgs, json, max_tokens, level);
      case Provider::commandcode: break;
    }
    return complete_command_code(s, msgs, json, max_tokens, reasoning, t);
  });
}

Result<std::string> chat_complete(const config::ConfigState& config, const std::vector<ChatMessage>& messages,
                                  bool json, std::optional<float> temperature, std::optional<std::uint32_t> maxTokens,
                                  std::optional<std::string> reasoning, std::optional<bool> careful) {
  if (messages.empty()) return err("沒有訊息");  // before the settings are read
  return complete_with(config.get(), messages, json, temperature, maxTokens, std::move(reasoning), careful);
}

// ---- the tool step --------------------------------------------------------------

Result<Json> tools_with(config::Config s, const std::vector<Json>& messages, const Json& tools,
                        std::optional<float> temperature, std::optional<std::uint32_t> maxTokens,
                        std::optional<bool> careful) {
  // Performs one model turn with tools and returns {"message", "finish"} whichever provider
  // answers; the tools themselves are not run here. Gemini, OpenRouter and Claude are asked with
  // level "off". The limit is 4000 tokens by default and at most 8000.
  return guarded([&]() -> Result<Json> {
    if (messages.empty()) return err("沒有訊息");
    if (!tools.is_array()) return err("工具定義格式錯誤");
    if (careful.value_or(false)) s = s.careful();
    const float t = temperature.value_or(0.3f);
    const std::uint32_t max_tokens = maxTokens ? std::min<std::uint32_t>(*maxTokens, 8000) : 4000;
    Json msgs = list_of(messages);

    const Provider p = s.chat_provider();
    // Claude is handled before forget_blocks is applied to msgs, so claude::body receives the
    // messages as the caller passed them.
    if (p == Provider::claude) {
      auto body = claude::body(or_default(s.claudeModel, config::default_claude_model), msgs, max_tokens, "off");
      if (!body) return err(body.error());
      auto ts = claude::claude_tools(tools);
      if (!ts) return err(ts.error());
      (*body)["tools"] = std::move(*ts);
      (*body)["cache_control"] = Json{{"type", "ephemeral"}};
      auto reply = claude::call(s, std::move(*body));
      if (!reply) return err(reply.error());
      if (auto refusal = claude::check_refusal(*reply); !refusal) return err(refusal.error());
      return claude::into_openai(*reply);
    }

    claude::forget_blocks(msgs);
    if (p == Provider::gemini) {
      auto body = gemini_body(or_default(s.geminiChatModel, config::default_gemini_chat_model), msgs, max_tokens,
                              "off", t);
      if (!body) return err(body.error());
      auto ts = gemini_tools(tools);
      if (!ts) return err(ts.error());
      (*body)["tools"] = std::move(*ts);
      auto reply = gemini_call(s, std::move(*body));
      if (!reply) return err(reply.error());
      auto read = gemini_reply(*reply);
      if (!read) return err(read.error());
      return read->into_openai();
    }
    if (p == Provider::openrouter) {
      Json body = openrouter_body(or_default(s.openrouterModel, config::default_openrouter_model), msgs, max_tokens,
                                  "off", t);
      body["tools"] = tools;
      auto reply = openrouter_call(s, std::move(body));
      if (!reply) return err(reply.error());
      return openai_step("OpenRouter", *reply);
    }
    auto key = cc_key(s);
    if (!key) return err(key.error());
    for (Json& m : msgs) {
      // The OpenRouter branch above lets this field through, but it is not sent to Command Code.
      // The type check is needed because erasing a key from a non-object throws.
      if (m.is_object()) m.erase("reasoning_details");
    }
    Json body{{"model", or_default(s.commandCodeModel, config::default_command_code_model)},
              {"messages", std::move(msgs)},
              {"tools", tools},
              {"temperature", temperature_json(t)},
              {"max_tokens", max_tokens},
              {"reasoning_effort", "off"}};
    auto req = http::post(http::client(), command_code_base() + "chat/completions").bearer(*key);
    req.json(body);
    auto reply = http::tracked("Command Code", "command-code", "chat", std::move(req));
    if (!reply) return err(reply.error());
    return openai_step("Command Code", *reply);
  });
}

Result<Json> chat_tools(const config::ConfigState& config, const std::vector<Json>& messages, const Json& tools,
                        std::optional<float> temperature, std::optional<std::uint32_t> maxTokens,
                        std::optional<bool> careful) {
  // Checked here as well as in tools_with, so that bad arguments are answered before the settings
  // are read.
  if (messages.empty()) return err("沒有訊息");
  if (!tools.is_array()) return err("工具定義格式錯誤");
  return tools_with(config.get(), messages, tools, temperature, maxTokens, careful);
}

// ---- model lists ----------------------------------------------------------------

std::vector<std::string> openrouter_models(const Json& data) {
  // Keeps the models that list "tools" among their supported parameters, which tools_with depends
  // on. Entries with missing or odd fields are skipped, so one bad entry does not spoil the list.
  std::vector<std::string> out;
  if (!data.is_array()) return out;
  for (const Json& m : data) {
    const Json* params = jpath::member(m, "supported_parameters");
    if (!params || !params->is_array()) continue;
    if (std::find(params->begin(), params->end(), Json("tools")) == params->end()) continue;
    auto id = jpath::string_at(m, "/id");
    if (!id || id->ends_with(":batch")) continue;
    out.push_back(*id);
  }
  return out;
}

std::vector<std::string> gemini_text_models(const Json& models) {
  std::vector<std::string> out;
  if (!models.is_array()) return out;
  for (const Json& m : models) {
    const Json* methods = jpath::member(m, "supportedGenerationMethods");
    if (!methods || !methods->is_array()) continue;
    if (std::find(methods->begin(), methods->end(), Json("generateContent")) == methods->end()) continue;
    auto name = jpath::string_at(m, "/name");
    if (!name || !name->starts_with("models/")) continue;
    // Cuts the seven characters of "models/": "models/gemini-2.5-flash" gives "gemini-2.5-flash".
    std::string rest = name->substr(7);
    if (!rest.starts_with("gemini")) continue;
    bool skip = false;
    // The words match anywhere in the name, so "gemini-2.5-flash-image" is dropped although it
    // supports generateContent.
    for (std::string_view bad : {"tts", "image", "embedding", "live", "audio"}) skip = skip || contains(rest, bad);
    if (!skip) out.push_back(std::move(rest));
  }
  return out;
}

namespace {

std::vector<std::string> ids_of(const Json& reply) {
  std::vector<std::string> out;
  const Json* data = jpath::member(reply, "data");
  if (!data || !data->is_array()) return out;
  for (const Json& m : *data) {
    if (auto id = jpath::string_at(m, "/id")) out.push_back(*id);
  }
  return out;
}

// The reference leads into v or to the static null, so v must outlive its use. A null makes the
// list readers return an empty list.
const Json& member_or_null(const Json& v, std::string_view key) {
  static const Json null_value;
  const Json* m = jpath::member(v, key);
  return m ? *m : null_value;
}

}  // namespace

Result<std::vector<std::string>> models_with(config::Config s, const std::string& provider) {
  return guarded([&]() -> Result<std::vector<std::string>> {
    // Changes this copy alone, so a provider's models can be listed without making it the chosen
    // one in the stored settings.
    s.chatProvider = provider;
    std::vector<std::string> names;
    switch (s.chat_provider()) {
      case Provider::gemini: {
        const bool studio = !s.aiStudioKey.empty();
        const bool vertex = !s.vertexApiKey.empty() && !s.vertexProject.empty();
        constexpr const char* no_list = "Vertex 不提供模型清單，請直接輸入模型名稱";
        // Choosing "vertex" for voice rules the list out even when an AI Studio key exists.
        // Without that key, the same sentence appears if Vertex is fully set up and voice is not
        // "aistudio"; otherwise the user is told that the key is missing.
        if (s.voiceProvider == "vertex") return err(no_list);
        if (!studio) return err(s.voiceProvider != "aistudio" && vertex ? no_list : "尚未設定 AI Studio 金鑰");
        auto key = s.checked_key(Provider::gemini);  // the AI Studio key: Vertex was ruled out above
        if (!key) return err(key.error());
        auto r = http::json("AI Studio", http::get(http::client(), config::aistudio_origin() + "/v1beta/models?pageSize=1000")
                                             .header("x-goog-api-key", *key, true));
        if (!r) return err(r.error());
        names = gemini_text_models(member_or_null(*r, "models"));
        break;
      }
      case Provider::openrouter: {
        // Sent without a key, so this list can be fetched before an OpenRouter key has been
        // entered.
        auto r = http::json("OpenRouter", http::get(http::client(), openrouter_base() + "models"));
        if (!r) return err(r.error());
        names = openrouter_models(member_or_null(*r, "data"));
        break;
      }
      case Provider::claude: {
        if (s.claudeKey.empty()) return err("尚未設定 Claude API 金鑰");
        auto key = s.checked_key(Provider::claude);
        if (!key) return err(key.error());
        auto r = http::json("Claude", http::get(http::client(), claude::api_base() + "models?limit=1000")
                                          .header("x-api-key", *key, true)
                                          .header("anthropic-version", std::string(claude::api_version)));
        if (!r) return err(r.error());
        names = ids_of(*r);
        break;
      }
      case Provider::commandcode: {
        auto key = cc_key(s);
        if (!key) return err(key.error());
        auto r = http::json("Command Code", http::get(http::client(), command_code_base() + "models").bearer(*key));
        if (!r) return err(r.error());
        names = ids_of(*r);
        break;
      }
    }
    // Sorted by bytes, so capitals come before small letters. A reply without usable entries gives
    // an empty list, not an error.
    std::sort(names.begin(), names.end());
    return names;
  });
}

Result<std::vector<std::string>> chat_models(const config::ConfigState& config, const std::string& provider) {
  return models_with(config.get(), provider);
}

}  // namespace llm
