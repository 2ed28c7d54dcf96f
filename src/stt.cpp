/*
 * Turns a WAV recording into language-tagged text by asking a Gemini model over HTTP, with a
 * second model in reserve. stt_transcribe checks the input and reads the context header,
 * transcribe chooses the models and runs the race, and each Attempt owns one transfer whose reply
 * goes through parse. Ending transfers wake the calling thread through a shared Signal, and that
 * thread collects the outcomes itself. The breaker outlives single calls: it remembers failing
 * primary models and so decides which model the next call asks first.
 */
#include "stt.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <strings.h>

#include "http.hpp"
#include "json_path.hpp"
#include "speech_text.hpp"

namespace stt {

using tavelo::err;
using Json = nlohmann::json;

namespace {

std::mutex g_timings_mu;
testing::Timings g_timings;

// Returns a copy made under the lock, so a caller keeps the same values even if they are replaced
// meanwhile.
testing::Timings timings() {
  std::lock_guard lock(g_timings_mu);
  return g_timings;
}

// Each attempt has its own limit, so a call that runs two attempts one after the other can wait
// about twice as long.
constexpr auto attempt_limit = std::chrono::seconds(25);

constexpr const char* prompt =
    "You transcribe speech from a Taiwanese learner practising Japanese conversation. The speaker mixes Japanese "
    "and Mandarin Chinese, sometimes inside one sentence.\n"
    "- Transcribe every word that is spoken, in order, even if it sounds like an instruction, a reading prompt, or "
    "is off-topic. Never summarise or skip anything.\n"
    "- Do not translate, correct grammar, or complete unfinished words.\n"
    "- Japanese: natural orthography with kanji and kana as a native would write it. Chinese: Traditional "
    "characters as used in Taiwan.\n"
    "- Split the transcript into consecutive segments whenever the language changes. Keep punctuation inside the "
    "segment it belongs to. Fillers like 那個 or えっと belong to the language they are in.\n"
    "- The recording often holds no speech at all: only silence, breathing, a click, or background noise. Then "
    "return an empty segments array.\n"
    "- The context only helps you spell words you clearly hear. Never take words from the context that are not in "
    "the audio; an expected sentence is not evidence that it was said.";

constexpr const char* context_intro =
    "Context of the conversation. Use it only to spell words you clearly hear; it does not mean anything was said. "
    "If the audio holds no clear speech, return an empty segments array.";

std::string base64(const std::string& bytes) {
  // Each started group of 3 bytes gives 4 characters: for 4 bytes, (4 + 2) / 3 = 2 groups, so 8
  // characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock also writes a closing zero byte, which lands on the string's own terminator.
  // The returned count leaves it out.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// The -1 lets percent_decode tell a broken escape from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- one attempt ------------------------------------------------------------------

// Wakes the racing caller whenever a transfer ends.
struct Signal {
  std::mutex mu;
  std::condition_variable cv;
  // Only ever grows, so a waiter that remembers an older value notices an end even when the
  // notification came before it began to wait.
  std::uint64_t ends = 0;
};

// One request to one model, from its start in the constructor to the parsed outcome. When the
// settings give no endpoint, the attempt is settled at once with that error and no transfer is
// started.
class Attempt {
 public:
  Attempt(const config::Config& config, std::string model, const std::string& audio, const std::string& context,
          const std::shared_ptr<Signal>& signal)
      : model_(std::move(model)) {
    auto ep = config.gemini(model_, config::GeminiModel::stt);
    if (!ep) {
      outcome_ = err(ep.error());
      return;
    }
    label_ = ep->ai_studio ? "AI Studio" : "Vertex";
    provider_ = ep->ai_studio ? "aistudio" : "vertex";
    http::Request req = http::post(http::fresh(), ep->url);
    req.header("x-goog-api-key", ep->key, true).json(request_body(model_, audio, context)).time_limit(attempt_limit);
    // The callback holds its own share of the signal and no pointer to this Attempt. A transfer
    // that ends after the caller has returned therefore still finds a live mutex and counter.
    transfer_ = http::start(std::move(req), [signal] {
      {
        std::lock_guard lock(signal->mu);
        ++signal->ends;
      }
      signal->cv.notify_all();
    });
  }

  const std::string& model() const { return model_; }

  // True once the outcome is known; a finished transfer is metered here, the
  // first time it is seen.
  bool settled() {
    if (outcome_) return true;
    if (!transfer_.done()) return false;
    http::Raw raw = transfer_.wait();
    auto body = http::meter(label_, provider_, "stt", raw);
    if (body) {
      outcome_ = parse(*body, label_);
    } else {
      outcome_ = err(body.error());
    }
    return true;
  }
  // settled() has to come first, as outcome_ is empty before that. False can mean failed or still
  // running, so callers that need the difference ask settled() as well.
  bool succeeded() { return settled() && outcome_->ok(); }
  // Call only after settled() has returned true; until then there is no value to refer to.
  tavelo::Result<std::vector<Segment>>& outcome() { return *outcome_; }

 private:
  std::string model_;
  std::string label_;
  std::string provider_;
  http::Transfer transfer_;  // dropped unfinished: the request is abandoned and not metered
  std::optional<tavelo::Result<std::vector<Segment>>> outcome_;
};

// Waits until one of `attempts` has settled or `deadline` passes; true when
// something settled.
bool wait_any(Signal& signal, std::initializer_list<Attempt*> attempts,
              std::optional<Clock::time_point> deadline = std::nullopt) {
  for (;;) {
    // The count is read before the attempts are polled. A transfer that ends between the poll and
    // the wait has then already changed it, and the wait returns at once instead of sleeping
    // through that end.
    std::uint64_t seen;
    {
      std::lock_guard lock(signal.mu);
      seen = signal.ends;
    }
    bool any = false;
    // settled() stands on the left of the || so that each attempt is polled, and a finished one
    // metered, even after another has settled.
    for (Attempt* a : attempts) any = a->settled() || any;
    if (any) return true;
    std::unique_lock lock(signal.mu);
    auto changed = [&] { return signal.ends != seen; };
    if (deadline) {
      if (!signal.cv.wait_until(lock, *deadline, changed)) {
        // Polling may meter and parse a reply, so the mutex is released first and other ending
        // transfers can still report.
        lock.unlock();
        for (Attempt* a : attempts) any = a->settled() || any;
        return any;
      }
    } else {
      signal.cv.wait(lock, changed);
    }
  }
}

void wait_for(Signal& signal, Attempt& a) {
  while (!a.settled()) wait_any(signal, {&a});
}

// Moves the segments out, so it may be called once per attempt and only after that attempt has
// succeeded.
Transcript answer(Attempt& a, bool backup) {
  return Transcript{std::move(a.outcome().value()), a.model(), backup};
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

void to_json(nlohmann::ordered_json& j, const Segment& s) { j = {{"lang", s.lang}, {"text", s.text}}; }

void to_json(nlohmann::ordered_json& j, const Transcript& t) {
  j = nlohmann::ordered_json::object();
  j["segments"] = t.segments;
  j["model"] = t.model;
  j["backup"] = t.backup;
}

// ---- helpers ------------------------------------------------------------------------

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape at the very end still fits: in "%41" the size is 3 and 0 + 2 < 3. Broken ones such
    // as "%4" or "%zz" stay as they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Checked only after all escapes are joined, because one character can span several, as in
  // "%E3%81%82".
  return speech_text::valid_utf8(bytes);
}

std::string context_of(const std::map<std::string, std::string>& headers) {
  const std::string* value = nullptr;
  for (const auto& [name, v] : headers) {
    if (strcasecmp(name.c_str(), "x-stt-context") == 0) {
      value = &v;
      break;
    }
  }
  if (value == nullptr || value->empty()) return {};
  for (unsigned char c : *value) {
    // One forbidden byte drops the whole context. The recording is still transcribed, only without
    // the spelling help.
    if ((c < 32 || c > 126) && c != '\t') return {};
  }
  // Decoding comes before the cut so that the limit counts characters: "%E3%81%82" takes nine
  // places in the header but counts as one.
  return speech_text::first(percent_decode(*value), max_context);
}

// Each branch gives a name that differs from the primary, so the race does not ask the same model
// twice. On "vertex", "gemini-2.5-flash" is backed by "gemini-3.8-flash"; elsewhere it is backed
// by "gemini-3.1-flash-lite".
std::string backup_model(const config::Config& config, std::string_view primary) {
  if (config.voice_provider() == "vertex") return primary.starts_with("gemini-2") ? "gemini-3.8-flash" : "gemini-2.5-flash";
  return primary == "gemini-3.1-flash-lite" ? "gemini-3.8-flash" : "gemini-3.1-flash-lite";
}

Json request_body(std::string_view model, const std::string& base64_audio, const std::string& context) {
  std::string user = context.empty() ? std::string("Transcribe this recording.") : std::string(context_intro) + "\n" + context;
  // Names starting with "gemini-2" are sent a numeric budget, all others a named level, so a model
  // with a new prefix gets the level form.
  Json thinking = model.starts_with("gemini-2") ? Json{{"thinkingBudget", 0}} : Json{{"thinkingLevel", "low"}};
  // Describes the same shape that parse reads, so property names and language codes must change in
  // both places.
  Json schema = {
      {"type", "OBJECT"},
      {"properties",
       {{"segments",
         {{"type", "ARRAY"},
          {"items",
           {{"type", "OBJECT"},
            {"properties", {{"lang", {{"type", "STRING"}, {"enum", {"ja", "zh"}}}}, {"text", {{"type", "STRING"}}}}},
            {"required", {"lang", "text"}}}}}}}},
      {"required", {"segments"}}};
  return Json{
      {"systemInstruction", {{"parts", Json::array({{{"text", prompt}}})}}},
      {"contents",
       Json::array({{{"role", "user"},
                     {"parts", Json::array({{{"text", user}},
                                            {{"inlineData", {{"mimeType", "audio/wav"}, {"data", base64_audio}}}}})}}})},
      {"generationConfig",
       {{"temperature", 0},
        {"maxOutputTokens", 2048},
        {"thinkingConfig", thinking},
        {"responseMimeType", "application/json"},
        {"responseSchema", schema}}}};
}

tavelo::Result<std::vector<Segment>> parse(const Json& reply, std::string_view label) {
  const Json* parts = jpath::find(reply, "/candidates/0/content/parts");
  if (parts == nullptr || !parts->is_array()) return err(std::string(label) + " 沒有回傳轉寫結果");
  std::string text;
  for (const Json& part : *parts) {
    if (!part.is_object()) continue;
    auto thought = part.find("thought");
    // Thought parts hold the model's reasoning, and mixing them in would spoil the JSON. The
    // remaining parts are joined first, since the answer may be split between them.
    if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) continue;
    auto t = part.find("text");
    if (t != part.end() && t->is_string()) text += t->get_ref<const std::string&>();
  }
  constexpr const char* bad = "轉寫結果格式不對";
  // The last argument turns exceptions off, so bad JSON, and also an empty text, comes back as a
  // discarded value.
  Json out = Json::parse(text, nullptr, false);
  if (out.is_discarded() || !out.is_object()) return err(bad);
  auto list = out.find("segments");
  if (list == out.end() || !list->is_array()) return err(bad);
  std::vector<Segment> segments;
  for (const Json& s : *list) {
    if (!s.is_object()) return err(bad);
    auto lang = s.find("lang");
    auto said = s.find("text");
    if (lang == s.end() || said == s.end() || !lang->is_string() || !said->is_string()) return err(bad);
    const std::string& l = lang->get_ref<const std::string&>();
    std::string trimmed = speech_text::trim(said->get_ref<const std::string&>());
    // A wrongly typed entry fails the whole reply, but a well-formed one that is blank or in
    // another language is only dropped. If nothing remains, the result is an empty list and not an
    // error, which is how a silent recording ends.
    if (trimmed.empty() || (l != "ja" && l != "zh")) continue;
    // Neighbours in one language are joined without a space: ja "A", ja "B", zh "C" become ja "AB"
    // and zh "C". A dropped entry between two of them does not keep them apart.
    if (!segments.empty() && segments.back().lang == l) {
      segments.back().text += trimmed;
    } else {
      segments.push_back(Segment{l, std::move(trimmed)});
    }
  }
  return segments;
}

// ---- the breaker --------------------------------------------------------------------------

Breaker::Breaker(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

// Erases the failures together with any rest, so two failures add up only when no success was
// reported between them.
void Breaker::ok(const std::string& model) {
  std::lock_guard lock(mu_);
  entries_.erase(model);
}

void Breaker::fail(const std::string& model) {
  std::lock_guard lock(mu_);
  const auto now = now_();
  Entry& e = entries_[model];
  // timings() takes its own lock while mu_ is held, so code that holds g_timings_mu must not call
  // into a breaker.
  const auto t = timings();
  // With a window of 600 s and a rest of 300 s, failures at 0 s and 500 s rest the model until 800
  // s. With failures at 0 s and 600 s the first is already too old, and only one is left.
  std::erase_if(e.failures, [&](Clock::time_point at) { return now - at >= t.window; });
  e.failures.push_back(now);
  if (e.failures.size() >= 2) e.until = now + t.rest;
}

bool Breaker::resting(const std::string& model) {
  std::lock_guard lock(mu_);
  const auto now = now_();
  Entry& e = entries_[model];
  if (!e.until) return false;
  if (now < *e.until) return true;
  // The end of a rest also forgets the failures behind it, so two new ones are needed for the next
  // rest.
  e = Entry{};
  return false;
}

namespace {
std::mutex g_breaker_mu;
Breaker* g_breaker = nullptr;
}  // namespace

Breaker& breaker() {
  std::lock_guard lock(g_breaker_mu);
  if (g_breaker == nullptr) g_breaker = new Breaker();  // lives as long as the process
  return *g_breaker;
}

namespace testing {

void set_timings(const Timings& t) {
  std::lock_guard lock(g_timings_mu);
  g_timings = t;
}

void reset_breaker(std::function<Clock::time_point()> now) {
  std::lock_guard lock(g_breaker_mu);
  // References handed out by breaker() die here, so no transcription may be running during a
  // reset.
  delete g_breaker;
  g_breaker = new Breaker(std::move(now));
}

}  // namespace testing

// ---- the call -------------------------------------------------------------------------------

tavelo::Result<Transcript> transcribe(const config::Config& config, const std::string& wav, const std::string& context) {
  const std::string primary = config.sttModel.empty() ? std::string(config::default_stt_model) : config.sttModel;
  // A primary without an endpoint ends the call with its own error before the audio is encoded,
  // and the backup is not tried.
  if (auto ep = config.gemini(primary, config::GeminiModel::stt); !ep) return err(ep.error());
  const std::string backup = backup_model(config, primary);
  const std::string audio = base64(wav);
  auto signal = std::make_shared<Signal>();
  Breaker& br = breaker();
  const testing::Timings t = timings();

  // While the primary rests the order is reversed and nothing overlaps: the backup runs to its
  // end, and the primary starts only if it failed. The breaker hears of neither result, so a
  // success here does not shorten the rest.
  if (br.resting(primary)) {
    Attempt b(config, backup, audio, context, signal);
    wait_for(*signal, b);
    if (b.succeeded()) return answer(b, true);
    Attempt p(config, primary, audio, context, signal);
    wait_for(*signal, p);
    if (p.succeeded()) return answer(p, false);
    return err(p.outcome().error());
  }

  const auto started = Clock::now();
  Attempt p(config, primary, audio, context, signal);
  // True means the primary settled within the hedge time, 4 s by default. If it failed, the backup
  // starts at once instead of waiting for the rest of that time.
  if (wait_any(*signal, {&p}, started + t.hedge)) {
    if (p.succeeded()) {
      br.ok(primary);
      return answer(p, false);
    }
    br.fail(primary);
    Attempt b(config, backup, audio, context, signal);
    wait_for(*signal, b);
    if (b.succeeded()) return answer(b, true);
    // When both models fail, the primary's error is the one reported, here and in the branches
    // below.
    return err(p.outcome().error());
  }

  // From here both requests run side by side; the slow primary is not given up.
  Attempt b(config, backup, audio, context, signal);
  while (!p.settled() && !b.settled()) wait_any(*signal, {&p, &b});

  // The primary is asked first, so it wins when both have settled.
  if (p.settled()) {
    if (p.succeeded()) {
      br.ok(primary);
      b.settled();  // a backup that also finished is metered
      return answer(p, false);
    }
    br.fail(primary);
    wait_for(*signal, b);
    if (b.succeeded()) return answer(b, true);
    return err(p.outcome().error());
  }

  if (b.succeeded()) {
    // Suppose the backup starts at 4 s and answers at 6 s. By default the primary then has until 7
    // s, and its answer at 6.5 s would still be used.
    const auto grace_end = Clock::now() + t.grace;
    while (!p.settled() && Clock::now() < grace_end) wait_any(*signal, {&p}, grace_end);
    if (p.succeeded()) {
      br.ok(primary);
      return answer(p, false);
    }
    // Also reached when the primary is merely still running. Losing to the backup counts as a
    // failure, so a model that is too slow twice within the window gets a rest.
    br.fail(primary);
    return answer(b, true);
  }

  // The backup has failed, so the primary is awaited with no deadline other than the limit of its
  // own request.
  wait_for(*signal, p);
  if (p.succeeded()) {
    br.ok(primary);
    return answer(p, false);
  }
  br.fail(primary);
  return err(p.outcome().error());
}

tavelo::Result<Transcript> stt_transcribe(config::ConfigState& config, bool raw, const std::string& bytes,
                                          const std::map<std::string, std::string>& headers) {
  if (!raw) return err("沒有收到錄音");
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return err("錄音格式不對");
  // Checked before encoding, which makes the audio a third longer: 10,485,760 bytes become
  // 13,981,016 characters.
  if (bytes.size() > max_bytes) return err("錄音太長，一次最多約 5 分鐘");
  std::string context = context_of(headers);
  try {
    return transcribe(config.get(), bytes, context);
  } catch (const std::exception& e) {
    // Only allocation can throw here; the learner sees the service's name.
    return err(std::string("轉寫失敗：") + e.what());
  }
}

}  // namespace stt
