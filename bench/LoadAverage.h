#pragma once

#include <fstream>

// The one-minute load average, as uptime shows it: figures are only comparable on a machine about
// as busy.
inline double loadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}
