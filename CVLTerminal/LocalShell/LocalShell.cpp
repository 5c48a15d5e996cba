#include "CVLTerminal/LocalShell/LocalShell.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTerminal/LocalShell/PseudoTerminalProcess.h"

namespace cvl {

namespace {

const passwd* currentUser() { return ::getpwuid(::getuid()); }

std::optional<std::string> processVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string trimmedSpacesAndTabs(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string upperCasedASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool isLetters(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool acceptsHostVariable(const std::string& name, const std::string& value) {
  return HostEnvironment::isValidName(name) && value.find('\0') == std::string::npos &&
         !LocalShell::refusesHostVariable(name);
}

std::string lastPathComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> userLoginShell() {
  if (const passwd* user = currentUser();
      user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0')
    return user->pw_shell;
  return std::nullopt;
}

}  // namespace

bool LocalShell::refusesHostVariable(std::string_view name) {
  const std::string upper = upperCasedASCII(std::string(name));
  if (upper.starts_with("DYLD_") || upper.starts_with("LD_")) return true;
  return std::find(reservedVariables.begin(), reservedVariables.end(), upper) != reservedVariables.end();
}

bool LocalShell::isSandboxed() { return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr; }

std::string LocalShell::resolveShellPath(const std::optional<std::string>& shellPath) {
  return resolveShell(shellPath, userLoginShell()).path;
}

std::string LocalShell::resolveShellPath(const std::optional<std::string>& shellPath,
                                         const std::optional<std::string>& loginShell) {
  return resolveShell(shellPath, loginShell).path;
}

LocalShell::ResolvedShell LocalShell::resolveShell(const std::optional<std::string>& shellPath,
                                                   const std::optional<std::string>& loginShell) {
  if (shellPath) {
    std::string trimmed = trimmedSpacesAndTabs(*shellPath);
    if (!trimmed.empty()) return {trimmed, std::nullopt};
  }
  // The first of these that can run; when none can, the first named, so the error names it.
  std::vector<std::string> candidates;
  if (loginShell && !loginShell->empty()) candidates.push_back(*loginShell);
  if (auto shell = processVariable("SHELL"); shell && !shell->empty()) candidates.push_back(*shell);
  candidates.emplace_back("/bin/sh");
  const auto runnable = std::find_if(candidates.begin(), candidates.end(), isExecutableFile);
  if (runnable == candidates.end()) return {candidates.front(), std::nullopt};
  if (runnable == candidates.begin()) return {*runnable, std::nullopt};
  return {*runnable, candidates.front()};
}

std::string LocalShell::homeDirectory() {
  if (!isSandboxed()) {
    if (const passwd* user = currentUser();
        user != nullptr && user->pw_dir != nullptr && *user->pw_dir != '\0') {
      return user->pw_dir;
    }
  }
  if (auto home = processVariable("HOME"); home && !home->empty()) return *home;
  return "/";
}

std::string LocalShell::defaultLanguage(std::string_view localeName) {
  const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
  const auto separator = name.find('_');
  if (separator != std::string_view::npos) {
    const std::string_view language = name.substr(0, separator);
    const std::string_view region = name.substr(separator + 1);
    if (isLetters(language) && isLetters(region))
      return std::string(language) + "_" + std::string(region) + ".UTF-8";
  }
  return "en_US.UTF-8";
}

std::string LocalShell::defaultLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
    if (auto value = processVariable(name); value && !value->empty()) return defaultLanguage(*value);
  }
  return defaultLanguage("");
}

LocalShell::Variables LocalShell::environment(const std::string& home, const std::string& shellPath,
                                              const Variables& host) {
  const passwd* user = currentUser();
  const std::string userName =
      user != nullptr && user->pw_name != nullptr && *user->pw_name != '\0' ? user->pw_name : "user";
  const auto language = processVariable("LANG");
  Variables variables{
      {"TERM", "xterm-256color"},
      {"COLORTERM", "truecolor"},
      {"TERM_PROGRAM", "CorvelSSH"},
      {"HOME", home},
      {"USER", userName},
      {"LOGNAME", userName},
      {"SHELL", shellPath},
      {"PATH", std::string(fixedSearchPath)},
      {"LANG", language && !language->empty() ? *language : defaultLanguage()},
  };
  if (auto temporary = processVariable("TMPDIR")) variables["TMPDIR"] = *temporary;
  for (const auto name : sessionVariables) {
    if (auto value = processVariable(std::string(name).c_str())) variables[std::string(name)] = *value;
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (text.starts_with("LC_") && equals != std::string_view::npos)
      variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  for (const auto& [name, value] : host) {
    if (acceptsHostVariable(name, value)) variables[name] = value;
  }
  return variables;
}

std::uint16_t LocalShell::clampedSize(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 1, 65535));
}

std::vector<std::string> LocalShell::environmentEntries(const Variables& variables) {
  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::unique_ptr<LocalShell> LocalShell::start(const std::optional<std::string>& shellPath,
                                              std::int64_t columns, std::int64_t rows,
                                              const Variables& environment, const FallbackNotice& notice) {
  return start(resolveShell(shellPath, userLoginShell()), columns, rows, environment, notice);
}

std::unique_ptr<LocalShell> LocalShell::start(const ResolvedShell& shell, std::int64_t columns,
                                              std::int64_t rows, const Variables& environment,
                                              const FallbackNotice& notice) {
  const std::string& path = shell.path;
  if (!isExecutableFile(path)) throw LocalShellError::notExecutable(path);
  const std::string home = homeDirectory();
  const auto entries = environmentEntries(LocalShell::environment(home, path, environment));
  const std::string shown = shell.passedOver && notice ? notice(*shell.passedOver, path) + "\r\n" : "";
  PseudoTerminalProcess process;
  try {
    process = PseudoTerminalProcess::spawn(path, {std::string("-").append(lastPathComponent(path))}, entries,
                                           home, clampedSize(rows), clampedSize(columns), shown);
  } catch (const std::system_error& error) {
    throw LocalShellError::spawnFailed(error.code().value());
  }
  return std::unique_ptr<LocalShell>(new LocalShell(process.pid, process.fd, path));
}

LocalShell::LocalShell(pid_t pid, int fd, std::string shellPath)
    : pid_(pid), shellPath_(std::move(shellPath)) {
  terminal_ = std::make_unique<DescriptorShell>(
      AppIdentifier::bundleIdentifier() + ".local-shell", fd, readSize, [this] { reapChild(); }, nullptr,
      outputLimit, gathering);
  terminal_->queue().sync([this] {
    exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exitFd_ < 0) return;
    exitWatch_ = terminal_->queue().watch(exitFd_, SerialQueue::Interest::read, [this] { reapChild(); });
    exitWatch_->resume();
  });
  terminal_->perform([this](int descriptor) { observeInputMode(descriptor); });
}

LocalShell::~LocalShell() {
  terminal_->queue().sync([this] {
    exitWatch_.reset();
    if (exitFd_ >= 0) ::close(exitFd_);
    exitFd_ = -1;
  });
  if (!state().exitStatus) {
    // The child ends on the hang-up of its terminal; wait for it where nobody waits.
    std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  terminal_.reset();
}

void LocalShell::write(ByteView bytes) {
  terminal_->write(bytes);
  // Seen before the write returns, so that the next keystroke is judged by it.
  terminal_->perform([this](int fd) { observeInputMode(fd); });
  terminal_->queue().sync([] {});
}

std::optional<TerminalInputMode> LocalShell::inputMode() const {
  std::lock_guard lock(stateLock_);
  return inputMode_;
}

// The master side reports the terminal's settings and its foreground process group; the
// shell leads its own session, so its group is its process id.
void LocalShell::observeInputMode(int fd) {
  termios settings{};
  const pid_t foreground = ::tcgetpgrp(fd);
  std::optional<TerminalInputMode> mode;
  if (::tcgetattr(fd, &settings) == 0 && foreground > 0)
    mode = TerminalInputMode{(settings.c_lflag & ECHO) != 0, (settings.c_lflag & ICANON) != 0,
                             foreground == pid_};
  std::lock_guard lock(stateLock_);
  inputMode_ = mode;
}

LocalShell::State LocalShell::state() const {
  std::lock_guard lock(stateLock_);
  return {terminal_->isClosed(), exitStatus_};
}

void LocalShell::resize(std::int64_t columns, std::int64_t rows) {
  terminal_->perform([size = winsize{clampedSize(rows), clampedSize(columns), 0, 0}](int fd) mutable {
    ::ioctl(fd, TIOCSWINSZ, &size);
  });
}

void LocalShell::close() {
  terminal_->close([this] { hangUp(); });
}

void LocalShell::reapChild() {
  {
    std::lock_guard lock(stateLock_);
    if (exitStatus_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
    exitStatus_ = status;
  }
  if (exitWatch_) exitWatch_->cancel();
}

void LocalShell::hangUp() {
  if (state().exitStatus) return;
  ::kill(-pid_, SIGHUP);
  ::kill(pid_, SIGHUP);
}

}  // namespace cvl
