#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// A private PulseAudio server on a socket of its own. Its microphone is a pipe source that plays
// what the test feeds it (16 kHz mono signed 16-bit); without one, the server has only a null
// output, whose monitor is no microphone.
class PulseAudioServer {
 public:
  enum class Setup { microphone, outputOnly };

  static bool available();

  // Returns once the server accepts connections; throws std::runtime_error otherwise.
  explicit PulseAudioServer(Setup setup = Setup::microphone,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The server as libpulse names it ("unix:/…/native").
  std::string address() const { return "unix:" + (home_ / "native").string(); }

  // Feeds a raw recording into the microphone, followed by a second of silence.
  void play(const std::filesystem::path& recording) const;

 private:
  TemporaryDirectory home_{"cvl-pulse"};
  ChildProcess process_;
};

}  // namespace cvl
