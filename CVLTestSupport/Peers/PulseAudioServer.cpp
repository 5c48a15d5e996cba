/*
 * Runs a PulseAudio daemon whose home, socket, startup script and log sit in one temporary
 * directory. The constructor writes the script, starts the daemon and polls until the socket
 * accepts a connection and, when a microphone was asked for, its pipe exists; play() later writes
 * into that pipe. home_ must stay declared before process_, because the process arguments are
 * built from it and the directory has to outlive the process object.
 */
#include "CVLTestSupport/Peers/PulseAudioServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace cvl {

namespace {

std::filesystem::path writeScript(const TemporaryDirectory& home, PulseAudioServer::Setup setup) {
  using Setup = PulseAudioServer::Setup;
  // The constructor polls this same "native" path, and address() reports it, so the three must
  // agree.
  const auto socket = (home / "native").string();
  std::string script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket + "\n";
  if (setup == Setup::outputOnly) {
    script += "load-module module-null-sink sink_name=speakers\nset-default-sink speakers\n";
  } else {
    // This format means 16000 samples of 2 bytes, or 32000 bytes, per second. play() depends on it
    // for its silence.
    script += "load-module module-pipe-source source_name=microphone file=" + (home / "microphone").string() +
              " format=s16le rate=16000 channels=1\nset-default-source microphone\n";
  }
  return home.writeFile("server.pa", script);
}

ChildProcess::Options serverOptions(const TemporaryDirectory& home) {
  ChildProcess::Options options;
  const auto path = home.path().string();
  // These paths keep the daemon's configuration, state and runtime files under the temporary
  // directory instead of the user's home.
  options.environment = {{"HOME", path},
                         {"XDG_CONFIG_HOME", path + "/config"},
                         {"XDG_RUNTIME_DIR", path},
                         {"XDG_STATE_HOME", path + "/state"},
                         {"PULSE_RUNTIME_PATH", path + "/runtime"},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                         {"DISPLAY", std::nullopt}};
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = home / "server.log";
  options.dieWithStartingThread = true;
  return options;
}

// Connects instead of looking for the socket file, because bind() creates the file before listen()
// makes it usable. A failure of either call just means "not yet" to the polling constructor.
bool accepts(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // On Linux sun_path holds 108 bytes, so the path must fit in 107; the zeroed struct supplies the
  // terminator.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

bool PulseAudioServer::available() { return runCommand({"sh", "-c", "command -v pulseaudio"}).exitCode == 0; }

PulseAudioServer::PulseAudioServer(Setup setup, std::chrono::milliseconds timeout)
    : process_({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--disable-shm=yes", "--log-target=stderr", "-F", writeScript(home_, setup).string()},
               serverOptions(home_)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto socket = (home_ / "native").string();
  // The pipe source makes its file while loading, before the socket's module has finished.
  while (!accepts(socket) || (setup != Setup::outputOnly && !std::filesystem::exists(home_ / "microphone"))) {
    // Checked on each round so that an early exit is reported with the server's log instead of as
    // a timeout.
    if (!process_.running())
      throw std::runtime_error("pulseaudio ended: " + readTextFile(home_ / "server.log"));
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("pulseaudio did not start in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PulseAudioServer::play(const std::filesystem::path& recording) const {
  auto audio = readTextFile(recording);
  // One second of silence is 16000 samples of 2 bytes, 32000 zero bytes. The recording is passed
  // on byte for byte, so a file header would be played as sound.
  audio.append(16000 * 2, '\0');
  // The server holds the pipe open for reading, so opening it does not wait.
  std::ofstream microphone(home_ / "microphone", std::ios::binary);
  microphone.write(audio.data(), static_cast<std::streamsize>(audio.size()));
  microphone.close();
  // Tested after close(), which flushes the remaining bytes and sets the fail state if that does
  // not work.
  if (!microphone) throw std::runtime_error("feeding the microphone failed");
}

}  // namespace cvl
