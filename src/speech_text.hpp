#pragma once
// Small UTF-8 helpers shared by transcription and synthesis.
#include <cstddef>
#include <string>
#include <string_view>

namespace speech_text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Unicode white space removed from both ends (U+3000 included). The input is
// expected to be valid UTF-8.
std::string trim(std::string_view text);

// Number of code points of valid UTF-8 text.
std::size_t length(std::string_view text);

// The first `n` code points (never cut inside a character).
std::string first(std::string_view text, std::size_t n);

}  // namespace speech_text
