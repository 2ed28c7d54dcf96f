/*
 * Resamples, judges, trims and packs the float samples of one recording. Downsampling builds a
 * low-pass of 49 taps and runs it through a filter chosen once for the processor. The speech test
 * and the clean-up both work on the levels of 320-sample frames around the recording's mean, and
 * both take the quiet end of those levels as the noise floor. The encoder writes a 44-byte header
 * and 16-bit samples, and the reader walks the chunks of such a file. Nothing is shared between
 * calls except the choice of filter.
 */
#include "wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wav {

using tavelo::err;

namespace {

constexpr int half_taps = 24;
constexpr std::size_t taps = 2 * half_taps + 1;

void put16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint16_t get16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// One output away from the ends: the 49 taps against x[0..48], on vectors
// of four doubles with three running sums, so the loop never waits on one
// addition before the next. The code the vectors become depends on the
// function this is inlined into (two SSE2 halves, or one AVX register).
using v4d = double __attribute__((vector_size(32)));

// Four rounds of 12 cover taps 0 to 47 and the last tap is added by itself, so the loop fits only
// a tap count of 12n + 1. Both pointers need 49 readable doubles. memcpy loads them because
// neither is promised to be aligned to 32 bytes.
inline __attribute__((always_inline)) double dot(const double* h, const double* x) {
  v4d a0 = {}, a1 = {}, a2 = {};
  for (std::size_t k = 0; k < taps - 1; k += 12) {
    v4d h0, h1, h2, x0, x1, x2;
    std::memcpy(&h0, h + k, sizeof h0);
    std::memcpy(&h1, h + k + 4, sizeof h1);
    std::memcpy(&h2, h + k + 8, sizeof h2);
    std::memcpy(&x0, x + k, sizeof x0);
    std::memcpy(&x1, x + k + 4, sizeof x1);
    std::memcpy(&x2, x + k + 8, sizeof x2);
    a0 += h0 * x0;
    a1 += h1 * x1;
    a2 += h2 * x2;
  }
  v4d s = a0 + a1 + a2;
  return (s[0] + s[1]) + (s[2] + s[3]) + h[taps - 1] * x[taps - 1];
}

// The filter over all outputs. Inputs are widened to doubles a block at a
// time, in a buffer that stays in the cache, not 49 times per output.
inline __attribute__((always_inline)) void filter(std::span<const float> x, const double* h, double sum, double ratio,
                                                  std::span<float> y) {
  const std::size_t n = x.size();
  constexpr std::size_t block = 1024;
  std::vector<double> wide;
  for (std::size_t i0 = 0; i0 < y.size(); i0 += block) {
    const std::size_t i1 = std::min(y.size(), i0 + block);
    const auto c0 = static_cast<std::size_t>(ratio * static_cast<double>(i0));
    const auto c1 = static_cast<std::size_t>(ratio * static_cast<double>(i1 - 1));
    // Input range this block needs. At 48 kHz to 16 kHz the ratio is 3, so outputs 1024 to 2047
    // have centres 3072 to 6141 and need inputs 3048 to 6165; hi is one past the last.
    const std::size_t lo = c0 >= half_taps ? c0 - half_taps : 0;
    const std::size_t hi = std::min(n, c1 + half_taps + 1);
    wide.assign(x.begin() + static_cast<std::ptrdiff_t>(lo), x.begin() + static_cast<std::ptrdiff_t>(hi));
    for (std::size_t i = i0; i < i1; ++i) {
      // Positive values: truncation is the floor.
      const auto c = static_cast<std::size_t>(ratio * static_cast<double>(i));
      double acc;
      if (c >= half_taps && c + half_taps < n) {
        acc = dot(h, wide.data() + (c - half_taps - lo));
      } else {
        // Near the ends the missing inputs are left out, yet the full tap sum
        // still divides.
        acc = 0;
        for (int k = -half_taps; k <= half_taps; ++k) {
          auto at = static_cast<std::ptrdiff_t>(c) + k;
          if (at < 0 || at >= static_cast<std::ptrdiff_t>(n)) continue;
          acc += h[static_cast<std::size_t>(k + half_taps)] * x[static_cast<std::size_t>(at)];
        }
      }
      y[i] = static_cast<float>(acc / sum);
    }
  }
}

void filter_plain(std::span<const float> x, const double* h, double sum, double ratio, std::span<float> y) {
  filter(x, h, sum, ratio, y);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void filter_wide(std::span<const float> x, const double* h, double sum,
                                                     double ratio, std::span<float> y) {
  filter(x, h, sum, ratio, y);
}
#endif

using Filter = void (*)(std::span<const float>, const double*, double, double, std::span<float>);

Filter pick_filter() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return filter_wide;
#endif
  return filter_plain;
}

// Sums of many floats in doubles, four at a time.
double sum(std::span<const float> x) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= x.size(); i += 4) {
    a0 += x[i];
    a1 += x[i + 1];
    a2 += x[i + 2];
    a3 += x[i + 3];
  }
  for (; i < x.size(); ++i) a0 += x[i];
  return (a0 + a1) + (a2 + a3);
}

double sum_sq(std::span<const float> x, double m) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= x.size(); i += 4) {
    double d0 = x[i] - m, d1 = x[i + 1] - m, d2 = x[i + 2] - m, d3 = x[i + 3] - m;
    a0 += d0 * d0;
    a1 += d1 * d1;
    a2 += d2 * d2;
    a3 += d3 * d3;
  }
  for (; i < x.size(); ++i) {
    double d = x[i] - m;
    a0 += d * d;
  }
  return (a0 + a1) + (a2 + a3);
}

double mean(std::span<const float> x) { return x.empty() ? 0.0 : sum(x) / static_cast<double>(x.size()); }

// The level at the 10th percentile: the recording's own noise floor.
double floor_level(std::vector<double> levels) {
  // levels must not be empty. It is a copy because nth_element reorders it, while clean still
  // needs its frames in order afterwards. With 50 frames the index is 5, the sixth quietest.
  std::size_t at = levels.size() / 10;
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
  return levels[at];
}

}  // namespace

std::vector<float> downsample(std::span<const float> x, std::uint32_t from, std::uint32_t to) {
  if (from <= to || x.empty()) return std::vector<float>(x.begin(), x.end());

  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  // Cutoff in cycles per input sample. From 48000 to 16000 it is 0.15, or 7200 Hz, a little below
  // the 8000 Hz that the output rate can carry; anything above would fold back as false tones.
  const double fc = 0.45 / ratio;
  std::array<double, taps> h{};
  double sum = 0;
  for (int k = -half_taps; k <= half_taps; ++k) {
    // Sinc value; at k = 0 the quotient would be 0/0, so its limit 2 fc is used.
    double v = k == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
    // Hamming window: 1 at the centre tap, 0.08 at both ends.
    v *= 0.54 + 0.46 * std::cos(std::numbers::pi * k / half_taps);
    h[static_cast<std::size_t>(k + half_taps)] = v;
    sum += v;
  }

  static const Filter run = pick_filter();
  // Both values are positive, so truncation is the floor.
  const auto out_len = static_cast<std::size_t>(static_cast<double>(x.size()) / ratio);
  std::vector<float> y(out_len);
  run(x, h.data(), sum, ratio, y);
  return y;
}

bool has_speech(std::span<const float> x) {
  // Only whole frames count: up to 319 samples at the end are ignored, and fewer than 320 in total
  // means no speech.
  const std::size_t count = x.size() / frame;
  if (count == 0) return false;
  const double m = mean(x);
  std::vector<double> levels(count);
  for (std::size_t f = 0; f < count; ++f)
    levels[f] = std::sqrt(sum_sq(x.subspan(f * frame, frame), m) / static_cast<double>(frame));
  // The fixed minimum matters when the floor is near zero: with a floor of 0.0002 the factor gives
  // 0.0005, and faint hiss would pass as speech.
  const double threshold = std::max(2.5 * floor_level(levels), 0.0015);
  auto voiced = std::count_if(levels.begin(), levels.end(), [&](double l) { return l > threshold; });
  return voiced >= 8;
}

tavelo::Status check(std::span<const float> x, std::chrono::nanoseconds elapsed) {
  // 4000 samples are a quarter of a second at 16 kHz. The time elapsed tells the two causes apart:
  // under 800 ms the learner stopped early, otherwise the microphone delivered too little. This
  // check comes first, so the later ones never see an empty span.
  if (x.size() < 4000) {
    if (elapsed < std::chrono::milliseconds(800)) return err("錄音太短：點一下麥克風開始說話");
    return err("麥克風沒有送出聲音：請再試一次，或換一個輸入裝置");
  }
  if (std::all_of(x.begin(), x.end(), [](float v) { return std::fabs(v) < 0.0001f; }))
    return err("麥克風沒有收到聲音：請確認已允許 Tavelo 使用麥克風，或檢查輸入裝置");
  if (!has_speech(x)) return err("沒有聽到說話聲：靠近麥克風再說一次");
  return {};
}

std::vector<float> clean(std::span<const float> x) {
  if (x.empty()) return {};
  // y = x - m is formed only where it is kept; levels read it on the fly.
  const double m = mean(x);
  // Rounded up, so a partial last frame gets a level too, divided by its own length. 700 samples
  // make three frames, the last of 60.
  const std::size_t count = (x.size() + frame - 1) / frame;
  std::vector<double> levels(count);
  for (std::size_t f = 0; f < count; ++f) {
    const std::size_t begin = f * frame;
    const std::size_t len = std::min(frame, x.size() - begin);
    levels[f] = std::sqrt(sum_sq(x.subspan(begin, len), m) / static_cast<double>(len));
  }
  const double loudest = *std::max_element(levels.begin(), levels.end());
  const double threshold = std::max(3.0 * floor_level(levels), 0.08 * loudest);

  std::size_t start = 0;
  std::size_t end = x.size();
  auto above = [&](double l) { return l > threshold; };
  auto first = std::find_if(levels.begin(), levels.end(), above);
  if (first != levels.end()) {
    auto f = static_cast<std::size_t>(first - levels.begin());
    // 15 frames are the 300 ms margin. Subtracting at most f keeps the unsigned index from
    // wrapping: f = 4 starts at frame 0, f = 20 at sample 1600.
    start = (f - std::min<std::size_t>(f, 15)) * frame;
    auto last = std::find_if(levels.rbegin(), levels.rend(), above);
    auto l = static_cast<std::size_t>(levels.rend() - last) - 1;
    // One frame for l itself and 15 after it; this can pass the end of the recording, hence the
    // clamp below.
    end = (l + 16) * frame;
  }
  end = std::min(end, x.size());
  start = std::min(start, end);

  std::vector<float> z(end - start);
  float peak = 0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    z[i] = static_cast<float>(x[start + i] - m);
    peak = std::max(peak, std::fabs(z[i]));
  }
  // A peak this small is left alone rather than amplified. Otherwise the gain brings the peak to
  // 0.85 but never exceeds 12: a peak of 0.5 gets 1.7, a peak of 0.01 gets 12 and ends at 0.12.
  if (peak > 0.0001f) {
    const float gain = std::min(0.85f / peak, 12.0f);
    for (float& v : z) v *= gain;
  }
  return z;
}

std::string header(std::uint32_t rate, std::uint32_t data_bytes) {
  std::string h(header_size, '\0');
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts everything after its own field: 44 - 8 = 36 header bytes plus the
  // samples.
  put32(h, 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h, 16, 16);
  put16(h, 20, 1);
  put16(h, 22, 1);
  put32(h, 24, rate);
  put32(h, 28, rate * 2);
  put16(h, 32, 2);
  put16(h, 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h, 40, data_bytes);
  return h;
}

tavelo::Result<std::string> encode_wav(std::span<const float> x, std::uint32_t rate) {
  // Keeps 36 + 2n within the 32-bit size field of the header.
  if (x.size() > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) return err("wav: too many samples for one file");
  const auto data_bytes = static_cast<std::uint32_t>(x.size() * 2);
  std::string out = header(rate, data_bytes);
  out.resize(header_size + data_bytes);
  char* p = out.data() + header_size;
  std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Four samples at a time; x86 stores little-endian, as the file wants.
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
  for (; i + 4 <= x.size(); i += 4) {
    __m128 v = _mm_loadu_ps(x.data() + i);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // not a number: 0
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    // Truncates towards zero like the cast in the loop below, so both give the same value for a
    // sample.
    __m128i s = _mm_cvttps_epi32(_mm_mul_ps(v, scale));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * i), _mm_packs_epi32(s, s));
  }
#endif
  for (; i < x.size(); ++i) {
    float v = x[i];
    std::int16_t s = 0;
    // A NaN stays 0: clamp would pass it through, and converting it to an integer is undefined.
    if (!std::isnan(v)) s = static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    auto u = static_cast<std::uint16_t>(s);
    p[2 * i] = static_cast<char>(u & 0xFF);
    p[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return out;
}

bool readable(std::string_view b) {
  if (b.size() < header_size || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return false;
  bool format = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string_view id = b.substr(at, 4);
    std::uint32_t size = get32(b, at + 4);
    std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > b.size()) return false;
      std::uint16_t channels = get16(b, body + 2);
      std::uint32_t rate = get32(b, body + 4);
      std::uint16_t bits = get16(b, body + 14);
      if (channels == 0 || rate == 0 || bits == 0) return false;
      format = true;
    } else if (id == "data") {
      // The first data chunk decides. It must come after the format chunk, and its announced size
      // has to fit in what is left of the bytes.
      return format && size > 0 && size <= b.size() - body;
    }
    // Chunks are padded to an even length.
    std::size_t next = body + size + (size & 1u);
    // next <= at catches a sum that wrapped where size_t has 32 bits; without it the walk could go
    // backwards or never end.
    if (next <= at || next > b.size()) return false;
    at = next;
  }
  return false;
}

}  // namespace wav
