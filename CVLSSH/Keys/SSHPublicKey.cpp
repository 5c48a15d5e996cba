/*
 * Converts OpenSSH public keys between their one-line text and the algorithm, blob and comment.
 * parseLine trims, splits and decodes a line; line writes one, and authorizedKeysLine goes through
 * it for a bare blob. isSecurityKey instead looks at the public blob inside a private-key
 * container. The hash covers the same three members as equality does.
 */
#include "CVLSSH/Keys/SSHPublicKey.h"

#include <algorithm>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/HashCombine.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

namespace {

// A line break in the comment would split one authorized_keys entry into two. Each character is
// replaced by itself, so "a\r\nb" gets two spaces.
std::string cleanedComment(std::string_view comment) {
  std::string cleaned(comment);
  for (char& c : cleaned) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return cleaned;
}

// At most three fields split at U+0020, empty fields dropped; the third is the rest of the line.
std::vector<std::string_view> splitFields(std::string_view text) {
  // The fields are views into the text. "ssh-rsa  AAAA my key" gives "ssh-rsa", "AAAA" and "my
  // key".
  std::vector<std::string_view> fields;
  std::size_t position = 0;
  while (position < text.size()) {
    // After two splits the rest stays whole, spaces at its start included.
    if (fields.size() == 2) {
      fields.push_back(text.substr(position));
      break;
    }
    if (text[position] == ' ') {
      ++position;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', position), text.size());
    fields.push_back(text.substr(position, end - position));
    position = end + 1;
  }
  return fields;
}

}  // namespace

SSHPublicKey SSHPublicKey::parseLine(std::string_view text) {
  // Must stay a named local, since the fields below point into it.
  const std::string trimmed = Text::trimmingWhitespaceAndNewlines(text);
  const auto fields = splitFields(trimmed);
  const auto failure = [] { return SSHKeyError::invalidFormat("not a public key line"); };
  if (fields.size() < 2) throw failure();
  auto blob = base64Decode(fields[1]);
  if (!blob) throw failure();
  auto algorithm = keyBlobAlgorithm(*blob);
  // The name in the blob has to equal the one in the text. A line that begins with authorized_keys
  // options is therefore refused, as its first field is no algorithm name.
  if (!algorithm || *algorithm != fields[0]) throw failure();
  return {*algorithm, std::move(*blob), fields.size() == 3 ? std::string(fields[2]) : std::string()};
}

std::string SSHPublicKey::line() const {
  std::string out = algorithm + " " + base64Encode(blob);
  const std::string cleaned = cleanedComment(comment);
  if (!cleaned.empty()) out += " " + cleaned;
  return out;
}

std::string SSHPublicKey::authorizedKeysLine(ByteView blob, std::string_view comment) {
  return SSHPublicKey{keyBlobAlgorithm(blob).value_or("unknown"), Bytes(blob.begin(), blob.end()),
                      std::string(comment)}
      .line();
}

std::string SSHPublicKey::fingerprint() const { return sha256Fingerprint(blob); }

bool SSHPublicKey::isSecurityKey(std::string_view privateKeyText) {
  try {
    const auto container = OpenSSHKeyFormat::Container::parse(privateKeyText);
    const auto algorithm = keyBlobAlgorithm(container.publicBlob);
    // An optional without a value equals neither name, so a blob without a readable algorithm
    // gives false.
    return algorithm == "sk-ecdsa-sha2-nistp256@openssh.com" || algorithm == "sk-ssh-ed25519@openssh.com";
  } catch (const SSHKeyError&) {
    // Text that does not parse as an OpenSSH container, PEM included, counts as no security key.
    return false;
  }
}

}  // namespace cvl

std::size_t std::hash<cvl::SSHPublicKey>::operator()(const cvl::SSHPublicKey& key) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, key.algorithm);
  // Viewed as characters so that the string hash can read the raw bytes in place.
  cvl::hashCombine(seed, std::string_view(reinterpret_cast<const char*>(key.blob.data()), key.blob.size()));
  cvl::hashCombine(seed, key.comment);
  return seed;
}
