#pragma once
// A scripted capture layer for recorder tests: one device whose configuration,
// failures and samples a test sets. Samples are delivered unpaced, as fast as
// the callback takes them, from a feeder thread that starts with the stream.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio.hpp"

namespace fakes {

using namespace std::chrono_literals;

// Interleaved samples of one type as the bytes a stream delivers.
template <class T>
std::string sample_bytes(const std::vector<T>& samples) {
  std::string out(samples.size() * sizeof(T), '\0');
  if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

struct CaptureScript {
  bool no_device = false;
  std::optional<std::string> config_error;
  audio::StreamConfig config{2, 48000, audio::SampleFormat::f32, "F32"};
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  bool hold_play = false;          // play() waits until release(): a device that does not start
  bool throw_on_device = false;     // the layer fails without returning
  std::string samples;             // interleaved, in the configuration's sample type
  std::size_t frames_per_buffer = 480;
  bool disconnect = false;         // after the samples, report a disconnect and deliver nothing more
};

class FakeCapture : public audio::Host {
 public:
  explicit FakeCapture(CaptureScript script) : shared_(std::make_shared<Shared>()) { shared_->script = std::move(script); }

  std::unique_ptr<audio::Device> default_input_device() override {
    if (shared_->script.throw_on_device) throw std::runtime_error("layer failure");
    if (shared_->script.no_device) return nullptr;
    return std::make_unique<Dev>(shared_);
  }

  // Lets a held play() return.
  void release() {
    {
      std::lock_guard lock(shared_->mu);
      shared_->released = true;
    }
    shared_->cv.notify_all();
  }
  // True once every scripted sample has reached the callback.
  bool wait_delivered(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, limit, [&] { return shared_->delivered; });
  }
  // True once no stream of this device is open any more.
  bool wait_closed(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, limit, [&] { return shared_->open_streams == 0; });
  }
  bool wait_playing(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, limit, [&] { return shared_->play_calls > 0; });
  }
  // The thread that ran the data callback (the stand-in audio thread).
  std::thread::id audio_thread() const {
    std::lock_guard lock(shared_->mu);
    return shared_->audio_thread;
  }
  int streams_built() const {
    std::lock_guard lock(shared_->mu);
    return shared_->built;
  }

 private:
  struct Shared {
    CaptureScript script;
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    bool delivered = false;
    int open_streams = 0;
    int built = 0;
    int play_calls = 0;
    std::thread::id audio_thread;
  };

  class Strm : public audio::Stream {
   public:
    Strm(std::shared_ptr<Shared> s, audio::DataCallback data, audio::ErrorCallback error)
        : s_(std::move(s)), data_(std::move(data)), error_(std::move(error)) {}
    ~Strm() override {
      {
        std::lock_guard lock(s_->mu);
        closing_ = true;
      }
      s_->cv.notify_all();
      if (feeder_.joinable()) feeder_.join();
      std::lock_guard lock(s_->mu);
      --s_->open_streams;
      s_->cv.notify_all();
    }
    tavelo::Status play() override {
      {
        std::unique_lock lock(s_->mu);
        ++s_->play_calls;
        s_->cv.notify_all();
        if (s_->script.hold_play) s_->cv.wait_for(lock, 30s, [&] { return s_->released; });
      }
      if (s_->script.play_error) return tavelo::err(*s_->script.play_error);
      feeder_ = std::thread([this] { feed(); });
      return {};
    }

   private:
    void feed() {
      {
        std::lock_guard lock(s_->mu);
        s_->audio_thread = std::this_thread::get_id();
      }
      const auto& sc = s_->script;
      std::size_t width = sc.config.format == audio::SampleFormat::f32 ? 4 : 2;
      std::size_t step = sc.frames_per_buffer * sc.config.channels * width;
      if (step == 0) step = width;
      for (std::size_t at = 0; at < sc.samples.size(); at += step) {
        {
          std::lock_guard lock(s_->mu);
          if (closing_) return;
        }
        std::size_t n = std::min(step, sc.samples.size() - at);
        data_(sc.samples.data() + at, n / width);
      }
      if (sc.disconnect) error_("device disconnected");
      std::lock_guard lock(s_->mu);
      s_->delivered = true;
      s_->cv.notify_all();
    }

    std::shared_ptr<Shared> s_;
    audio::DataCallback data_;
    audio::ErrorCallback error_;
    std::thread feeder_;
    bool closing_ = false;
  };

  class Dev : public audio::Device {
   public:
    explicit Dev(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    tavelo::Result<audio::StreamConfig> default_input_config() override {
      if (s_->script.config_error) return tavelo::err(*s_->script.config_error);
      return s_->script.config;
    }
    tavelo::Result<std::unique_ptr<audio::Stream>> build_input_stream(const audio::StreamConfig&,
                                                                     audio::DataCallback data,
                                                                     audio::ErrorCallback error) override {
      if (s_->script.build_error) return tavelo::err(*s_->script.build_error);
      std::lock_guard lock(s_->mu);
      ++s_->open_streams;
      ++s_->built;
      return std::unique_ptr<audio::Stream>(std::make_unique<Strm>(s_, std::move(data), std::move(error)));
    }

   private:
    std::shared_ptr<Shared> s_;
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace fakes
