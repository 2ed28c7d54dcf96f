#pragma once
// Microphone recording. For now only the recorder's managed state exists.
#include <mutex>
#include <optional>

namespace tavelo::audio {

// The recording in progress; filled in when recording arrives.
struct Recording {};

}  // namespace tavelo::audio

namespace tavelo {

// The recorder's managed state: the recording in progress, or none, behind
// its lock. Registered once, empty, before the application is built.
struct RecorderState {
  std::mutex mu;
  std::optional<audio::Recording> recording;
};

}  // namespace tavelo
