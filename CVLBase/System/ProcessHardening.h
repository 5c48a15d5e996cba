#pragma once

namespace cvl {

// Keeps the process's memory, which holds keys, passwords and tokens, from other processes of
// the same user and from core files: no core dump, no ptrace attach, no /proc/<pid>/mem read
// without CAP_SYS_PTRACE. Called first thing at start; what the kernel refuses is left as is.
class ProcessHardening {
 public:
  ProcessHardening() = delete;

  static void apply();
  // In a forked child before it runs another program (a user's shell): the core-file limit the
  // process started with. Async-signal-safe.
  static void restoreInChild();
};

}  // namespace cvl
