/*
 * Lists the shells that script tests loop over and runs a script in one of them, with runCommand
 * starting both the shell and the lookup that tells whether it is there.
 */
#pragma once

#include <string>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl::test {

// A POSIX shell to run scripts with: its argv up to "-c".
struct Shell {
  std::string name;
  std::vector<std::string> argv;

  bool installed() const { return runCommand({"sh", "-c", "command -v " + argv.front()}).exitCode == 0; }

  // Arguments land after the script, so the shell takes the first as $0: {"x", "y"} makes $1 equal
  // to y.
  CommandResult run(const std::string& script, const std::vector<std::string>& arguments = {},
                    ChildProcess::Options options = {}) const {
    auto command = argv;
    command.push_back("-c");
    command.push_back(script);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, {}, std::move(options));
  }
};

inline const std::vector<Shell>& posixShells() {
  static const std::vector<Shell> shells{
      {"dash", {"dash"}},
      {"bash", {"bash", "--norc", "--noprofile"}},
      {"busybox", {"busybox", "sh"}},
  };
  return shells;
}

}  // namespace cvl::test
