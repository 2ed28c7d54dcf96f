#pragma once
// Speaking one Japanese line through Gemini in a resident's voice, with a
// cache on disk so a line, voice and model is synthesised only once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "fw/handle.hpp"
#include "result.hpp"

namespace tts {

// The longest line spoken at once, in characters.
inline constexpr std::size_t max_chars = 400;

struct Preset {
  std::string voice;  // a prebuilt voice name
  std::string style;  // how the line is delivered
  bool operator==(const Preset&) const = default;
};

// The voice and style of a speaker id: "narrator", "slow", "role-<g>-<dialect>"
// or "p-<g>-<age>-<dialect>-<pace>-<tone>-<voice>"; nothing for anything else.
std::optional<Preset> preset(std::string_view speaker);
// The phrase for a dialect word ("std", "kyoto", "kansai").
std::optional<std::string_view> accent(std::string_view dialect);
// The "rate=" parameter of a MIME type, 24000 when there is none.
std::uint32_t sample_rate(std::string_view mime);
// Raw 16-bit mono PCM inside a WAV header.
std::string wrap_pcm(std::string_view pcm, std::uint32_t rate);
// Bytes as lowercase hexadecimal digits.
std::string hex(std::string_view bytes);
// The cache file's name without ".wav".
std::string cache_key(std::string_view model, std::string_view voice, std::string_view style, std::string_view text);
// The text part of the request.
std::string prompt(std::string_view style, std::string_view text);

// Asks Gemini for the line; the WAV file's bytes or a message naming the service.
tavelo::Result<std::string> synthesize(const config::Endpoint& endpoint, std::string_view voice,
                                       std::string_view prompt_text);

// The command body, with the cache under the application's cache folder.
tavelo::Result<std::string> tts_speak(const fw::AppHandle& app, config::ConfigState& config, const std::string& text,
                                      const std::string& speaker);
// The same with the cache folder given (or the reason there is none).
tavelo::Result<std::string> tts_speak(const tavelo::Result<std::filesystem::path>& cache_dir,
                                      config::ConfigState& config, const std::string& text,
                                      const std::string& speaker);

}  // namespace tts
