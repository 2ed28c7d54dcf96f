/*
 * Records microphone input on a dedicated thread and turns it into a WAV file. start_recording
 * spawns the thread and waits on a ReadyChannel while capture opens the device and starts its
 * stream; from then on the audio callback mixes each buffer to mono and appends it to a
 * SampleBuffer. Meanwhile the thread sends level events, keeps a spare chunk allocated and watches
 * a StopChannel. stop_recording takes the run out of the shared state, joins the thread, then
 * resamples, checks, cleans and encodes what it captured, while cancel_recording joins and
 * discards. The second half implements the Host, Device and Stream interfaces on PortAudio.
 */
#include "audio.hpp"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <variant>

#include "wav.hpp"

namespace audio {

using tavelo::err;

namespace {

constexpr const char* not_started = "麥克風沒有啟動，請確認已允許 Tavelo 使用麥克風";
constexpr const char* too_long = "錄音太長，一次最多約 5 分鐘";

// ---- channels between start_recording and the recording thread -------------------

// One-way stop signal; the sender's disappearance counts as a stop.
struct StopChannel {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;

  // The flag is never cleared, so one channel serves one recording and sending twice does no harm.
  void send() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
  }
  // True when a stop arrived before `deadline`.
  bool wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mu);
    // The predicate is tested before sleeping, so a stop sent before this call returns true at
    // once, and spurious wake-ups do not end the wait.
    return cv.wait_until(lock, deadline, [&] { return stop; });
  }
};

// The thread's one answer: success or a message. Left unanswered when the
// thread ends without saying.
struct ReadyChannel {
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
  bool gone = false;
  std::optional<std::string> failure;

  // The first answer wins; a later one is dropped, so a result the starter has already read cannot
  // change.
  void answer(std::optional<std::string> message) {
    {
      std::lock_guard lock(mu);
      if (answered) return;
      answered = true;
      failure = std::move(message);
    }
    cv.notify_all();
  }
  // Sets a separate flag rather than an answer, so the waiter can tell a thread that ended
  // silently from one that reported success or failure.
  void hang_up() {
    {
      std::lock_guard lock(mu);
      gone = true;
    }
    cv.notify_all();
  }
};

// Closes the ready channel from the thread's side whatever way it ends.
struct ReadySender {
  std::shared_ptr<ReadyChannel> ch;
  ~ReadySender() { ch->hang_up(); }
  void ok() { ch->answer(std::nullopt); }
  void fail(const std::string& message) { ch->answer(message); }
};

// What the recording thread ended with.
struct Outcome {
  // Set when an exception left capture; value then still holds its default, an empty Captured, and
  // must not be used.
  bool panicked = false;
  std::variant<Captured, std::string> value;
};

// ---- the sample buffer ---------------------------------------------------------------

// Mono samples in chunks of 30 s. The recording thread keeps a spare chunk
// ready, so the audio callback appends without allocating.
class SampleBuffer {
 public:
  // At 48000 Hz capture passes a chunk of 1,440,000 and a cap of 15,840,000 samples, so room for
  // 11 + 2 = 13 chunks is reserved and push_back in the audio callback does not reallocate the
  // outer vector.
  SampleBuffer(std::size_t chunk, std::size_t cap) : chunk_(chunk), cap_(cap) {
    current_.reserve(chunk_);
    chunks_.reserve(cap_ / chunk_ + 2);
  }

  std::mutex mu;

  // With `mu` held.
  void append(float v) {
    // The flag is raised by the first dropped sample, not by reaching the cap: a recording of
    // exactly cap_ samples does not count as full.
    if (total_ >= cap_) {
      full_ = true;
      return;
    }
    if (current_.size() == current_.capacity()) {
      // Moving hands the chunk's storage over without copying samples. Taking the spare leaves
      // none behind, which is the sign for top_up to allocate the next one.
      chunks_.push_back(std::move(current_));
      current_ = std::move(spare_);
      spare_ = {};
      // Only when the recording thread fell behind.
      if (current_.capacity() < chunk_) current_.reserve(chunk_);
    }
    current_.push_back(v);
    ++total_;
  }

  // Called by the recording thread now and then: allocates outside the lock.
  void top_up() {
    {
      std::lock_guard lock(mu);
      // No spare is needed if one is waiting or the current chunk can hold everything up to the
      // cap. With 11 chunks of 30 s, the eleventh reaches 330 s, so no twelfth is allocated.
      if (spare_.capacity() > 0 || total_ + (current_.capacity() - current_.size()) >= cap_) return;
    }
    std::vector<float> next;
    next.reserve(chunk_);
    std::lock_guard lock(mu);
    // Tested again because the lock was released while allocating.
    if (spare_.capacity() == 0) spare_ = std::move(next);
  }

  bool full() {
    std::lock_guard lock(mu);
    return full_;
  }

  // Once the stream is gone.
  Captured take(std::uint32_t rate) {
    std::lock_guard lock(mu);
    Captured c;
    c.sample_rate = rate;
    c.full = full_;
    // A recording that fits in one chunk is moved out whole; a longer one is joined into a single
    // vector, which briefly needs memory for both copies.
    if (chunks_.empty()) {
      c.samples = std::move(current_);
    } else {
      c.samples.reserve(total_);
      for (const auto& ch : chunks_) c.samples.insert(c.samples.end(), ch.begin(), ch.end());
      c.samples.insert(c.samples.end(), current_.begin(), current_.end());
    }
    chunks_.clear();
    current_ = {};
    spare_ = {};
    return c;
  }

 private:
  std::size_t chunk_;
  std::size_t cap_;
  std::vector<std::vector<float>> chunks_;
  std::vector<float> current_;
  std::vector<float> spare_;
  std::size_t total_ = 0;
  bool full_ = false;
};

// What the audio callback touches: the buffer, the channel count and the peak
// since the last level event. Nothing else runs there.
struct CallbackState {
  std::shared_ptr<SampleBuffer> buffer;
  std::size_t channels = 1;
  std::atomic<float> peak{0.0f};
  std::atomic<bool> fresh{false};

  template <class T>
  void on_data(const T* data, std::size_t count) {
    // Integer division ignores an incomplete last frame. channels must not be 0, which capture
    // checks before it builds this state.
    const std::size_t frames = count / channels;
    float local = 0.0f;
    {
      // One lock for the whole buffer, as append expects. The recording thread holds this mutex
      // only briefly while the stream runs, so the callback is not kept waiting by an allocation.
      std::lock_guard lock(buffer->mu);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += to_float(data[f * channels + c]);
        // The mono value is the mean of the channels: 0.5 and -0.1 give 0.2. The peak is taken
        // from this mix, and also from samples the full buffer drops.
        float mono = sum / static_cast<float>(channels);
        local = std::max(local, std::fabs(mono));
        buffer->append(mono);
      }
    }
    float seen = peak.load(std::memory_order_relaxed);
    // Raises the shared peak to the local one without a lock. If the recording thread resets it to
    // 0 in between, the exchange fails, seen is reloaded and the loop tries again, so this
    // buffer's peak is not lost.
    while (local > seen && !peak.compare_exchange_weak(seen, local, std::memory_order_relaxed)) {
    }
    fresh.store(true, std::memory_order_release);
  }
};

// T must match the format in config, since the callback only delivers untyped memory. The lambda
// shares ownership of cb, which keeps the buffer alive for as long as the stream can call it.
template <class T>
tavelo::Result<std::unique_ptr<Stream>> build(Device& device, const StreamConfig& config,
                                              const std::shared_ptr<CallbackState>& cb) {
  return device.build_input_stream(
      config, [cb](const void* data, std::size_t count) { cb->on_data(static_cast<const T*>(data), count); },
      [](const std::string& text) { std::fprintf(stderr, "audio stream error: %s\n", text.c_str()); });
}

bool tell_full() {
  std::fprintf(stderr, "audio: recording reached %lld s, later samples are dropped\n",
               static_cast<long long>(max_length.count()));
  return true;
}

// The body of the recording thread.
std::variant<Captured, std::string> capture(Host& host, const LevelSink& levels, StopChannel& stop,
                                            ReadySender& ready, std::chrono::nanoseconds level_every) {
  // Reports a failure twice: to the starter waiting on the ready channel, and as the thread's own
  // outcome. It is used only before ready.ok().
  auto fail = [&](std::string message) -> std::variant<Captured, std::string> {
    ready.fail(message);
    return message;
  };

  std::unique_ptr<Device> device = host.default_input_device();
  if (!device) return fail("找不到麥克風");
  auto config = device->default_input_config();
  if (!config) return fail("無法讀取麥克風設定：" + config.error());
  // A configuration without channels or rate cannot be mixed or resampled.
  if (config->channels == 0) return fail("無法讀取麥克風設定：the device reports no input channels");
  if (config->sample_rate == 0) return fail("無法讀取麥克風設定：the device reports a sample rate of 0");

  const std::size_t rate = config->sample_rate;
  auto cb = std::make_shared<CallbackState>();
  cb->buffer = std::make_shared<SampleBuffer>(rate * 30, rate * static_cast<std::size_t>(max_length.count()));
  cb->channels = config->channels;

  auto last_event = Clock::now();
  tavelo::Result<std::unique_ptr<Stream>> stream = err("");
  // Picks the sample conversion at compile time for each format; a format without a conversion
  // ends the attempt with its name in the message.
  switch (config->format) {
    case SampleFormat::f32: stream = build<float>(*device, *config, cb); break;
    case SampleFormat::i16: stream = build<std::int16_t>(*device, *config, cb); break;
    case SampleFormat::u16: stream = build<std::uint16_t>(*device, *config, cb); break;
    case SampleFormat::other: return fail("不支援的音訊格式 " + config->format_name);
  }
  if (!stream) return fail("無法開啟麥克風：" + stream.error());
  if (auto played = (*stream)->play(); !played) return fail("無法開始錄音：" + played.error());
  // Sent only once the stream is running, so a successful start_recording means samples can
  // arrive.
  ready.ok();

  bool told_full = false;
  for (;;) {
    auto now = Clock::now();
    auto deadline = last_event + level_every;
    // When an event is overdue because no new samples came, the old deadline lies in the past and
    // would make the loop spin. It then polls at a quarter of the interval, 12.5 ms for the
    // default 50 ms.
    if (deadline <= now) deadline = now + level_every / 4;
    if (stop.wait_until(deadline)) break;
    now = Clock::now();
    // The time is tested first so that fresh is consumed only when an event is really sent; a
    // silent stream sends none.
    if (now - last_event >= level_every && cb->fresh.exchange(false, std::memory_order_acquire)) {
      // Resetting to 0 makes the next event cover only samples that arrive after this one.
      float peak = cb->peak.exchange(0.0f, std::memory_order_relaxed);
      last_event = now;
      if (levels) levels(std::min(peak, 1.0f));
    }
    // Runs on every pass, far more often than the 30 s a chunk lasts, so a spare is normally ready
    // before the callback needs it.
    cb->buffer->top_up();
    if (!told_full && cb->buffer->full()) told_full = tell_full();
  }
  stream->reset();  // no callback after this
  // The bound may have been reached after the loop's last check.
  if (!told_full && cb->buffer->full()) tell_full();
  return cb->buffer->take(config->sample_rate);
}

}  // namespace

// ---- the recording in progress -----------------------------------------------------------

struct Active::Run {
  std::shared_ptr<StopChannel> stop;
  std::thread thread;
  std::shared_ptr<Outcome> outcome;
  Clock::time_point started;
  Timing timing;

  ~Run() {
    // For a run dropped without finish(): the thread is told to stop and left to end by itself. It
    // shares ownership of the channels and the outcome, so it can outlive this object. After
    // finish() the thread is no longer joinable and nothing is detached.
    if (stop) stop->send();
    if (thread.joinable()) thread.detach();
  }
  // Stops the thread and waits for it.
  Outcome finish() {
    stop->send();
    // The outcome may be read only after the join, as the thread writes it without a lock. Call
    // finish() once per run.
    thread.join();
    return std::move(*outcome);
  }
};

Active::Active(std::unique_ptr<Run> r) : run(std::move(r)) {}
Active::Active(Active&&) noexcept = default;
Active& Active::operator=(Active&&) noexcept = default;
Active::~Active() = default;

RecorderState::RecorderState() : RecorderState(portaudio_host()) {}
RecorderState::RecorderState(std::shared_ptr<Host> h, Timing t) : host(std::move(h)), timing(std::move(t)) {}
RecorderState::~RecorderState() = default;

// Finite values beyond 1 pass through unchanged, which is why capture caps the level before
// sending it.
float to_float(float v) { return std::isfinite(v) ? v : 0.0f; }
// Dividing by 32768 maps -32768 to -1 and 16384 to 0.5; the largest value, 32767, stays just below
// 1.
float to_float(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }
// Unsigned samples have their silence at 32768, so that becomes 0, and 0 becomes -1.
float to_float(std::uint16_t v) { return (static_cast<float>(v) - 32768.0f) / 32768.0f; }

tavelo::Status start_recording(fw::AppHandle app, RecorderState& state) {
  return start_recording([app](double level) { app.emit("mic-level", level); }, state);
}

tavelo::Status start_recording(LevelSink levels, RecorderState& state) {
  std::unique_lock lock(state.mu);
  if (state.active) return err("already recording");

  auto stop = std::make_shared<StopChannel>();
  auto ready = std::make_shared<ReadyChannel>();
  auto outcome = std::make_shared<Outcome>();
  std::thread thread;
  try {
    // Everything is captured by value or shared pointer, because the thread may be detached below
    // and outlive this call and the recorder state.
    thread = std::thread([host = state.host, levels = std::move(levels), stop, ready, outcome,
                          every = state.timing.level_every] {
      // Declared outside the inner try, so it hangs up after the outcome has been stored, also
      // when capture throws.
      ReadySender sender{ready};
      try {
        outcome->value = capture(*host, levels, *stop, sender, every);
      } catch (...) {
        outcome->panicked = true;
      }
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed to spawn the recording thread: %s\n", e.what());
    std::abort();
  }

  const auto deadline = Clock::now() + state.timing.start_wait;
  std::unique_lock wait(ready->mu);
  // Ends on an answer, on the thread's end or at the deadline. The flags are then copied under the
  // lock, since a late thread could still answer.
  ready->cv.wait_until(wait, deadline, [&] { return ready->answered || ready->gone; });
  const bool answered = ready->answered;
  const std::optional<std::string> failure = ready->failure;
  wait.unlock();

  if (answered && !failure) {
    auto run = std::make_unique<Active::Run>();
    run->stop = std::move(stop);
    run->thread = std::move(thread);
    run->outcome = std::move(outcome);
    // The clock starts once the stream runs, so the time spent opening the device does not count
    // towards the recording's length.
    run->started = state.timing.now();
    run->timing = state.timing;
    state.active.emplace(std::move(run));
    return {};
  }
  if (answered) {
    // The join is short: after reporting a failure the thread only has to return.
    thread.join();
    return err(*failure);
  }
  // The stream may still start later: the thread then sees the stop at once
  // and throws its samples away.
  thread.detach();
  stop->send();
  return err(not_started);
}

tavelo::Result<std::string> stop_recording(RecorderState& state) {
  std::optional<Active> active;
  {
    std::lock_guard lock(state.mu);
    // Taking the run out under the lock makes a second stop answer "not recording", and lets the
    // slow work below run without blocking the recorder.
    active.swap(state.active);
  }
  if (!active) return err("not recording");
  Active::Run& run = *active->run;
  // Read before finish(), so waiting for the thread does not lengthen the measured time.
  const auto elapsed = run.timing.now() - run.started;
  Outcome outcome = run.finish();
  if (outcome.panicked) return err("recorder thread panicked");
  if (auto* message = std::get_if<std::string>(&outcome.value)) return err(*message);
  Captured& captured = std::get<Captured>(outcome.value);
  // A recording that lost samples is refused as a whole rather than returned cut short.
  if (captured.full) return err(too_long);

  constexpr std::uint32_t target = 16000;
  std::vector<float> samples = wav::downsample(captured.samples, captured.sample_rate, target);
  captured.samples = {};
  if (auto ok = wav::check(samples, elapsed); !ok) return err(ok.error());
  samples = wav::clean(samples);
  // The file gets the lower of the two rates: 16000 for a 48000 Hz device, but 8000 for one that
  // delivers 8000.
  return wav::encode_wav(samples, std::min(captured.sample_rate, target));
}

tavelo::Status cancel_recording(RecorderState& state) {
  std::lock_guard lock(state.mu);
  std::optional<Active> active;
  active.swap(state.active);
  // Joins while holding the recorder's lock, unlike stop_recording, so a new start waits until the
  // old stream is closed. Even a failed outcome is dropped.
  if (active) (void)active->run->finish();
  return {};
}


// ---- the capture layer on PortAudio ---------------------------------------------------
// The default input device with its default rate, at most two channels and
// float samples (PortAudio converts from whatever the hardware delivers).



namespace {

// PortAudio learns about devices when it is initialised, so every recording
// starts its own session; sessions can overlap, and their start and end must
// not run at the same time.
std::mutex& session_mutex() {
  static std::mutex m;
  return m;
}

class Session {
 public:
  Session() {
    std::lock_guard lock(session_mutex());
    ok_ = Pa_Initialize() == paNoError;
  }
  ~Session() {
    std::lock_guard lock(session_mutex());
    // PortAudio counts initialisations, so each successful one needs exactly one terminate and a
    // failed one needs none.
    if (ok_) Pa_Terminate();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

std::string pa_text(PaError e) {
  const char* t = Pa_GetErrorText(e);
  return t ? t : "unknown error";
}

class PaStreamImpl final : public Stream {
 public:
  PaStreamImpl(std::shared_ptr<Session> session, DataCallback data, ErrorCallback error, std::size_t channels)
      : session_(std::move(session)), data_(std::move(data)), error_(std::move(error)), channels_(channels) {}

  ~PaStreamImpl() override {
    // Set before aborting, because the end of the stream triggers on_finished, which would
    // otherwise report a disconnected device. The stream is closed here in the body, before the
    // session_ member can let go of PortAudio.
    closing_.store(true);
    if (stream_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  tavelo::Status open(const PaStreamParameters& in, double rate) {
    // PortAudio keeps this pointer for its callbacks, so the object must stay at one address until
    // the stream is closed.
    PaError e = Pa_OpenStream(&stream_, &in, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag, &on_audio, this);
    if (e != paNoError) {
      stream_ = nullptr;
      return err(pa_text(e));
    }
    // PortAudio accepts this callback only while the stream is stopped, so it is set before
    // play().
    Pa_SetStreamFinishedCallback(stream_, &on_finished);
    return {};
  }

  tavelo::Status play() override {
    PaError e = Pa_StartStream(stream_);
    if (e != paNoError) return err(pa_text(e));
    return {};
  }

 private:
  static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PaStreamImpl*>(user);
    // PortAudio counts frames while DataCallback counts samples: 512 stereo frames are passed on
    // as 1024.
    if (input != nullptr) self->data_(input, frames * self->channels_);
    return paContinue;
  }

  // PortAudio ends a stream by itself only when the device goes away.
  static void on_finished(void* user) {
    auto* self = static_cast<PaStreamImpl*>(user);
    if (!self->closing_.load()) self->error_("the input stream stopped (device disconnected?)");
  }

  std::shared_ptr<Session> session_;
  DataCallback data_;
  ErrorCallback error_;
  std::size_t channels_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> closing_{false};
};

class PaDevice final : public Device {
 public:
  PaDevice(std::shared_ptr<Session> session, PaDeviceIndex index) : session_(std::move(session)), index_(index) {}

  tavelo::Result<StreamConfig> default_input_config() override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr) return err("the device is gone");
    StreamConfig c;
    // An eight-channel interface is opened with two channels. A device without inputs yields 0,
    // which capture turns into an error.
    c.channels = static_cast<std::uint16_t>(std::clamp(info->maxInputChannels, 0, 2));
    c.sample_rate = info->defaultSampleRate > 0 ? static_cast<std::uint32_t>(std::lround(info->defaultSampleRate)) : 0;
    c.format = SampleFormat::f32;
    c.format_name = "F32";
    // Remembered for build_input_stream, so the configuration should be read first; otherwise the
    // 0.1 s default applies.
    latency_ = info->defaultHighInputLatency;
    return c;
  }

  tavelo::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                             ErrorCallback error) override {
    if (config.format != SampleFormat::f32) return err("sample format not offered");
    PaStreamParameters in{};
    in.device = index_;
    in.channelCount = config.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = latency_;
    auto s = std::make_unique<PaStreamImpl>(session_, std::move(data), std::move(error), config.channels);
    if (auto ok = s->open(in, config.sample_rate); !ok) return err(ok.error());
    return std::unique_ptr<Stream>(std::move(s));
  }

 private:
  std::shared_ptr<Session> session_;
  PaDeviceIndex index_;
  PaTime latency_ = 0.1;
};

class PaHost final : public Host {
 public:
  std::unique_ptr<Device> default_input_device() override {
    // The device and its streams share this session, so PortAudio is terminated when the last of
    // them is gone.
    auto session = std::make_shared<Session>();
    if (!session->ok()) return nullptr;
    PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return nullptr;
    return std::make_unique<PaDevice>(std::move(session), index);
  }
};

}  // namespace

std::shared_ptr<Host> portaudio_host() {
  static auto host = std::make_shared<PaHost>();
  return host;
}

}  // namespace audio
