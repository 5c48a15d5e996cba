#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// SSHSIG (OpenSSH's PROTOCOL.sshsig), the wrapping that ssh-keygen -Y signs and checks.
inline constexpr std::string_view sshsigNamespace = "file";

// What a key signs for an SSHSIG over `message`.
inline Bytes sshsigSignedData(ByteView message) {
  Bytes data = bytesFromString("SSHSIG");
  appendSSHString(data, sshsigNamespace);
  appendSSHString(data, ByteView());
  appendSSHString(data, "sha512");
  appendSSHString(data, ByteView(sha512(message)));
  return data;
}

inline std::string sshsigArmour(ByteView publicKeyBlob, ByteView signatureBlob) {
  Bytes blob = bytesFromString("SSHSIG");
  appendSSHUInt32(blob, 1);
  appendSSHString(blob, publicKeyBlob);
  appendSSHString(blob, sshsigNamespace);
  appendSSHString(blob, ByteView());
  appendSSHString(blob, "sha512");
  appendSSHString(blob, signatureBlob);
  const std::string encoded = base64Encode(blob);
  std::string text = "-----BEGIN SSH SIGNATURE-----\n";
  for (std::size_t i = 0; i < encoded.size(); i += 70) text += encoded.substr(i, 70) + "\n";
  return text + "-----END SSH SIGNATURE-----\n";
}

// Whether OpenSSH accepts a signature blob over `message` by the key of `publicKeyBlob`.
inline bool openSSHAccepts(const TemporaryDirectory& folder, ByteView publicKeyBlob, ByteView signatureBlob,
                           const std::string& message) {
  const std::filesystem::path signature =
      folder.writeFile("message.sig", sshsigArmour(publicKeyBlob, signatureBlob));
  const auto result = runCommand(
      {"ssh-keygen", "-Y", "check-novalidate", "-n", std::string(sshsigNamespace), "-s", signature.string()},
      message);
  return result.exitCode == 0;
}

}  // namespace cvl
