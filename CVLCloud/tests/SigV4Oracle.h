#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// The Authorization values botocore's signer gives the cases of sigv4_oracle.py's input, in
// order; empty when the oracle could not run. Its files lie in a directory of their own, so that
// runs at the same time never read each other's results.
inline std::vector<std::string> botocoreAuthorizations(const nlohmann::json& cases) {
  const char* source = std::getenv("CVL_SOURCE_DIR");
  if (!source) return {};
  const TemporaryDirectory directory("cvl-sigv4");
  const std::string input = directory / "cases.json";
  const std::string output = directory / "results.json";
  std::ofstream(input) << cases.dump();
  const std::string command = std::string("python3 '") + source + "/CVLCloud/tests/sigv4_oracle.py' < '" +
                              input + "' > '" + output + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> result;
  for (const auto& entry : nlohmann::json::parse(std::ifstream(output)))
    result.push_back(entry["authorization"]);
  return result;
}

}  // namespace cvl
