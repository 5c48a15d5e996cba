#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

// The calling thread's resource usage so far: context switches and page faults.
inline rusage threadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

// Time the thread that called this first has spent runnable on a run queue, as the scheduler
// counts it.
inline std::chrono::nanoseconds runQueueDelay() {
  static const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  char text[128];
  const ssize_t size = file < 0 ? -1 : ::pread(file, text, sizeof text - 1, 0);
  if (size <= 0) return {};
  text[size] = '\0';
  unsigned long long onCpu = 0;
  unsigned long long waiting = 0;
  if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2) return {};
  return std::chrono::nanoseconds(waiting);
}
