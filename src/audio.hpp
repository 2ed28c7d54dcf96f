#pragma once
// Recording one utterance at a time from the default microphone. The capture
// layer sits behind an interface (PortAudio in the program, a scripted source
// in tests); a recording thread owns the stream, the audio callback only
// copies samples, and the recorder hands back a cleaned 16-bit mono WAV file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fw/handle.hpp"
#include "result.hpp"

namespace audio {

using Clock = std::chrono::steady_clock;

// ---- the capture layer --------------------------------------------------------

enum class SampleFormat { f32, i16, u16, other };

// A device's default input configuration; nothing in it is ever changed.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::f32;
  std::string format_name;  // the layer's short name, such as "F32" or "I32"
};

// One delivered buffer of interleaved samples of the stream's sample type;
// `count` counts samples, not frames. Runs on the system's audio thread.
using DataCallback = std::function<void(const void* samples, std::size_t count)>;
// A stream fault, also a disconnected device. Runs on the audio thread.
using ErrorCallback = std::function<void(const std::string& text)>;

// An input stream. Destroying it closes it: no callback runs afterwards.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual tavelo::Status play() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual tavelo::Result<StreamConfig> default_input_config() = 0;
  virtual tavelo::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                     ErrorCallback error) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // The default input device, or nullptr when there is none.
  virtual std::unique_ptr<Device> default_input_device() = 0;
};

// The system's audio through PortAudio.
std::shared_ptr<Host> portaudio_host();

// ---- the recorder -----------------------------------------------------------------

// What a recording thread hands back: mono samples at the device's rate.
struct Captured {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  bool full = false;  // the buffer reached its bound and later samples were dropped
};

// The recorder's waits, and the clock a recording's length is read from.
// Tests shorten them.
struct Timing {
  std::chrono::nanoseconds start_wait = std::chrono::seconds(10);
  std::chrono::nanoseconds level_every = std::chrono::milliseconds(50);
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The longest recording kept, a little beyond the longest upload the
// transcription accepts.
inline constexpr std::chrono::seconds max_length{330};

// Receives the level 0..1 of the samples since the previous call.
using LevelSink = std::function<void(double level)>;

// The recording in progress: its stop signal, its thread and when it began.
struct Active {
  struct Run;
  explicit Active(std::unique_ptr<Run> run);
  Active(Active&&) noexcept;
  Active& operator=(Active&&) noexcept;
  ~Active();  // a recording still running is told to stop and let go

  std::unique_ptr<Run> run;
};

// The recorder's managed state: the recording in progress, or none.
struct RecorderState {
  RecorderState();  // the system's audio, real timings
  explicit RecorderState(std::shared_ptr<Host> host, Timing timing = {});
  ~RecorderState();
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;

  std::mutex mu;
  std::optional<Active> active;
  std::shared_ptr<Host> host;
  Timing timing;
};

// Opens the default microphone on a recording thread and waits (holding the
// recorder's lock) until its stream runs; "mic-level" goes to every window.
tavelo::Status start_recording(fw::AppHandle app, RecorderState& state);
tavelo::Status start_recording(LevelSink levels, RecorderState& state);
// Ends the recording and answers the cleaned WAV file's bytes.
tavelo::Result<std::string> stop_recording(RecorderState& state);
// Ends the recording, if any, and throws it away.
tavelo::Status cancel_recording(RecorderState& state);

// Samples of one sample type as floats in -1..1; not-a-number and infinite
// values become 0.
float to_float(float v);
float to_float(std::int16_t v);
float to_float(std::uint16_t v);

}  // namespace audio

namespace tavelo {
using RecorderState = ::audio::RecorderState;
}  // namespace tavelo
