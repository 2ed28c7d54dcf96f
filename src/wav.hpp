#pragma once
// Turning the raw samples of one recording into the file the page receives:
// resampling to 16 kHz, the checks that tell the learner what went wrong,
// clean-up (DC offset, trim, gain) and 16-bit mono PCM WAV. Pure functions.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "result.hpp"

namespace wav {

// Samples per analysis frame: 20 ms at 16 kHz.
inline constexpr std::size_t frame = 320;
// Size of the header every file we write starts with.
inline constexpr std::size_t header_size = 44;

// Low-pass filtered and decimated to the lower of the two rates; an unchanged
// copy when `from` is not above `to`.
std::vector<float> downsample(std::span<const float> samples, std::uint32_t from, std::uint32_t to);

// Refuses recordings that are too short, silent or without speech, with the
// sentence that tells the learner what to do. `elapsed`: how long it ran.
tavelo::Status check(std::span<const float> samples, std::chrono::nanoseconds elapsed);

// At least eight 20 ms frames clearly above the recording's own noise floor.
bool has_speech(std::span<const float> samples);

// DC removed, trimmed to the speech with 300 ms of margin, peak normalised.
std::vector<float> clean(std::span<const float> samples);

// A 16-bit mono PCM WAV file of the samples at `rate` Hz.
tavelo::Result<std::string> encode_wav(std::span<const float> samples, std::uint32_t rate);

// The 44-byte header of a 16-bit mono PCM file holding `data_bytes` of samples.
std::string header(std::uint32_t rate, std::uint32_t data_bytes);

// True for a RIFF/WAVE file whose format chunk and non-empty data chunk are
// complete: what a player can open.
bool readable(std::string_view bytes);

}  // namespace wav
