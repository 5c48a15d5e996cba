#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// Calls `visit` with each process below `pid` (its children, theirs and so on) as /proc lists
// them now: a test server's listener and the processes that serve its connections.
template <class Visit>
void forEachDescendant(pid_t pid, const Visit& visit) {
  const std::string id = std::to_string(pid);
  std::ifstream children("/proc/" + id + "/task/" + id + "/children");
  for (pid_t child = 0; children >> child;) {
    visit(child);
    forEachDescendant(child, visit);
  }
}
