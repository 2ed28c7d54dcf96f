#include "wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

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

double mean(std::span<const float> x) {
  double sum = 0;
  for (float v : x) sum += v;
  return x.empty() ? 0.0 : sum / static_cast<double>(x.size());
}

// The level at the 10th percentile: the recording's own noise floor.
double floor_level(std::vector<double> levels) {
  std::size_t at = levels.size() / 10;
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
  return levels[at];
}

}  // namespace

std::vector<float> downsample(std::span<const float> x, std::uint32_t from, std::uint32_t to) {
  if (from <= to || x.empty()) return std::vector<float>(x.begin(), x.end());

  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  const double fc = 0.45 / ratio;
  std::array<double, taps> h{};
  double sum = 0;
  for (int k = -half_taps; k <= half_taps; ++k) {
    double v = k == 0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
    v *= 0.54 + 0.46 * std::cos(std::numbers::pi * k / half_taps);
    h[static_cast<std::size_t>(k + half_taps)] = v;
    sum += v;
  }

  const std::size_t n = x.size();
  const auto out_len = static_cast<std::size_t>(std::floor(static_cast<double>(n) / ratio));
  std::vector<float> y(out_len);
  for (std::size_t i = 0; i < out_len; ++i) {
    const auto c = static_cast<std::size_t>(std::floor(ratio * static_cast<double>(i)));
    double acc;
    if (c >= half_taps && c + half_taps < n) {
      // Four running sums let the loop run without waiting on each addition.
      const float* p = x.data() + (c - half_taps);
      double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      for (std::size_t k = 0; k + 4 <= taps; k += 4) {
        a0 += h[k] * p[k];
        a1 += h[k + 1] * p[k + 1];
        a2 += h[k + 2] * p[k + 2];
        a3 += h[k + 3] * p[k + 3];
      }
      acc = (a0 + a1) + (a2 + a3) + h[taps - 1] * p[taps - 1];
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
  return y;
}

bool has_speech(std::span<const float> x) {
  const std::size_t count = x.size() / frame;
  if (count == 0) return false;
  const double m = mean(x);
  std::vector<double> levels(count);
  for (std::size_t f = 0; f < count; ++f) {
    double s = 0;
    for (std::size_t j = f * frame; j < (f + 1) * frame; ++j) {
      double d = x[j] - m;
      s += d * d;
    }
    levels[f] = std::sqrt(s / static_cast<double>(frame));
  }
  const double threshold = std::max(2.5 * floor_level(levels), 0.0015);
  auto voiced = std::count_if(levels.begin(), levels.end(), [&](double l) { return l > threshold; });
  return voiced >= 8;
}

tavelo::Status check(std::span<const float> x, std::chrono::nanoseconds elapsed) {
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
  const double m = mean(x);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(x[i] - m);

  const std::size_t count = (y.size() + frame - 1) / frame;
  std::vector<double> levels(count);
  for (std::size_t f = 0; f < count; ++f) {
    const std::size_t begin = f * frame;
    const std::size_t end = std::min(begin + frame, y.size());
    double s = 0;
    for (std::size_t j = begin; j < end; ++j) s += static_cast<double>(y[j]) * y[j];
    levels[f] = std::sqrt(s / static_cast<double>(end - begin));
  }
  const double loudest = *std::max_element(levels.begin(), levels.end());
  const double threshold = std::max(3.0 * floor_level(levels), 0.08 * loudest);

  std::size_t start = 0;
  std::size_t end = y.size();
  auto above = [&](double l) { return l > threshold; };
  auto first = std::find_if(levels.begin(), levels.end(), above);
  if (first != levels.end()) {
    auto f = static_cast<std::size_t>(first - levels.begin());
    start = (f - std::min<std::size_t>(f, 15)) * frame;
    auto last = std::find_if(levels.rbegin(), levels.rend(), above);
    auto l = static_cast<std::size_t>(levels.rend() - last) - 1;
    end = (l + 16) * frame;
  }
  end = std::min(end, y.size());
  start = std::min(start, end);

  std::vector<float> z(y.begin() + static_cast<std::ptrdiff_t>(start), y.begin() + static_cast<std::ptrdiff_t>(end));
  float peak = 0;
  for (float v : z) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0001f) {
    const float gain = std::min(0.85f / peak, 12.0f);
    for (float& v : z) v *= gain;
  }
  return z;
}

std::string header(std::uint32_t rate, std::uint32_t data_bytes) {
  std::string h(header_size, '\0');
  std::memcpy(h.data(), "RIFF", 4);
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
  if (x.size() > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) return err("wav: too many samples for one file");
  const auto data_bytes = static_cast<std::uint32_t>(x.size() * 2);
  std::string out = header(rate, data_bytes);
  out.resize(header_size + data_bytes);
  char* p = out.data() + header_size;
  for (float v : x) {
    std::int16_t s = 0;
    if (!std::isnan(v)) s = static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    auto u = static_cast<std::uint16_t>(s);
    *p++ = static_cast<char>(u & 0xFF);
    *p++ = static_cast<char>(u >> 8);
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
      return format && size > 0 && size <= b.size() - body;
    }
    // Chunks are padded to an even length.
    std::size_t next = body + size + (size & 1u);
    if (next <= at || next > b.size()) return false;
    at = next;
  }
  return false;
}

}  // namespace wav
