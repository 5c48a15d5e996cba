/*
 * Recognises the format of a private-key text and reports what can be told without a passphrase.
 * parse tries the OpenSSH marker first and then the table of PEM labels; only an OpenSSH file
 * yields a public key. checkPassphrase is the separate path that does the decryption.
 */
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"

#include "CVLBase/Core/HashCombine.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PEMArmour.h"
#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

namespace {

constexpr std::size_t maximumTextLength = 1048576;

struct Armour {
  std::string_view label;
  SSHPrivateKeyFormat format;
  // Empty for PKCS#8, whose label does not tell the algorithm.
  std::optional<SSHKeyFamily> family;
};

constexpr Armour armours[] = {
    {"RSA PRIVATE KEY", SSHPrivateKeyFormat::pem, SSHKeyFamily::rsa},
    {"EC PRIVATE KEY", SSHPrivateKeyFormat::pem, SSHKeyFamily::ecdsa},
    {"DSA PRIVATE KEY", SSHPrivateKeyFormat::pem, SSHKeyFamily::dsa},
    {"ENCRYPTED PRIVATE KEY", SSHPrivateKeyFormat::pkcs8, std::nullopt},
    {"PRIVATE KEY", SSHPrivateKeyFormat::pkcs8, std::nullopt},
};

}  // namespace

SSHPrivateKeyInfo SSHPrivateKeyInfo::parse(std::string_view text) {
  if (text.size() > maximumTextLength) throw SSHKeyError::invalidFormat("file too large");
  if (OpenSSHKeyFormat::hasBeginMarker(text)) {
    const auto container = OpenSSHKeyFormat::Container::parse(text);
    // A blob with no readable name gives an empty algorithm and so no family, instead of failing
    // the parse.
    const std::string algorithm = keyBlobAlgorithm(container.publicBlob).value_or("");
    const bool encrypted = container.cipher != "none";
    // The comment sits in the private section, so it can be read here only when the cipher is
    // "none"; an encrypted key reports an empty one.
    const std::string comment = encrypted ? std::string() : container.decrypt(std::nullopt).comment;
    return {SSHPrivateKeyFormat::openSSH, SSHKeyFamilies::fromAlgorithm(algorithm), encrypted,
            SSHPublicKey{algorithm, container.publicBlob, comment}};
  }
  for (const auto& armour : armours) {
    if (!PEMArmour::body(text, armour.label)) continue;
    // PKCS#8 shows encryption in its label, whereas the older PEM forms keep their label and show
    // it in a header line.
    const bool encrypted = armour.label == "ENCRYPTED PRIVATE KEY" ||
                           text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
    return {armour.format, armour.family, encrypted, std::nullopt};
  }
  throw SSHKeyError::invalidFormat("not a private key");
}

void SSHPrivateKeyInfo::checkPassphrase(std::string_view text, std::optional<std::string_view> passphrase) {
  // The decoded key is dropped; the answer is whether decode throws.
  OpenSSHKeyFormat::decode(text, passphrase);
}

}  // namespace cvl

std::size_t std::hash<cvl::SSHPrivateKeyInfo>::operator()(const cvl::SSHPrivateKeyInfo& info) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, static_cast<int>(info.format));
  // An absent family hashes as -1, because 0 is already ed25519.
  cvl::hashCombine(seed, info.family ? static_cast<int>(*info.family) : -1);
  cvl::hashCombine(seed, info.isEncrypted);
  cvl::hashCombine(seed, info.publicKey ? std::hash<cvl::SSHPublicKey>()(*info.publicKey) : 0);
  return seed;
}
