#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/tests/unit/TestHex.h"
#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl {

// Runs the Python reference of the vault formats (python3-cryptography, python3-argon2).
inline Bytes runVaultOracle(std::vector<std::string> arguments, const Bytes& input) {
  const char* source = std::getenv("CVL_SOURCE_DIR");
  // Debian's interpreter, which has the python3-cryptography and python3-argon2 packages.
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(source ? source : ".") + "/CVLCrypto/tests/unit/vault_oracle.py"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const CommandResult result = runCommand(argv, hexEncode(input));
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  return hex(result.standardOutput);
}

inline std::string hexOf(std::string_view text) {
  return hexEncode(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace cvl
