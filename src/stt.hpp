#pragma once
// Transcription of one recording through Gemini: language-tagged segments of
// the learner's mixed Japanese and Mandarin. A slow primary model is hedged by
// a backup model, and a primary that keeps failing rests for a while.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "result.hpp"

namespace stt {

using Clock = std::chrono::steady_clock;

struct Segment {
  std::string lang;  // "ja" or "zh"
  std::string text;
  bool operator==(const Segment&) const = default;
};

// The command's answer.
struct Transcript {
  std::vector<Segment> segments;
  std::string model;   // whose answer is used
  bool backup = false;  // that model is not the primary one
};

void to_json(nlohmann::ordered_json& j, const Segment& s);
void to_json(nlohmann::ordered_json& j, const Transcript& t);

// The longest recording accepted, in bytes (about five and a half minutes of
// 16 kHz 16-bit mono).
inline constexpr std::size_t max_bytes = 10'485'760;
// Characters of conversation context that reach the prompt.
inline constexpr std::size_t max_context = 1500;

// The command body: `raw` tells whether the page sent bytes; `headers` are the
// request's headers (names in any case).
tavelo::Result<Transcript> stt_transcribe(config::ConfigState& config, bool raw, const std::string& bytes,
                                          const std::map<std::string, std::string>& headers);

// From a copy of the settings: chooses the models and runs the race.
tavelo::Result<Transcript> transcribe(const config::Config& config, const std::string& wav, const std::string& context);

// The backup model for a primary model on the effective voice provider.
std::string backup_model(const config::Config& config, std::string_view primary);

// The generateContent request for one model.
nlohmann::json request_body(std::string_view model, const std::string& base64_audio, const std::string& context);

// The segments of a reply; `label` names the service in the messages.
tavelo::Result<std::vector<Segment>> parse(const nlohmann::json& reply, std::string_view label);

// "%XX" escapes decoded; the result read as UTF-8 (invalid bytes become U+FFFD).
std::string percent_decode(std::string_view text);

// The header's context: empty unless it is visible ASCII (tabs allowed);
// decoded and cut to its first `max_context` characters.
std::string context_of(const std::map<std::string, std::string>& headers);

// Rests a primary model that failed twice within 600 s, for 300 s.
class Breaker {
 public:
  explicit Breaker(std::function<Clock::time_point()> now = [] { return Clock::now(); });
  void ok(const std::string& model);
  void fail(const std::string& model);
  bool resting(const std::string& model);

 private:
  struct Entry {
    std::vector<Clock::time_point> failures;
    std::optional<Clock::time_point> until;
  };
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// The process-wide breaker, created on first use.
Breaker& breaker();

namespace testing {
// The race's waits and the breaker's windows; tests shorten them. The
// per-attempt time-out follows the HTTP module's own time scale.
struct Timings {
  std::chrono::nanoseconds hedge = std::chrono::seconds(4);   // backup starts after
  std::chrono::nanoseconds grace = std::chrono::seconds(1);   // a late primary may still win
  std::chrono::nanoseconds window = std::chrono::seconds(600);  // failures counted within
  std::chrono::nanoseconds rest = std::chrono::seconds(300);    // a failing primary rests for
};
void set_timings(const Timings& timings);
// Replaces the process-wide breaker's clock and forgets its entries.
void reset_breaker(std::function<Clock::time_point()> now = [] { return Clock::now(); });
}  // namespace testing

}  // namespace stt
