// WAV bytes from outside (a speech service's reply, a cache file) and the
// recording path's clean-up on any run of samples.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)wav::readable(std::string_view(reinterpret_cast<const char*>(data), size));

  // Capture hands over finite samples; the bytes become such samples.
  std::vector<float> samples(size / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  for (float& s : samples)
    if (!std::isfinite(s)) s = 0;
  static constexpr std::uint32_t kRates[] = {8000, 16000, 22050, 44100, 48000, 96000};
  std::uint32_t rate = size ? kRates[data[0] % 6] : 16000;
  auto down = wav::downsample(samples, rate, 16000);
  (void)wav::check(down, std::chrono::seconds(2));
  (void)wav::has_speech(down);
  auto cleaned = wav::clean(down);
  if (auto file = wav::encode_wav(cleaned, 16000); file && !cleaned.empty() && !wav::readable(*file)) std::abort();
  return 0;
}
