/*
 * Normalises and validates the host key a server presents, and formats endpoints and match names.
 * The constructor of PresentedHostKey does all checking, so its accessors work on values already
 * in canonical form.
 */
#include "CVLCore/Trust/KnownHost.h"

#include <algorithm>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

namespace {

bool isWhitespaceOrLineBreak(char32_t scalar) {
  return Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace) || Text::isNewline(scalar);
}

std::string normalizedHost(std::string_view text) {
  auto host = Text::lowercased(Text::trimmingWhitespace(text));
  // Brackets go after trimming and before the empty test: "[::1]" becomes "::1", while "[]"
  // becomes empty and is refused.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto characters = Text::characters(host);
  if (characters.empty() || characters.size() > PresentedHostKey::maxHostCharacters) {
    throw KnownHostError::invalidHost();
  }
  if (std::any_of(characters.begin(), characters.end(), [](const std::string& character) {
        return isWhitespaceOrLineBreak(Text::firstScalar(character));
      })) {
    throw KnownHostError::invalidHost();
  }
  return host;
}

// The limit counts characters, but since non-ASCII bytes are refused as well, an accepted name is
// plain ASCII without blanks or line breaks.
void checkAlgorithm(std::string_view algorithm) {
  auto scalars = Text::scalars(algorithm);
  bool clean = std::all_of(algorithm.begin(), algorithm.end(), [](char c) { return (c & 0x80) == 0; }) &&
               std::none_of(scalars.begin(), scalars.end(), isWhitespaceOrLineBreak);
  if (algorithm.empty() || Text::characterCount(algorithm) > PresentedHostKey::maxAlgorithmCharacters ||
      !clean) {
    throw KnownHostError::invalidAlgorithm();
  }
}

}  // namespace

std::string KnownHost::endpointText() const {
  // A colon in the host marks it as IPv6: "::1" on port 22 gives "[::1]:22", keeping the port
  // apart from the address.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

// The host is normalised in the initialiser list, so a bad host is reported ahead of a bad port,
// algorithm or key.
PresentedHostKey::PresentedHostKey(std::string_view host, std::int64_t port, std::string_view algorithm,
                                   std::string_view keyBase64)
    : host_(normalizedHost(host)), port_(port), algorithm_(algorithm) {
  if (port < 1 || port > 65535) throw KnownHostError::invalidPort();
  checkAlgorithm(algorithm);
  auto key = keyBase64.size() <= maxKeyTextBytes ? base64Decode(keyBase64) : std::nullopt;
  if (!key || key->empty()) throw KnownHostError::invalidKey();
  // Storing the re-encoded bytes lets two presentations of one key compare equal as text.
  keyBase64_ = base64Encode(*key);
}

std::optional<Bytes> PresentedHostKey::keyData() const { return base64Decode(keyBase64_); }

std::string PresentedHostKey::fingerprint() const { return sha256Fingerprint(keyData().value_or(Bytes{})); }

// Strips every bracket and space at the ends, unlike normalizedHost, which removes one pair:
// "[[a]]" gives "a" here. Text of nothing else gives an empty name.
std::string knownHostMatchName(std::string_view host) {
  auto text = Text::lowercased(host);
  auto first = text.find_first_not_of("[] ");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of("[] ") - first + 1);
}

}  // namespace cvl
