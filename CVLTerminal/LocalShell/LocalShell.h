#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSSH/Transport/DescriptorShell.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLTerminal/LocalShell/TerminalInputMode.h"

namespace cvl {

// The user's login shell on a pseudo-terminal of this machine.
class LocalShell final : public SSHShell {
 public:
  using Variables = std::map<std::string, std::string>;

  struct State {
    bool closed = false;
    // The raw wait status once the child has been reaped.
    std::optional<int> exitStatus;
  };

  static constexpr std::size_t readSize = 32768;
  // Output read from the terminal but not yet taken: about one read of the pseudo-terminal, which
  // returns at most a few KiB at a time. The pseudo-terminal already holds a flooding shell back,
  // and the terminal's reader takes each read at once while it has room. While that reader is held
  // back, a larger bound only lets the reading catch up with the shell and go on a line per read
  // until the bound is reached, and lets many shells that start flooding together run longer
  // before they wait, all competing for the CPUs with the window that shows them. Reading goes on
  // once the waiting output is taken, by then from a full pseudo-terminal.
  static constexpr std::int64_t outputLimit = 4096;
  // A program that writes a line at a time (seq, find, a build) gets its output handed over in
  // pieces of up to `gathering.bytes` read within `gathering.window`, instead of one piece per
  // line; an echo that nothing follows waits no longer than the window.
  static constexpr ReadGathering gathering{std::chrono::microseconds(1000), 16384};
  static constexpr std::string_view fixedSearchPath =
      "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  // What reaches the desktop session from a terminal on Linux lives in the environment: the
  // display, the Wayland socket, the X authority, the runtime folder, the session bus, the
  // session and desktop names, the agent socket, the locale (with every LC_ variable), the
  // user's base folders, the input method, the proxies and the certificates TLS clients trust.
  static constexpr std::array<std::string_view, 29> sessionVariables{"DISPLAY",
                                                                     "WAYLAND_DISPLAY",
                                                                     "XAUTHORITY",
                                                                     "XDG_RUNTIME_DIR",
                                                                     "DBUS_SESSION_BUS_ADDRESS",
                                                                     "XDG_SESSION_TYPE",
                                                                     "XDG_CURRENT_DESKTOP",
                                                                     "XDG_SESSION_DESKTOP",
                                                                     "DESKTOP_SESSION",
                                                                     "SSH_AUTH_SOCK",
                                                                     "LANGUAGE",
                                                                     "XDG_CONFIG_HOME",
                                                                     "XDG_DATA_HOME",
                                                                     "XDG_CACHE_HOME",
                                                                     "QT_IM_MODULE",
                                                                     "GTK_IM_MODULE",
                                                                     "XMODIFIERS",
                                                                     "http_proxy",
                                                                     "https_proxy",
                                                                     "ftp_proxy",
                                                                     "no_proxy",
                                                                     "all_proxy",
                                                                     "HTTP_PROXY",
                                                                     "HTTPS_PROXY",
                                                                     "FTP_PROXY",
                                                                     "NO_PROXY",
                                                                     "ALL_PROXY",
                                                                     "SSL_CERT_FILE",
                                                                     "SSL_CERT_DIR"};
  // Host variables that would run code in the shell or change how it reads its input;
  // compared with upper-cased names.
  static constexpr std::array<std::string_view, 11> reservedVariables{
      "BASH_ENV", "ENV", "ZDOTDIR", "PROMPT_COMMAND", "SHELLOPTS", "BASHOPTS", "IFS", "PS0",
      "PS1",      "PS2", "PS4"};

  // The shell a start runs, and the login shell it was started in place of, if any.
  struct ResolvedShell {
    std::string path;
    std::optional<std::string> passedOver;
  };
  // The line shown in the terminal before the shell's own output when the login shell could not
  // run: given that shell and the one started in its place.
  using FallbackNotice = std::function<std::string(const std::string& passedOver, const std::string& started)>;

  // Starts the shell at `shellPath` (blank or none: the login shell) on a terminal of
  // `columns` by `rows` with the host's variables; throws LocalShellError.
  static std::unique_ptr<LocalShell> start(const std::optional<std::string>& shellPath, std::int64_t columns,
                                           std::int64_t rows, const Variables& environment,
                                           const FallbackNotice& notice = {});
  // The same with the shell resolved already.
  static std::unique_ptr<LocalShell> start(const ResolvedShell& shell, std::int64_t columns, std::int64_t rows,
                                           const Variables& environment, const FallbackNotice& notice);
  ~LocalShell() override;

  ShellOutputBuffer& output() override { return terminal_->output(); }
  // Writes, then looks again at how the terminal reads input.
  void write(ByteView bytes) override;
  // Queues the new window size; returns at once.
  void resize(std::int64_t columns, std::int64_t rows) override;
  // Queues the hang-up and the end of the shell; returns at once.
  void close() override;
  // How the terminal reads input, as seen after the last write (and at the start); none before
  // the shell has its terminal. From any thread, without blocking.
  std::optional<TerminalInputMode> inputMode() const;

  pid_t pid() const { return pid_; }
  const std::string& shellPath() const { return shellPath_; }
  State state() const;

  // A variable the shell is never started with: the loader's and the reserved ones.
  static bool refusesHostVariable(std::string_view name);
  static bool isSandboxed();
  static std::string resolveShellPath(const std::optional<std::string>& shellPath);
  // The same with the user database's shell given: a chosen shell as it is; else the first that
  // can run of that shell, the SHELL of this process and /bin/sh.
  static std::string resolveShellPath(const std::optional<std::string>& shellPath,
                                      const std::optional<std::string>& loginShell);
  // The same, naming the first of those when a later one was taken.
  static ResolvedShell resolveShell(const std::optional<std::string>& shellPath,
                                    const std::optional<std::string>& loginShell);
  static std::string homeDirectory();
  // The shell's whole environment: the fixed variables, LANG and TMPDIR of this process, the
  // desktop session's variables of this process, then the host's variables that pass the rules.
  static Variables environment(const std::string& home, const std::string& shellPath, const Variables& host);
  // "language_REGION.UTF-8" from the current locale, else "en_US.UTF-8".
  static std::string defaultLanguage();
  // The same for a POSIX locale name such as "fr_FR.UTF-8" or "es_419".
  static std::string defaultLanguage(std::string_view localeName);
  // 1...65535.
  static std::uint16_t clampedSize(std::int64_t value);
  // "NAME=value" texts in code-point order.
  static std::vector<std::string> environmentEntries(const Variables& variables);

 private:
  LocalShell(pid_t pid, int fd, std::string shellPath);
  void reapChild();
  void hangUp();
  // On the terminal's queue.
  void observeInputMode(int fd);

  const pid_t pid_;
  const std::string shellPath_;
  mutable std::mutex stateLock_;
  std::optional<int> exitStatus_;
  std::optional<TerminalInputMode> inputMode_;
  std::unique_ptr<DescriptorShell> terminal_;
  // Confined to the terminal's queue.
  int exitFd_ = -1;
  std::unique_ptr<FdWatch> exitWatch_;
};

}  // namespace cvl
