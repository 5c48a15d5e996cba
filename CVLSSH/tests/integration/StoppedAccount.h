#pragma once

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl::testing {

// Stops (and on destruction continues) every process of the account: its sshd session
// and the shell or SFTP server inside it.
class StoppedAccount {
 public:
  explicit StoppedAccount(const std::string& username) {
    std::istringstream pids(runCommand({"pgrep", "-u", username}).standardOutput);
    for (pid_t pid; pids >> pid;) {
      if (::kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
    }
  }
  StoppedAccount(const StoppedAccount&) = delete;
  StoppedAccount& operator=(const StoppedAccount&) = delete;
  ~StoppedAccount() {
    for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
  }
  bool any() const { return !stopped_.empty(); }

 private:
  std::vector<pid_t> stopped_;
};

}  // namespace cvl::testing
