#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cvl {

// Whether the tests run as root (needed to create accounts for sshd).
bool isRoot();

// A TCP port on 127.0.0.1 that was free a moment ago: bound to port 0, read back, released. Another
// process may take it before the caller binds it, so servers started on it retry with a new port
// when their bind fails.
std::uint16_t freeLoopbackPort();

// Connects to 127.0.0.1:port and returns the first line the server sends (without CR LF), or
// nullopt when nothing arrives in time.
std::optional<std::string> loopbackBanner(std::uint16_t port, std::chrono::milliseconds timeout);

// One process as /proc/<pid>/status describes it.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';         // 'R', 'S', 'T', 'Z' …
  std::vector<uid_t> uids;  // real, effective, saved, filesystem
};

// Every process on the machine; ones that end while the list is read are left out.
std::vector<ProcessInfo> listProcesses();

}  // namespace cvl
