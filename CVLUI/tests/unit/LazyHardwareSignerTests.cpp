/*
 * Signs with LazyHardwareSigner objects built from stored values and checks which HardwareKeyError
 * each one gives. Construction and the accessors succeed even with values that cannot sign, since
 * the key data is looked at only in sign(), which failureOf() calls.
 */
#include <gtest/gtest.h>

#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLTestSupport/Peers/SwtpmServer.h"
#include "CVLUIModel/Connection/LazyHardwareSigner.h"

namespace cvl {
namespace {

// Other exception types pass through, and a successful signature throws as well, so both fail the
// calling test.
HardwareKeyError::Case failureOf(LazyHardwareSigner& signer) {
  try {
    signer.sign(Bytes{1, 2, 3}, {});
  } catch (const HardwareKeyError& error) {
    return error.errorCase();
  }
  throw std::runtime_error("signed");
}

TEST(LazyHardwareSignerTest, OpensTheDeviceOnlyToSignAndChecksItsKey) {
  SecurityKeyHandle handle;
  handle.publicKey = Bytes(32, 7);
  handle.application = "ssh:";
  handle.keyHandle = Bytes(16, 1);
  const SecretBytes keyFile{std::string_view(handle.keyFileText())};
  const Bytes storedBlob(handle.publicBlob().size(), 0);

  // Nothing but the stored values is needed before a signature.
  LazyHardwareSigner other("card", storedBlob, SSHKeyStorage::securityKey, keyFile, SecurityKeyClient{});
  EXPECT_EQ(other.name(), "card");
  EXPECT_EQ(other.publicKeyBlob(), storedBlob);
  EXPECT_EQ(failureOf(other), HardwareKeyError::Case::wrongDevice);

  // The public blob is the handle's own here, which leaves the unreadable key file as the cause of
  // the failure.
  LazyHardwareSigner damaged("card", handle.publicBlob(), SSHKeyStorage::securityKey,
                             SecretBytes(std::string_view("not a key file")), SecurityKeyClient{});
  EXPECT_EQ(failureOf(damaged), HardwareKeyError::Case::invalidData);

  // The key file is well formed, but software storage is refused whatever it holds.
  LazyHardwareSigner software("soft", storedBlob, SSHKeyStorage::software, keyFile, SecurityKeyClient{});
  EXPECT_EQ(failureOf(software), HardwareKeyError::Case::invalidData);

  // This object lives to the end of the test, so the selection still stands when the signer is
  // used.
  SwtpmServer::Selected noTPM("device:/nonexistent/tpmrm0");
  LazyHardwareSigner enclave("se", storedBlob, SSHKeyStorage::secureEnclave, keyFile, SecurityKeyClient{});
  // A key file is no TPM key data, which is refused before any TPM is asked.
  EXPECT_EQ(failureOf(enclave), HardwareKeyError::Case::invalidData);
}

}  // namespace
}  // namespace cvl
