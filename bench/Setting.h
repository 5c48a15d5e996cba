#pragma once

#include <cstdint>
#include <cstdlib>

// A benchmark's setting from the environment: a positive number, else the fallback.
inline std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoll(value) > 0 ? std::strtoull(value, nullptr, 10) : fallback;
}
