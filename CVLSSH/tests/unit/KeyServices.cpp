#include "CVLSSH/Connection/KeyServices.h"

#include <gtest/gtest.h>

#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {
namespace {

Bytes sshString(const Bytes& content) {
  const auto n = static_cast<std::uint32_t>(content.size());
  Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  appendBytes(out, content);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) appendBytes(out, part);
  return out;
}

TEST(KeyServices, KeyBlobAlgorithmName) {
  EXPECT_EQ(
      KeyServices::keyBlobAlgorithmName(concat({sshString(bytesFromString("ssh-ed25519")), sshString({1})})),
      "ssh-ed25519");
  EXPECT_EQ(KeyServices::keyBlobAlgorithmName(sshString({})), std::nullopt);
  EXPECT_EQ(KeyServices::keyBlobAlgorithmName(sshString(Bytes(65, 'a'))), std::nullopt);
  EXPECT_EQ(KeyServices::keyBlobAlgorithmName(Bytes{0, 0, 0, 9, 'a'}), std::nullopt);
  EXPECT_EQ(KeyServices::keyBlobAlgorithmName(Bytes{0, 0}), std::nullopt);
}

TEST(KeyServices, ExternalSignatureBytes) {
  const Bytes name = sshString(bytesFromString("ecdsa-sha2-nistp256"));
  EXPECT_EQ(KeyServices::externalSignatureBytes(concat({name, sshString({7, 8})})), (Bytes{7, 8}));
  const Bytes skName = sshString(bytesFromString("sk-ecdsa-sha2-nistp256@openssh.com"));
  EXPECT_EQ(KeyServices::externalSignatureBytes(concat({skName, sshString({7}), Bytes{1, 0, 0, 0, 5}})),
            concat({sshString({7}), Bytes{1, 0, 0, 0, 5}}));
  auto failure = [](const Bytes& blob) {
    try {
      KeyServices::externalSignatureBytes(blob);
    } catch (const HardwareKeyError& error) {
      return error;
    }
    return HardwareKeyError::cancelled();
  };
  EXPECT_EQ(failure(concat({name, sshString({7}), Bytes{0}})),
            HardwareKeyError::invalidData("trailing signature bytes"));
  EXPECT_EQ(failure(Bytes{0, 0, 0}), HardwareKeyError::invalidData("signature blob"));
  EXPECT_EQ(failure(name), HardwareKeyError::invalidData("signature blob"));
}

}  // namespace
}  // namespace cvl
