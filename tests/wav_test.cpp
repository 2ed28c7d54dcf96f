/*
 * Exercises the audio functions in wav.hpp with synthetic signals: resampling, the checks that
 * refuse a recording, trimming with gain, and encoding to a 16-bit mono WAV. The generators at the
 * top build tones, repeatable noise and recordings with chosen loud frames, and the small readers
 * below them measure levels or pick fields out of encoded bytes. Expected values sit close to the
 * limits, so a shift of one frame or one sample in the code under test shows up as a failure. The
 * tests share no state and can run in any order.
 */
#include "wav.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<float> tone(std::size_t n, double hz, double rate, float amp) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return out;
}

// Deterministic white noise in -amp..amp.
std::vector<float> noise(std::size_t n, float amp, std::uint32_t seed = 7) {
  std::vector<float> out(n);
  for (auto& v : out) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same samples on every run.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; dividing by 2^24 gives 0 up to but not including 1,
    // which is then stretched to -1..1. A shifted value of 2^23 becomes 0.5 and ends up as 0.
    v = amp * (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f);
  }
  return out;
}

// A quiet floor with loud frames at the given frame indexes (20 ms each).
std::vector<float> with_loud_frames(std::size_t frames, std::vector<std::size_t> loud, float dc = 0) {
  auto x = noise(frames * wav::frame, 0.001f);
  for (auto f : loud) {
    // Alternating signs keep the loud frames from adding an offset of their own. Each index must
    // be below the frame count, since the write is unchecked.
    for (std::size_t j = 0; j < wav::frame; ++j) x[f * wav::frame + j] = (j % 2 ? 0.1f : -0.1f);
  }
  // Added last, so the offset shifts floor and loud frames alike.
  for (auto& v : x) v += dc;
  return x;
}

float peak(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// Needs from < to: an empty range would divide by zero.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(to - from));
}

// Copies bytes in host order, which matches WAV's little-endian fields only on a little-endian
// machine. The caller must make sure four bytes exist at the offset.
std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
std::int16_t sample(const std::string& b, std::size_t i) {
  std::int16_t v;
  // Samples start after the 44-byte header, two bytes each, so sample 3 is read at byte 50.
  std::memcpy(&v, b.data() + 44 + 2 * i, 2);
  return v;
}

TEST(WavDownsample, LengthsAndPassThrough) {
  // The output length is in * 16000 / from, rounded down: 1001 samples at 44100 Hz give 363.17, so
  // 363. Rates at or below the target leave the input as it is.
  struct Case {
    std::uint32_t from;
    std::size_t in;
    std::size_t out;
  } cases[] = {
      {48000, 48000, 16000}, {48000, 1000, 333}, {44100, 44100, 16000}, {44100, 1001, 363},
      {16000, 1234, 1234},   {8000, 777, 777},
  };
  for (const auto& c : cases) {
    auto y = wav::downsample(std::vector<float>(c.in, 0.25f), c.from, 16000);
    EXPECT_EQ(y.size(), c.out) << c.from << " " << c.in;
  }
  EXPECT_TRUE(wav::downsample({}, 48000, 16000).empty());
  auto x = noise(500, 0.5f);
  EXPECT_EQ(wav::downsample(x, 16000, 16000), x);
  EXPECT_EQ(wav::downsample(x, 8000, 16000), x);
}

TEST(WavDownsample, KeepsSpeechBandAndStopsAliases) {
  // Unit gain in the pass band, strong attenuation above the 7.2 kHz cut-off.
  auto low = wav::downsample(tone(48000, 1000, 48000, 0.5f), 48000, 16000);
  // Without filtering, 12 kHz would fold down to 4 kHz at the 16 kHz output rate, right inside the
  // speech band.
  auto high = wav::downsample(tone(48000, 12000, 48000, 0.5f), 48000, 16000);
  // The first and last 100 outputs are skipped because the filter lacks inputs there. A sine of
  // amplitude 0.5 has an RMS of about 0.354.
  EXPECT_NEAR(rms(low, 100, low.size() - 100), 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_LT(rms(high, 100, high.size() - 100), 0.005);

  // Near the ends fewer inputs count but the full tap sum still divides, so
  // a constant input reads lower there than in the middle.
  auto flat = wav::downsample(std::vector<float>(3000, 1.0f), 48000, 16000);
  EXPECT_NEAR(flat[500], 1.0f, 1e-4);
  EXPECT_LT(flat[0], 0.75f);
  EXPECT_GT(flat[0], 0.25f);
}

TEST(WavCheck, RefusalsInOrder) {
  const std::string too_short = "錄音太短：點一下麥克風開始說話";
  const std::string no_sound = "麥克風沒有送出聲音：請再試一次，或換一個輸入裝置";
  const std::string silent = "麥克風沒有收到聲音：請確認已允許 Tavelo 使用麥克風，或檢查輸入裝置";
  const std::string no_speech = "沒有聽到說話聲：靠近麥克風再說一次";
  // Both lists differ only in frame 60, which stands apart from the run 20..26: eight loud frames
  // are enough, and they need not be adjacent.
  std::vector<std::size_t> seven = {20, 21, 22, 23, 24, 25, 26};
  std::vector<std::size_t> eight = {20, 21, 22, 23, 24, 25, 26, 60};
  struct Case {
    const char* name;
    std::vector<float> x;
    std::chrono::nanoseconds elapsed;
    std::string want;  // empty: passes
  } cases[] = {
      {"3999 after 0.5 s", std::vector<float>(3999, 0.3f), 500ms, too_short},
      {"3999 after 1 s", std::vector<float>(3999, 0.3f), 1s, no_sound},
      {"3999 after 0.8 s", std::vector<float>(3999, 0.3f), 800ms, no_sound},
      {"exact zeros", std::vector<float>(4000, 0.0f), 1s, silent},
      {"below 0.0001", std::vector<float>(8000, 0.00009f), 1s, silent},
      {"steady noise", noise(32000, 0.2f), 2s, no_speech},
      {"7 loud frames", with_loud_frames(100, seven), 2s, no_speech},
      {"8 loud frames", with_loud_frames(100, eight), 2s, ""},
      {"8 loud frames over a DC offset", with_loud_frames(100, eight, 0.3f), 2s, ""},
      {"only a DC offset", with_loud_frames(100, {}, 0.3f), 2s, no_speech},
  };
  for (const auto& c : cases) {
    auto r = wav::check(c.x, c.elapsed);
    if (c.want.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error());
    } else {
      // Stops the test here, because the error text is read next and exists only for a refusal.
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.want) << c.name;
    }
  }
  // At 16 kHz a 20 ms frame is 320 samples, so 319 do not fill even one, however loud they are.
  EXPECT_FALSE(wav::has_speech(std::vector<float>(319, 0.5f)));
}

TEST(WavClean, TrimsToSpeechWithMargin) {
  // Loud frames 40..49 of 100: 15 frames before, 15 after the last one's end.
  std::vector<std::size_t> loud;
  for (std::size_t f = 40; f < 50; ++f) loud.push_back(f);
  auto z = wav::clean(with_loud_frames(100, loud));
  // The kept range runs from frame 40 - 15 = 25 to 50 + 15 = 65, which is 40 frames.
  EXPECT_EQ(z.size(), 40u * wav::frame);
  EXPECT_NEAR(peak(z), 0.85f, 1e-5);

  // Speech from frame 3: the margin reaches the beginning.
  auto early = wav::clean(with_loud_frames(100, {3, 4, 5}));
  EXPECT_EQ(early.size(), (5u + 16) * wav::frame);

  // Speech in the last frames: the end is the last sample.
  auto late = wav::clean(with_loud_frames(100, {98, 99}));
  // The start is 98 - 15 = 83 and the end is clamped to 100, leaving 17 frames.
  EXPECT_EQ(late.size(), (100u - 83) * wav::frame);
}

TEST(WavClean, DcGainAndRecordingsWithoutSpeech) {
  // Every frame equally loud: nothing passes the threshold, all is kept.
  std::vector<float> square(5000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = 0.3f + (i % 2 ? 0.05f : -0.05f);
  auto z = wav::clean(square);
  ASSERT_EQ(z.size(), square.size());
  double mean = 0;
  for (float v : z) mean += v;
  EXPECT_NEAR(mean / z.size(), 0.0, 1e-6);
  // Reaching 0.85 would take a gain of 17, so the cap decides and the peak stops at 0.05 * 12 =
  // 0.6.
  EXPECT_NEAR(peak(z), 0.6f, 1e-5);  // peak 0.05: gain capped at 12

  for (auto& v : square) v = (v - 0.3f) * 10;  // peak 0.5: gain 1.7
  EXPECT_NEAR(peak(wav::clean(square)), 0.85f, 1e-5);

  EXPECT_TRUE(wav::clean({}).empty());
  std::vector<float> zeros(1000, 0.0f);
  // A zero peak gives no usable gain, so silence must come back unchanged rather than as NaN.
  EXPECT_EQ(wav::clean(zeros), zeros);
}

TEST(WavEncode, HeaderAndSamples) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> x = {1.0f, -1.0f, 0.5f, nan, inf, -inf, 2.0f, 0.0f, -0.5f};
  // Values are clamped to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and is
  // stored as 16383. NaN becomes 0.
  std::vector<std::int16_t> want = {32767, -32767, 16383, 0, 32767, -32767, 32767, 0, -16383};
  auto r = wav::encode_wav(x, 16000);
  ASSERT_TRUE(r.ok());
  const std::string& b = *r;
  ASSERT_EQ(b.size(), 44 + 2 * x.size());
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own tag and size field: 62 bytes in total minus 8 is 54.
  EXPECT_EQ(u32(b, 4), 36 + 2 * x.size());
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1);
  EXPECT_EQ(u16(b, 22), 1);
  EXPECT_EQ(u32(b, 24), 16000u);
  // Bytes per second: 16000 samples of two bytes on one channel.
  EXPECT_EQ(u32(b, 28), 32000u);
  EXPECT_EQ(u16(b, 32), 2);
  EXPECT_EQ(u16(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32(b, 40), 2 * x.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sample(b, i), want[i]) << i;
  EXPECT_TRUE(wav::readable(b));

  // Encoding nothing succeeds and yields a bare header, which the reader check below refuses.
  auto empty = wav::encode_wav({}, 8000);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 44u);
  EXPECT_EQ(u32(*empty, 24), 8000u);
}

TEST(WavReadable, OnlyCompleteFilesWithSound) {
  std::string good = *wav::encode_wav(std::vector<float>(100, 0.1f), 24000);
  EXPECT_TRUE(wav::readable(good));
  EXPECT_FALSE(wav::readable(good.substr(0, good.size() - 1)));  // data cut short
  EXPECT_FALSE(wav::readable(*wav::encode_wav({}, 24000)));       // no samples
  // The four data bytes match the declared size, leaving the zero rate as the reason for refusal.
  EXPECT_FALSE(wav::readable(wav::header(0, 4) + "abcd"));         // rate 0
  EXPECT_FALSE(wav::readable("RIFF"));
  // Longer than a header, so it is refused for its missing tags and not for its length.
  EXPECT_FALSE(wav::readable(std::string(60, '\0')));
  std::string odd = good;
  // Replaces only the WAVE tag at byte 8; sizes and samples stay valid.
  std::memcpy(odd.data() + 8, "AVI ", 4);
  EXPECT_FALSE(wav::readable(odd));
}

}  // namespace
