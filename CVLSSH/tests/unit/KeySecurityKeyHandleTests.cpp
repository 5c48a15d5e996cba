#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

SecurityKeyHandle ed25519Handle() {
  return {SecurityKeyHandle::Algorithm::ed25519, Bytes(32, 0x31), "ssh:", 0x01, Bytes(48, 0x77), "yubikey"};
}

SecurityKeyHandle ecdsaHandle() {
  Bytes point(65, 0x21);
  point[0] = 0x04;
  return {SecurityKeyHandle::Algorithm::ecdsaP256, point, "ssh:work", 0x05, Bytes(1, 0x01), ""};
}

// A handle file whose private fields are written as given, around the handle's own public blob.
std::string fileWithFields(const SecurityKeyHandle& handle, const Bytes& fields) {
  return std::string(OpenSSHKeyFormat::write(rawValue(handle.algorithm), handle.publicBlob(), fields,
                                             handle.comment, std::nullopt, 16)
                         .text());
}

Bytes fields(const SecurityKeyHandle& handle, std::string_view curve = "nistp256") {
  Bytes out;
  if (handle.algorithm == SecurityKeyHandle::Algorithm::ecdsaP256) appendSSHString(out, curve);
  appendSSHString(out, ByteView(handle.publicKey));
  appendSSHString(out, handle.application);
  out.push_back(handle.flags);
  appendSSHString(out, ByteView(handle.keyHandle));
  appendSSHString(out, ByteView());
  return out;
}

TEST(SecurityKeyHandle, KeyFilesReadBack) {
  for (SecurityKeyHandle handle : {ed25519Handle(), ecdsaHandle()}) {
    EXPECT_EQ(SecurityKeyHandle::parseKeyFile(handle.keyFileText(), std::nullopt), handle);
    EXPECT_TRUE(SSHPublicKey::isSecurityKey(handle.keyFileText()));
    handle.comment = "with a comment";
    EXPECT_EQ(SecurityKeyHandle::parseKeyFile(handle.keyFileText(), std::nullopt), handle);
  }
}

TEST(SecurityKeyHandle, BuildsPublicBlobsAndLines) {
  const auto handle = ed25519Handle();
  Bytes expected;
  appendSSHString(expected, "sk-ssh-ed25519@openssh.com");
  appendSSHString(expected, ByteView(handle.publicKey));
  appendSSHString(expected, "ssh:");
  EXPECT_EQ(handle.publicBlob(), expected);
  EXPECT_EQ(handle.publicKeyLine(), "sk-ssh-ed25519@openssh.com " + base64Encode(expected) + " yubikey");
  EXPECT_EQ(SSHPublicKey::parseLine(handle.publicKeyLine()).blob, expected);
}

TEST(SecurityKeyHandle, ReadsFlags) {
  auto handle = ecdsaHandle();
  EXPECT_TRUE(handle.requiresUserPresence());
  EXPECT_TRUE(handle.requiresUserVerification());
  handle.flags = 0;
  EXPECT_FALSE(handle.requiresUserPresence());
  EXPECT_FALSE(handle.requiresUserVerification());
  EXPECT_EQ(fromRawValue<SecurityKeyHandle::Algorithm>("sk-ecdsa-sha2-nistp256@openssh.com"),
            SecurityKeyHandle::Algorithm::ecdsaP256);
  EXPECT_EQ(fromRawValue<SecurityKeyHandle::Algorithm>("ssh-ed25519"), std::nullopt);
}

TEST(SecurityKeyHandle, EncryptedFilesNeedThePassphrase) {
  const auto handle = ed25519Handle();
  const SecretBytes text =
      OpenSSHKeyFormat::write(rawValue(handle.algorithm), handle.publicBlob(), fields(handle), handle.comment,
                              std::string_view("pin"), 2);
  EXPECT_TRUE(SSHPublicKey::isSecurityKey(text.text()));
  EXPECT_EQ(keyError([&] { SecurityKeyHandle::parseKeyFile(text.text(), std::nullopt); }),
            SSHKeyError::passphraseRequired());
  EXPECT_EQ(SecurityKeyHandle::parseKeyFile(text.text(), "pin"), handle);
}

TEST(SecurityKeyHandle, RefusesFieldsOutOfBounds) {
  const auto error = [](const SecurityKeyHandle& handle, const Bytes& written) {
    return keyError([&] { SecurityKeyHandle::parseKeyFile(fileWithFields(handle, written), std::nullopt); });
  };
  const auto badFields = SSHKeyError::invalidFormat("security key fields");
  for (auto change : {+[](SecurityKeyHandle& h) { h.application = "web:"; },
                      +[](SecurityKeyHandle& h) { h.keyHandle.clear(); },
                      +[](SecurityKeyHandle& h) { h.keyHandle.assign(1025, 1); },
                      +[](SecurityKeyHandle& h) { h.publicKey.pop_back(); },
                      +[](SecurityKeyHandle& h) { h.application = "ssh:" + std::string(253, 'a'); }}) {
    SecurityKeyHandle handle = ed25519Handle();
    change(handle);
    EXPECT_EQ(error(handle, fields(handle)), badFields);
  }
  SecurityKeyHandle longest = ed25519Handle();
  longest.application = "ssh:" + std::string(252, 'a');
  EXPECT_EQ(SecurityKeyHandle::parseKeyFile(longest.keyFileText(), std::nullopt), longest);

  EXPECT_EQ(error(ecdsaHandle(), fields(ecdsaHandle(), "nistp384")), SSHKeyError::invalidFormat("curve"));

  SecurityKeyHandle other = ed25519Handle();
  other.application = "ssh:other";
  EXPECT_EQ(error(ed25519Handle(), fields(other)), SSHKeyError::invalidFormat("public key mismatch"));
}

TEST(SecurityKeyHandle, OnlySecurityKeyFilesAreSecurityKeys) {
  const auto plainKey = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "", std::nullopt, 16);
  EXPECT_FALSE(SSHPublicKey::isSecurityKey(plainKey.privateKey.text()));
  EXPECT_EQ(keyError([&] { SecurityKeyHandle::parseKeyFile(plainKey.privateKey.text(), std::nullopt); }),
            SSHKeyError::unsupported("not a security key file"));
  EXPECT_FALSE(
      SSHPublicKey::isSecurityKey("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"));
  EXPECT_FALSE(SSHPublicKey::isSecurityKey(""));
}

}  // namespace
}  // namespace cvl
