#pragma once

#include <string>
#include <vector>

// The options every OpenSSH client run of the benchmarks shares: our key, no prompts,
// the per-run test server's key accepted, quiet, and the cipher under test.
inline std::vector<std::string> opensshClientOptions(const std::string& keyPath, const std::string& cipher) {
  return {"-i", keyPath, "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
          "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-c", cipher};
}
