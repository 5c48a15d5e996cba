/*
 * Creates a local user with useradd and chpasswd and later removes it with its processes and
 * temporary files. The constructor clears out stale accounts, retries when a name is taken, sets
 * the password and reads the ids and home folder back from the user database. The account tools
 * run under a lock file shared by parallel test processes. The name carries the creation time that
 * removeStaleAccounts() parses back, so the name format and its pattern must change together.
 */
#include "CVLTestSupport/Peers/TestAccount.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

// removeStaleAccounts() deletes an account only if its comment field equals this text; after a
// change here, accounts left by earlier runs would no longer be recognised.
constexpr const char* kComment = "CorvelSSH test account";
constexpr const char* kPrefix = "cvlt";

std::string randomText(std::size_t length, std::string_view alphabet) {
  std::string result;
  while (result.size() < length) {
    unsigned char byte;
    if (::getrandom(&byte, 1, 0) != 1) continue;
    // Rejection keeps the choice uniform.
    if (byte >= 256 - 256 % alphabet.size()) continue;
    // With 62 characters, 256 % 62 = 8, so bytes 248 to 255 were turned away and the other 248 = 4
    // * 62 map evenly. With 16 characters nothing is rejected.
    result.push_back(alphabet[byte % alphabet.size()]);
  }
  return result;
}

// useradd and userdel from parallel test processes contend for /etc/passwd; one at a time.
class AccountsLock {
 public:
  AccountsLock() {
    const char* path = ::access("/run/lock", W_OK) == 0 ? "/run/lock/corvelssh-test-accounts.lock"
                                                        : "/tmp/corvelssh-test-accounts.lock";
    // The lock belongs to this open file, so close-on-exec keeps the account tools from inheriting
    // and prolonging it. A second AccountsLock in the same thread would open the file anew and
    // wait for the first forever.
    fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path);
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~AccountsLock() { ::close(fd_); }
  AccountsLock(const AccountsLock&) = delete;
  AccountsLock& operator=(const AccountsLock&) = delete;

 private:
  int fd_ = -1;
};

long long secondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void requireSuccess(const CommandResult& result, const std::string& tool) {
  if (result.exitCode != 0)
    throw std::runtime_error(tool + " failed (" + std::to_string(result.exitCode) +
                             "): " + result.standardError);
}

void runAccountTool(const std::vector<std::string>& argv, const std::string& input = {}) {
  requireSuccess(runCommand(argv, input, {}, std::chrono::seconds(60)), argv[0]);
}

// The passwd entry's strings point into a thread-local buffer, valid until the next look-up.
std::optional<passwd> lookUp(const std::string& name) {
  thread_local std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  return entry;
}

std::vector<pid_t> processesOf(uid_t uid) {
  std::vector<pid_t> result;
  // Zombies are left out because SIGKILL cannot remove them and killAll() would wait for them in
  // vain.
  for (const ProcessInfo& process : listProcesses())
    if (process.state != 'Z' &&
        std::find(process.uids.begin(), process.uids.end(), uid) != process.uids.end())
      result.push_back(process.pid);
  return result;
}

// Lists again after each round, since a process may fork between the listing and the kill. Gives
// up silently after 200 rounds, at least two seconds of pauses.
void killAll(uid_t uid) {
  for (int round = 0; round < 200; ++round) {
    std::vector<pid_t> pids = processesOf(uid);
    if (pids.empty()) return;
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sessions killed mid-way leave agent sockets and the like behind.
void removeTemporaryFilesOf(uid_t uid) {
  for (const char* folder : {"/tmp", "/var/tmp"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      struct stat info;
      // lstat() looks at a symbolic link itself, so its own owner counts and not that of its
      // target.
      if (::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == uid)
        std::filesystem::remove_all(entry.path(), error);
    }
  }
}

// Call with AccountsLock held. The processes go first so that they cannot create more files, and
// userdel comes last because the uid identifies both only while it still belongs to this account.
void deleteAccount(const std::string& name, uid_t uid) {
  killAll(uid);
  removeTemporaryFilesOf(uid);
  // -f: zombies nobody has reaped yet still count as the user's processes.
  runAccountTool({"userdel", "-f", "-r", name});
}

}  // namespace

TestAccount::TestAccount() {
  removeStaleAccounts();
  password_ = randomText(24, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  for (int attempt = 1;; ++attempt) {
    char stamp[16];
    // Eight hex digits, as the pattern in removeStaleAccounts() demands: 1700000000 seconds
    // becomes 6553f100.
    std::snprintf(stamp, sizeof stamp, "%08llx", static_cast<unsigned long long>(secondsSince1970()));
    name_ = std::string(kPrefix) + stamp + randomText(6, "0123456789abcdef");
    CommandResult added;
    {
      AccountsLock lock;
      added = runCommand({"useradd", "-m", "-s", "/bin/bash", "-c", kComment, name_}, {}, {},
                         std::chrono::seconds(60));
    }
    // Exit code 9: the name is taken, by a run that drew the same suffix in the same second.
    if (added.exitCode != 9 || attempt == 5) {
      // Reached on success, on a failure other than a taken name and on the fifth collision; the
      // latter two throw here.
      requireSuccess(added, "useradd");
      break;
    }
  }
  try {
    {
      AccountsLock lock;
      // The password goes through stdin, as a command line would show it in the process list.
      runAccountTool({"chpasswd"}, name_ + ":" + password_ + "\n");
    }
    std::optional<passwd> entry = lookUp(name_);
    if (!entry) throw std::runtime_error("new account " + name_ + " not found");
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    home_ = entry->pw_dir;
  } catch (...) {
    // The destructor does not run when the constructor throws, so the account is removed here. The
    // lock used for chpasswd was already released while its block unwound.
    AccountsLock lock;
    try {
      runAccountTool({"userdel", "-f", "-r", name_});
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

TestAccount::~TestAccount() {
  try {
    AccountsLock lock;
    deleteAccount(name_, uid_);
  } catch (const std::exception&) {
    // A leftover account is removed by a later run; a destructor must not throw.
  }
}

void TestAccount::writeFile(const std::filesystem::path& relative, const std::string& contents,
                            bool append) const {
  std::filesystem::path target = home_ / relative;
  std::vector<std::filesystem::path> created;
  // Collects the missing parents outermost first, since create_directory() makes one level at a
  // time: for a/b/c.txt in an empty home, a and then a/b.
  for (std::filesystem::path parent = target.parent_path();
       parent != home_ && !std::filesystem::exists(parent); parent = parent.parent_path())
    created.insert(created.begin(), parent);
  for (const std::filesystem::path& directory : created) {
    std::filesystem::create_directory(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    if (::chown(directory.c_str(), uid_, gid_) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + directory.string());
  }
  if (append)
    appendTextFile(target, contents);
  else
    writeTextFile(target, contents);
  if (::chown(target.c_str(), uid_, gid_) != 0)
    throw std::system_error(errno, std::generic_category(), "chown " + target.string());
}

void TestAccount::killProcesses() const { killAll(uid_); }

void TestAccount::removeStaleAccounts(std::chrono::seconds maxAge) {
  static const std::regex pattern(std::string(kPrefix) + "([0-9a-f]{8})[0-9a-f]{6}");
  const long long now = secondsSince1970();
  std::vector<std::pair<std::string, uid_t>> stale;
  {
    std::istringstream passwdFile(readTextFile("/etc/passwd"));
    for (std::string line; std::getline(passwdFile, line);) {
      // name:password:uid:gid:comment:home:shell
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(line.substr(start, colon - start));
      fields.push_back(line.substr(start));
      std::smatch match;
      if (fields.size() != 7 || fields[4] != kComment || !std::regex_match(fields[0], match, pattern))
        continue;
      // With the default limit of 3600 seconds an account aged exactly 3600 is kept and one aged
      // 3601 is stale.
      if (now - std::stoll(match[1].str(), nullptr, 16) > maxAge.count())
        stale.emplace_back(fields[0], static_cast<uid_t>(std::stoul(fields[2])));
    }
  }
  if (stale.empty()) return;
  AccountsLock lock;
  for (const auto& [name, uid] : stale) {
    // Another run may have removed it meanwhile.
    if (!lookUp(name)) continue;
    try {
      deleteAccount(name, uid);
    } catch (const std::exception&) {
      // Still in use or already gone; the next run tries again.
    }
  }
}

}  // namespace cvl
