/*
 * Drives the recorder from start to WAV bytes without a microphone: a scripted device delivers
 * samples, a recording thread collects them and reports levels, and stopping returns the finished
 * take or an error text. Rig joins the fake device, a hand-moved clock and the recorder state, so
 * a take can be delivered at once and still count as seconds long. The order is start, wait for
 * delivery, move the clock, stop, because stop judges the length by that clock. The last test goes
 * through PortAudio instead, with ALSA reading its input from a file.
 */
#include "audio.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/capture.hpp"
#include "fakes/fake_server.hpp"
#include "fw/headless.hpp"


namespace {

using namespace std::chrono_literals;
using fakes::CaptureScript;
using fakes::FakeCapture;
using fakes::sample_bytes;

// A recording clock the test moves by hand.
struct ManualClock {
  // Shared with the functions handed out by fn, so they see later moves of the clock; atomic, so
  // another thread may read it while the test advances it.
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  void advance(std::chrono::nanoseconds d) { *ns += d.count(); }
  std::function<audio::Clock::time_point()> fn() const {
    return [ns = ns] { return audio::Clock::time_point(std::chrono::nanoseconds(ns->load())); };
  }
};

struct Rig {
  std::shared_ptr<FakeCapture> device;
  ManualClock clock;  // before `state`, which reads it
  audio::RecorderState state;
  // Guards levels and level_threads, which the recording thread appends to while the test reads
  // them.
  std::mutex mu;
  std::vector<double> levels;
  std::vector<std::thread::id> level_threads;

  // start_wait limits how long a start may wait for the device. The default of five seconds is a
  // ceiling and not a delay, as a device that starts at once does not use it up.
  explicit Rig(CaptureScript script, std::chrono::nanoseconds start_wait = 5s)
      : device(std::make_shared<FakeCapture>(std::move(script))), state(device, timing(start_wait)) {}

  // Runs while the members are still being initialised, so it may use only clock, which is ready
  // by then. The 1 ms level interval makes levels turn up even in very short takes.
  audio::Timing timing(std::chrono::nanoseconds start_wait) {
    audio::Timing t;
    t.start_wait = start_wait;
    t.level_every = 1ms;
    t.now = clock.fn();
    return t;
  }
  tavelo::Status start() {
    return audio::start_recording(
        [this](double v) {
          std::lock_guard lock(mu);
          levels.push_back(v);
          level_threads.push_back(std::this_thread::get_id());
        },
        state);
  }
  // Records the whole script, pretending it took `length`.
  tavelo::Result<std::string> take(std::chrono::nanoseconds length = 2s) {
    if (auto s = start(); !s) return tavelo::err(s.error());
    // Stopping earlier could cut the take short. The clock is moved only after delivery, so the
    // claimed length does not depend on how fast the test runs.
    EXPECT_TRUE(device->wait_delivered());
    clock.advance(length);
    return audio::stop_recording(state);
  }
};

// Reads the sample rate, which sits at byte 24 of a WAV header. memcpy copes with any alignment,
// and the little-endian field is read as the host's own integer.
std::uint32_t rate_of(const std::string& wav) {
  std::uint32_t v;
  std::memcpy(&v, wav.data() + 24, 4);
  return v;
}
// The header takes 44 bytes and a mono sample two: a file of 51244 bytes holds 25600 samples,
// which is 1.6 s at 16 kHz.
std::size_t samples_of(const std::string& wav) { return (wav.size() - 44) / 2; }
int peak_of(const std::string& wav) {
  int p = 0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    std::int16_t v;
    std::memcpy(&v, wav.data() + i, 2);
    // The sample is widened to int before its sign is dropped, because 32768 does not fit in 16
    // bits.
    p = std::max(p, std::abs(int(v)));
  }
  return p;
}

// Silence, a tone of `speech` seconds, silence: as a device delivers it.
template <class T>
std::vector<T> take_of(std::uint32_t rate, int channels, double lead, double speech, double tail, double amp,
                       T (*encode)(double)) {
  // Lengths are counted in frames and the same value is written once for each channel. At 48 kHz
  // stereo, 0.5 + 1.0 + 0.5 s makes 96000 frames and so 192000 samples.
  std::vector<T> out;
  auto n = [&](double s) { return static_cast<std::size_t>(s * rate); };
  std::size_t total = n(lead) + n(speech) + n(tail);
  for (std::size_t i = 0; i < total; ++i) {
    double v = 0;
    if (i >= n(lead) && i < n(lead) + n(speech)) v = amp * std::sin(2 * std::numbers::pi * 440.0 * i / rate);
    for (int c = 0; c < channels; ++c) out.push_back(encode(v));
  }
  return out;
}
// Half-second bursts of a tone with pauses between them, like a long talk.
std::vector<std::int16_t> talk(std::uint32_t rate, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Blocks of half a second alternate, beginning with silence: at 1000 Hz frames 0 to 499 are
    // silent and 500 to 999 carry the tone. The rate must be at least 2, since rate / 2 is a
    // divisor.
    bool on = (i / (rate / 2)) % 2 == 1;
    out[i] = on ? static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 100.0 * i / rate)) : 0;
  }
  return out;
}
float as_f32(double v) { return static_cast<float>(v); }
// Scaling by 32767 keeps 1.0 inside the range; an amplitude of 0.3 comes out as 9830.
std::int16_t as_i16(double v) { return static_cast<std::int16_t>(std::lround(v * 32767)); }
// Silence lies at 32768 in this format, so 0.3 becomes 42598 and the range -1 to 1 maps to 1 to
// 65535.
std::uint16_t as_u16(double v) { return static_cast<std::uint16_t>(std::lround(v * 32767 + 32768)); }

// Integer samples are divided by 32768, the unsigned ones after being shifted down by 32768, so
// 16384 gives 0.5. These quotients are exact in float, which allows plain equality. NaN and both
// infinities become silence.
TEST(AudioConvert, SampleTypes) {
  EXPECT_EQ(audio::to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(audio::to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(audio::to_float(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(audio::to_float(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(audio::to_float(0.25f), 0.25f);
  EXPECT_EQ(audio::to_float(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(audio::to_float(std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(audio::to_float(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(AudioRecorder, StereoTakeCleanedTo16kMono) {
  // 0.5 s silence, 1 s of speech, 0.5 s silence from a 48 kHz stereo device.
  CaptureScript s;
  s.config = {2, 48000, audio::SampleFormat::f32, "F32"};
  s.samples = sample_bytes(take_of<float>(48000, 2, 0.5, 1.0, 0.5, 0.3, as_f32));
  Rig rig(s);
  auto wav = rig.take();
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(rate_of(*wav), 16000u);
  // The speech plus 300 ms on each side, within a frame for the filter's spread.
  EXPECT_NEAR(double(samples_of(*wav)), 1.6 * 16000, 2 * 320.0);
  // 0.85 times 32767 is 27851.95. The tone went in at 0.3, so this also shows that a quiet take is
  // raised to a fixed peak.
  EXPECT_NEAR(peak_of(*wav), 27851, 2);  // 0.85 of full scale
}

TEST(AudioRecorder, EverySampleFormatAndRate) {
  struct Case {
    const char* name;
    audio::StreamConfig config;
    std::string bytes;
    // Rates above 16 kHz are brought down to 16 kHz, while a lower one such as 8 kHz stays as the
    // device gave it.
    std::uint32_t file_rate;
    // A frame is 320 samples in these cases. At 16 kHz that is 20 ms, so 15 frames add 0.3 s on
    // each side: 1.0 + 0.6 = 1.6 s. At 8 kHz the margin would be 0.6 s, more than the 0.5 s of
    // silence there is, so the whole 2.0 s remain.
    double kept_seconds;  // speech plus the 15-frame margins the file keeps
  } cases[] = {
      {"i16 mono 44.1k", {1, 44100, audio::SampleFormat::i16, "I16"},
       sample_bytes(take_of<std::int16_t>(44100, 1, 0.5, 1.0, 0.5, 0.3, as_i16)), 16000, 1.6},
      {"u16 stereo 16k", {2, 16000, audio::SampleFormat::u16, "U16"},
       sample_bytes(take_of<std::uint16_t>(16000, 2, 0.5, 1.0, 0.5, 0.3, as_u16)), 16000, 1.6},
      {"i16 mono 8k", {1, 8000, audio::SampleFormat::i16, "I16"},
       // frames are 40 ms at 8 kHz: the margins reach both ends
       sample_bytes(take_of<std::int16_t>(8000, 1, 0.5, 1.0, 0.5, 0.3, as_i16)), 8000, 2.0},
      {"f32 with 3 channels 96k", {3, 96000, audio::SampleFormat::f32, "F32"},
       sample_bytes(take_of<float>(96000, 3, 0.5, 1.0, 0.5, 0.3, as_f32)), 16000, 1.6},
  };
  for (auto& c : cases) {
    CaptureScript s;
    s.config = c.config;
    s.samples = c.bytes;
    Rig rig(s);
    auto wav = rig.take();
    ASSERT_TRUE(wav.ok()) << c.name << ": " << wav.error();
    EXPECT_EQ(rate_of(*wav), c.file_rate) << c.name;
    EXPECT_NEAR(double(samples_of(*wav)), c.kept_seconds * c.file_rate, 2 * 320.0) << c.name;
    EXPECT_NEAR(peak_of(*wav), 27851, 2) << c.name;
  }
}

TEST(AudioRecorder, BrokenDeviceSamplesBecomeSilence) {
  // A float device that now and then sends NaN or infinity: the take must
  // still come out as the speech it holds, not as noise or silence.
  auto x = take_of<float>(16000, 1, 0.5, 1.0, 0.5, 0.3, as_f32);
  // The step 997 is odd, so the indices alternate between even and odd: infinity at 0, NaN at 997,
  // infinity again at 1994.
  for (std::size_t i = 0; i < x.size(); i += 997) x[i] = (i % 2) ? std::numeric_limits<float>::quiet_NaN()
                                                                 : std::numeric_limits<float>::infinity();
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::f32, "F32"};
  s.samples = sample_bytes(x);
  Rig rig(s);
  auto wav = rig.take();
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_NEAR(double(samples_of(*wav)), 1.6 * 16000, 2 * 320.0);
  EXPECT_NEAR(peak_of(*wav), 27851, 2);
}

TEST(AudioRecorder, LevelsAreCappedAtFullScale) {
  // A float device past full scale from the first sample on.
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::f32, "F32"};
  // The tone peaks at 3.0 in a format whose full scale is 1.0 and has no silence around it, so a
  // level that was not capped would show up as a value other than 1.0.
  s.samples = sample_bytes(take_of<float>(16000, 1, 0.0, 1.0, 0.0, 3.0, as_f32));
  Rig rig(s);
  ASSERT_TRUE(rig.start().ok());
  ASSERT_TRUE(rig.device->wait_delivered());
  // Levels are sent by the recording thread; wait for one.
  auto got = [&] {
    std::lock_guard lock(rig.mu);
    return !rig.levels.empty();
  };
  // Waits up to about five seconds. got releases the lock before each sleep, so the recording
  // thread can add its level.
  for (int i = 0; i < 5000 && !got(); ++i) std::this_thread::sleep_for(1ms);
  // The recording is ended before the lock is taken; holding mu during the call could block the
  // recording thread in its own callback.
  ASSERT_TRUE(audio::cancel_recording(rig.state).ok());
  std::lock_guard lock(rig.mu);
  ASSERT_FALSE(rig.levels.empty());
  for (double v : rig.levels) EXPECT_EQ(v, 1.0);
  // Sent by the recording thread, never from the audio callback.
  for (auto id : rig.level_threads) EXPECT_NE(id, rig.device->audio_thread());
}

TEST(AudioRecorder, LevelEventsReachEveryWindow) {
  fw::headless::Harness h([](fw::Builder&) {});
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::i16, "I16"};
  s.samples = sample_bytes(take_of<std::int16_t>(16000, 1, 0.1, 0.5, 0.1, 0.5, as_i16));
  auto device = std::make_shared<FakeCapture>(s);
  audio::Timing t;
  t.level_every = 1ms;
  audio::RecorderState state(device, t);
  // This overload takes the app in place of a callback, and the levels come out as mic-level
  // events.
  ASSERT_TRUE(audio::start_recording(h.app(), state).ok());
  ASSERT_TRUE(device->wait_delivered());
  auto seen = [&] {
    for (const auto& e : h.emitted())
      if (e.event == "mic-level") return true;
    return false;
  };
  for (int i = 0; i < 5000 && !seen(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(audio::cancel_recording(state).ok());
  ASSERT_TRUE(seen());
  for (const auto& e : h.emitted()) {
    if (e.event != "mic-level") continue;
    EXPECT_EQ(e.target, "");  // all windows
    ASSERT_TRUE(e.payload.is_number());
    EXPECT_LE(e.payload.get<double>(), 1.0);
  }
}

TEST(AudioRecorder, StartFailuresLeaveTheRecorderIdle) {
  struct Case {
    const char* name;
    CaptureScript script;
    std::string want;
  };
  std::vector<Case> cases;
  // Each case edits a fresh script, so it differs from the default only in what its edit changes.
  auto add = [&](const char* name, auto edit, std::string want) {
    CaptureScript s;
    edit(s);
    cases.push_back({name, s, std::move(want)});
  };
  add("no device", [](CaptureScript& s) { s.no_device = true; }, "找不到麥克風");
  add("config", [](CaptureScript& s) { s.config_error = "busy"; }, "無法讀取麥克風設定：busy");
  add("no channels", [](CaptureScript& s) { s.config.channels = 0; },
      "無法讀取麥克風設定：the device reports no input channels");
  add("rate 0", [](CaptureScript& s) { s.config.sample_rate = 0; },
      "無法讀取麥克風設定：the device reports a sample rate of 0");
  // The comma joins two assignments in one statement. The message quotes format_name, so the name
  // has to be set along with the enum value.
  add("format", [](CaptureScript& s) { s.config.format = audio::SampleFormat::other, s.config.format_name = "I32"; },
      "不支援的音訊格式 I32");
  add("build", [](CaptureScript& s) { s.build_error = "device in use"; }, "無法開啟麥克風：device in use");
  add("play", [](CaptureScript& s) { s.play_error = "stream refused"; }, "無法開始錄音：stream refused");
  // An exception from the device layer is reported with the same text as a device that never
  // starts.
  add("layer fails without a word", [](CaptureScript& s) { s.throw_on_device = true; },
      "麥克風沒有啟動，請確認已允許 Tavelo 使用麥克風");
  for (auto& c : cases) {
    Rig rig(c.script);
    auto r = rig.start();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
    // A failed start must not leave a half-open recording behind, and stop would reveal one.
    auto stop = audio::stop_recording(rig.state);
    ASSERT_FALSE(stop.ok());
    EXPECT_EQ(stop.error(), "not recording") << c.name;
  }
}

TEST(AudioRecorder, DeviceThatNeverStarts) {
  CaptureScript s;
  s.hold_play = true;
  s.samples = sample_bytes(std::vector<float>(9600, 0.5f));
  // The short limit makes start give up after 20 ms while the script holds the stream back until
  // release.
  Rig rig(s, 20ms);
  auto r = rig.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "麥克風沒有啟動，請確認已允許 Tavelo 使用麥克風");
  EXPECT_EQ(audio::stop_recording(rig.state).error(), "not recording");
  // Once the stream does start, the stray thread closes it by itself.
  rig.device->release();
  EXPECT_TRUE(rig.device->wait_closed());
  std::lock_guard lock(rig.mu);
  // Samples from a stream that start had already given up on must not reach the level callback.
  EXPECT_TRUE(rig.levels.empty());
}

TEST(AudioRecorder, StateMachine) {
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::f32, "F32"};
  s.samples = sample_bytes(take_of<float>(16000, 1, 0.5, 1.0, 0.5, 0.3, as_f32));
  Rig rig(s);

  EXPECT_TRUE(audio::cancel_recording(rig.state).ok());  // idle: still fine
  ASSERT_TRUE(rig.start().ok());
  auto again = rig.start();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already recording");
  // The refused second start opened no stream of its own.
  EXPECT_EQ(rig.device->streams_built(), 1);
  ASSERT_TRUE(rig.device->wait_delivered());
  rig.clock.advance(2s);
  EXPECT_TRUE(audio::stop_recording(rig.state).ok());  // the first recording went on
  EXPECT_EQ(audio::stop_recording(rig.state).error(), "not recording");

  // A finished recording leaves the state ready for the next one. Cancelling throws the take away,
  // so the stop that follows finds nothing to return.
  ASSERT_TRUE(rig.start().ok());
  EXPECT_TRUE(audio::cancel_recording(rig.state).ok());
  EXPECT_TRUE(rig.device->wait_closed());
  EXPECT_EQ(audio::stop_recording(rig.state).error(), "not recording");
}

TEST(AudioRecorder, DisconnectKeepsWhatArrived) {
  // 0.1 s of sound, then the device goes away; the learner waited a second.
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::f32, "F32"};
  s.samples = sample_bytes(std::vector<float>(1600, 0.2f));
  s.disconnect = true;
  Rig rig(s);
  // Capturing has to begin before the recording does, because the disconnect message is written
  // while the take is running.
  testing::internal::CaptureStderr();
  auto wav = rig.take(1s);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error(), "麥克風沒有送出聲音：請再試一次，或換一個輸入裝置");
  EXPECT_THAT(err, testing::HasSubstr("audio stream error: device disconnected\n"));

  // The samples are the same as before and only the claimed length differs: 300 ms counts as too
  // short, and that is reported ahead of the lack of sound.
  Rig quick(s);
  auto short_take = quick.take(300ms);
  EXPECT_EQ(short_take.error(), "錄音太短：點一下麥克風開始說話");
}

TEST(AudioRecorder, SpeechCheckReachesThePage) {
  CaptureScript s;
  s.config = {1, 16000, audio::SampleFormat::i16, "I16"};
  // A full second of zeros is delivered here, so the device works but is silent, and the text
  // differs from that of a device that sent too little.
  s.samples = sample_bytes(std::vector<std::int16_t>(16000, 0));
  Rig rig(s);
  EXPECT_EQ(rig.take().error(), "麥克風沒有收到聲音：請確認已允許 Tavelo 使用麥克風，或檢查輸入裝置");
}

TEST(AudioRecorder, RecordingThreadFailure) {
  CaptureScript s;
  s.samples = sample_bytes(std::vector<float>(9600, 0.5f));
  auto device = std::make_shared<FakeCapture>(s);
  audio::Timing t;
  t.level_every = 1ms;
  audio::RecorderState state(device, t);
  // The callback throws on the recording thread, after start has already succeeded, so the failure
  // can only be reported by the later stop.
  ASSERT_TRUE(audio::start_recording([](double) { throw std::runtime_error("sink failed"); }, state).ok());
  ASSERT_TRUE(device->wait_closed());  // the thread died and dropped its stream
  auto r = audio::stop_recording(state);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recorder thread panicked");
}

TEST(AudioRecorder, RecordingHasAnUpperBound) {
  // 331 s from a 1 kHz device: past the bound, so the take is refused.
  auto x = talk(1000, 331);
  CaptureScript s;
  s.config = {1, 1000, audio::SampleFormat::i16, "I16"};
  s.samples = sample_bytes(x);
  s.frames_per_buffer = 4096;
  Rig rig(s);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.start().ok());
  ASSERT_TRUE(rig.device->wait_delivered());
  // Clock and samples are kept in agreement, so the take is long by either measure.
  rig.clock.advance(331s);
  auto r = audio::stop_recording(rig.state);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "錄音太長，一次最多約 5 分鐘");
  EXPECT_THAT(err, testing::HasSubstr("later samples are dropped"));

  // Just under the bound is kept.
  CaptureScript under = s;
  under.samples = sample_bytes(talk(1000, 329));
  Rig ok(under);
  auto kept = ok.take(329s);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(rate_of(*kept), 1000u);
}

}  // namespace

namespace {

// The real capture layer against an ALSA device that reads a file, unpaced:
// samples pour in far faster than real time, so the take reaches the
// recording bound at once.
TEST(AudioPortAudio, DefaultDeviceFromAnAlsaFile) {
  // The process id in the folder name keeps test programs running at the same time out of each
  // other's files.
  auto home = std::filesystem::temp_directory_path() / ("tavelo-alsa-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  {
    std::ofstream raw(home / "in.raw", std::ios::binary);
    std::vector<float> tone = take_of<float>(44100, 2, 0.2, 1.0, 0.2, 0.3, as_f32);
    raw.write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(float)));
    // The unnamed stream is closed at the end of this statement, so the settings are on disk
    // before ALSA looks for them.
    std::ofstream(home / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                      << "  infile \"" << (home / "in.raw").string() << "\"\n  format \"raw\"\n}\n";
  }
  // ALSA looks for .asoundrc under HOME, so this has to be set before PortAudio is first used.
  fakes::ScopedEnv scoped("HOME", home.string());
  auto device = audio::portaudio_host()->default_input_device();
  if (!device) GTEST_SKIP() << "this PortAudio build sees no ALSA device";
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();
  // Lets go of the probing handle before the recorder opens the device for itself.
  device.reset();

  audio::RecorderState state;
  testing::internal::CaptureStderr();
  auto started = audio::start_recording([](double) {}, state);
  ASSERT_TRUE(started.ok()) << started.error();
  std::this_thread::sleep_for(200ms);
  auto r = audio::stop_recording(state);
  testing::internal::GetCapturedStderr();
  // How much arrives in 200 ms depends on the machine, so a finished take, one that is too long
  // and one without speech are all accepted.
  if (r.ok()) {
    EXPECT_EQ(rate_of(*r), 16000u);
  } else {
    EXPECT_THAT(r.error(), testing::AnyOf(testing::Eq("錄音太長，一次最多約 5 分鐘"),
                                          testing::StartsWith("沒有聽到說話聲"),
                                          testing::StartsWith("麥克風沒有收到聲音")));
  }
  // The error_code form keeps a failed cleanup from throwing out of the test.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace
