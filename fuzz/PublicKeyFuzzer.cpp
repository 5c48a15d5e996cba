#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A public-key line: what parses writes a line that parses to the same key, whose
// fingerprint and blob agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  keyBlobAlgorithm({data, size});
  SSHPublicKey::isSecurityKey(text);
  const auto key = fuzz::parsedOrNothing([&] { return SSHPublicKey::parseLine(text); });
  if (!key) return 0;
  const auto again = SSHPublicKey::parseLine(key->line());
  fuzz::require(again.algorithm == key->algorithm && again.blob == key->blob);
  fuzz::require(again.fingerprint() == key->fingerprint() && key->fingerprint().starts_with("SHA256:"));
  fuzz::require(!SSHPublicKey::authorizedKeysLine(key->blob, key->comment).empty());
  key->family();
  return 0;
}
