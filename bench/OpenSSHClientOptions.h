#pragma once

#include <string>
#include <vector>

// The options every OpenSSH client run of the benchmarks shares: our key, no prompts,
// the per-run test server's key accepted, quiet, and the cipher under test.
inline std::vector<std::string> opensshClientOptions(const std::string& keyPath, const std::string& cipher) {
  return {"-i", keyPath,
          "-o", "BatchMode=yes",
          "-o", "StrictHostKeyChecking=no",
          "-o", "UserKnownHostsFile=/dev/null",
          "-o", "LogLevel=ERROR",
          "-c", cipher};
}

// The same options as ssh_config text, for runs where ssh starts another ssh (-J): the inner
// one inherits only -F.
inline std::string opensshClientConfig(const std::string& keyPath, const std::string& cipher) {
  const std::vector<std::string> options = opensshClientOptions(keyPath, cipher);
  std::string text = "Host *\n";
  for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
    const std::string& value = options[i + 1];
    if (options[i] == "-i") {
      text += "  IdentityFile " + value + "\n";
    } else if (options[i] == "-c") {
      text += "  Ciphers " + value + "\n";
    } else {
      const std::size_t equals = value.find('=');
      text += "  " + value.substr(0, equals) + " " + value.substr(equals + 1) + "\n";
    }
  }
  return text;
}
