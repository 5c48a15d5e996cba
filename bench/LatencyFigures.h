#pragma once

#include <algorithm>
#include <vector>

// The median, 90th percentile and worst of a set of timings.
struct LatencyFigures {
  double median = 0;
  double p90 = 0;
  double worst = 0;
};

inline LatencyFigures latencyFigures(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 9 / 10], values.back()};
}
