#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

struct pa_mainloop;

namespace cvl {

// The desktop's microphone through the audio server (PulseAudio, or PipeWire's PulseAudio
// service): the default input, recorded as 16 kHz mono signed 16-bit samples. Each engine runs
// on a thread of its own; nothing here blocks the caller.
class AudioEngine {
 public:
  struct Outcome {
    // refused: the server denied this program the input (a sandbox's portal said no);
    // missingLibrary: the audio server's client library is not installed.
    enum class Case { running, noInput, refused, failed, missingLibrary };
    Case kind = Case::running;
    std::string reason;  // for `failed`: the audio server's description; for `missingLibrary`: its soname
  };
  // Runs on the engine's thread with each buffer of samples.
  using Tap = std::function<void(std::span<const std::int16_t>)>;

  // Connects to the server (`server` as libpulse names one, e.g. "unix:/run/user/1000/pulse/native";
  // none means the desktop's) and starts recording from its default input. `started` runs once
  // on the engine's thread unless the engine was stopped first: noInput when there is no server
  // or it has no input but the monitors of its outputs, failed when the server or the input
  // refused. `ended` runs on that thread when a running recording ends, by stop() or because the
  // server went away.
  static std::shared_ptr<AudioEngine> start(std::optional<std::string> server, Tap tap,
                                            std::function<void(Outcome)> started,
                                            std::function<void()> ended);

  // Ends the recording; safe from any thread and more than once. Does not wait.
  void stop();

  struct Shared {
    std::mutex mutex;
    pa_mainloop* loop = nullptr;
    std::atomic<bool> stopping = false;
  };

 private:
  explicit AudioEngine(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace cvl
