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

// The median; of an even count, the mean of the two middle values, so that pairs of runs balanced
// by which one went first weigh alike.
inline double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}
