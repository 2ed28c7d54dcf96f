// The work stop_recording does on the main thread once the learner stops
// talking: resample, check, clean and encode one recording.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "../tests/fakes/capture.hpp"
#include "audio.hpp"
#include "wav.hpp"

namespace {

// Mono samples as the recorder keeps them: speech-like bursts over a quiet floor.
std::vector<float> recording(double seconds, std::uint32_t rate) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so each run times the
    // same samples.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly. They scale to 0 up to just under 1, so the floor stays
    // within 0.001 of zero.
    float floor = 0.002f * (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f);
    // Blocks last a third of a second, 16,000 samples at 48 kHz. The first of every three is quiet
    // and the next two carry the tone, so each second starts with a pause.
    bool talking = (i / (rate / 3)) % 3 != 0;
    float voice = talking ? 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / rate)) : 0.0f;
    x[i] = floor + voice;
  }
  return x;
}

// The input is built once, ahead of the loop, so its cost stays out of the timing. A failed check
// would not stop the cleaning and encoding.
void CleanUp60s48k(benchmark::State& state) {
  const auto x = recording(60, 48000);
  for (auto _ : state) {
    auto y = wav::downsample(x, 48000, 16000);
    auto ok = wav::check(y, std::chrono::seconds(60));
    benchmark::DoNotOptimize(ok);
    auto z = wav::clean(y);
    auto file = wav::encode_wav(z, 16000);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(CleanUp60s48k)->Unit(benchmark::kMillisecond);

void Downsample60s48k(benchmark::State& state) {
  const auto x = recording(60, 48000);
  for (auto _ : state) benchmark::DoNotOptimize(wav::downsample(x, 48000, 16000));
}
BENCHMARK(Downsample60s48k)->Unit(benchmark::kMillisecond);

void Downsample60s44k(benchmark::State& state) {
  const auto x = recording(60, 44100);
  for (auto _ : state) benchmark::DoNotOptimize(wav::downsample(x, 44100, 16000));
}
BENCHMARK(Downsample60s44k)->Unit(benchmark::kMillisecond);

void CheckCleanEncode60s16k(benchmark::State& state) {
  const auto y = recording(60, 16000);
  for (auto _ : state) {
    auto ok = wav::check(y, std::chrono::seconds(60));
    benchmark::DoNotOptimize(ok);
    auto file = wav::encode_wav(wav::clean(y), 16000);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(CheckCleanEncode60s16k)->Unit(benchmark::kMillisecond);

// The whole stop_recording of a 60 s take from a 48 kHz stereo device:
// stopping the thread, taking the samples, then the chain above.
void StopRecording60s48kStereo(benchmark::State& state) {
  const auto mono = recording(60, 48000);
  std::vector<float> stereo;
  stereo.reserve(mono.size() * 2);
  // Interleaved frames with the same value left and right: 2,880,000 mono samples become 5,760,000
  // floats, matching the two channels in the script's config.
  for (float v : mono) {
    stereo.push_back(v);
    stereo.push_back(v);
  }
  fakes::CaptureScript script;
  script.config = {2, 48000, audio::SampleFormat::f32, "F32"};
  script.samples = fakes::sample_bytes(stereo);
  for (auto _ : state) {
    state.PauseTiming();
    auto device = std::make_shared<fakes::FakeCapture>(script);
    audio::Timing timing;
    auto start = audio::Clock::now();
    // Every reading gives the same instant, 60 s after `start`, whatever the real time is.
    timing.now = [start] { return start + std::chrono::seconds(60); };
    audio::RecorderState recorder(device, timing);
    // Waiting for delivery before the timer resumes keeps the fake's feeding of samples out of the
    // measurement. If the start fails, the wait is skipped.
    if (!audio::start_recording([](double) {}, recorder) || !device->wait_delivered()) {
      state.SkipWithError("recording did not run");
      break;
    }
    state.ResumeTiming();
    auto file = audio::stop_recording(recorder);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(StopRecording60s48kStereo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
