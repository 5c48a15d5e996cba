/*
 * Reads a pasted key or marker line into an entry, checks entries against limits and writes them
 * back as known_hosts text. Parsing goes from marker to patterns to key, throws at the first
 * failure and passes the pieces to the constructor, which derives the fingerprint. The length
 * limits on algorithm, key and comment are not applied while parsing; isValid holds them, and
 * addHostAuthority calls it before storing.
 */
#include "CVLCore/Trust/HostKeyAuthority.h"

#include <algorithm>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/TextFields.h"
#include "CVLCore/Trust/CertificateReader.h"
#include "CVLCore/Trust/HostPattern.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLCore/Trust/SSHCertificateError.h"

namespace cvl {

namespace {

std::string fingerprintOf(std::string_view keyBase64) {
  return sha256Fingerprint(base64Decode(keyBase64).value_or(Bytes{}));
}

// An empty range gives empty text, which is how a key line without a comment ends up with none.
std::string joined(std::vector<std::string_view>::const_iterator first,
                   std::vector<std::string_view>::const_iterator last) {
  std::string text;
  for (auto piece = first; piece != last; ++piece) {
    if (!text.empty()) text += ' ';
    text += *piece;
  }
  return text;
}

// OpenSSH writes a hashed name as "|1|salt|hash"; a negated one begins with "!".
bool hasHashedName(std::string_view patterns) {
  // One hashed name anywhere refuses the whole list. The test is separate because "|1|" is
  // printable ASCII, which isValidList accepts.
  for (const auto& pattern : TextFields::split(patterns, ',')) {
    if (pattern.starts_with("|1|") || pattern.starts_with("!|1|")) return true;
  }
  return false;
}

}  // namespace

// Members are initialised in their declared order, so keyBase64 is filled before the fingerprint
// reads it through this->. The parameter of the same name has been moved from by then.
HostKeyAuthority::HostKeyAuthority(UUID id, Marker marker, std::string_view hostPatterns,
                                   std::string algorithm, std::string keyBase64, std::string comment,
                                   Date updatedAt, std::uint64_t version, std::optional<Date> deletedAt)
    : id(id),
      marker(rawValue(marker)),
      hostPatterns(TextFields::trimmingSpacesAndTabs(hostPatterns)),
      algorithm(std::move(algorithm)),
      keyBase64(std::move(keyBase64)),
      fingerprint(fingerprintOf(this->keyBase64)),
      comment(std::move(comment)),
      updatedAt(updatedAt),
      version(version),
      deletedAt(deletedAt) {}

HostKeyAuthority HostKeyAuthority::parse(std::string_view line, Marker marker,
                                         const std::optional<std::string>& hostPatterns) {
  auto trimmed = Text::trimmingWhitespaceAndNewlines(line);
  auto tokens = TextFields::split(trimmed, ' ');
  std::optional<std::string> patterns = hostPatterns;
  auto first = tokens.begin();
  if (first != tokens.end() && first->starts_with('@')) {
    const auto word = first->substr(1);
    auto lineMarker = fromRawValue<Marker>(word);
    // Only spaces split tokens, so "@revoked", a tab and "example.com" arrive as one word. The
    // part before the tab is a known marker, which earns the more exact tab message instead of
    // unknownMarker.
    if (const auto tab = word.find('\t');
        !lineMarker && tab != word.npos && fromRawValue<Marker>(word.substr(0, tab))) {
      throw HostKeyAuthorityError::tabSeparated();
    }
    if (!lineMarker) throw HostKeyAuthorityError::unknownMarker();
    if (*lineMarker != marker) throw HostKeyAuthorityError::markerMismatch();
    // From here both line forms agree: first stands on the algorithm, with the key after it and
    // the comment behind that.
    if (++first == tokens.end()) throw HostKeyAuthorityError::invalidLine();
    patterns = std::string(*first++);
  } else if (!patterns) {
    throw HostKeyAuthorityError::invalidPatterns();
  }
  if (!HostPattern::isValidList(*patterns)) throw HostKeyAuthorityError::invalidPatterns();
  if (hasHashedName(*patterns)) throw HostKeyAuthorityError::hashedPatterns();
  // Guards first[1] and first + 2 below, which need an algorithm and a key token.
  if (tokens.end() - first < 2) throw HostKeyAuthorityError::invalidLine();
  auto key = base64Decode(first[1]);
  if (!key || key->empty()) throw HostKeyAuthorityError::invalidLine();
  std::string name;
  try {
    // The blob opens with its own algorithm name, and that must equal the written one, so a line
    // cannot label a key as another type.
    name = CertificateReader::make(*key).readText();
  } catch (const SSHCertificateError&) {
    throw HostKeyAuthorityError::invalidLine();
  }
  if (name != first[0]) throw HostKeyAuthorityError::invalidLine();
  if (name.ends_with(SSHCertificate::typeSuffix)) throw HostKeyAuthorityError::certificateNotAllowed();
  // Encoding the decoded bytes again gives a key one spelling, which the duplicate look-up in
  // addHostAuthority relies on when it compares text.
  return HostKeyAuthority(UUID(), marker, *patterns, std::move(name), base64Encode(*key),
                          joined(first + 2, tokens.end()), std::chrono::system_clock::now(), 0, std::nullopt);
}

bool HostKeyAuthority::isValid() const {
  auto algorithmClean = std::all_of(algorithm.begin(), algorithm.end(), [](char c) {
    auto scalar = static_cast<char32_t>(static_cast<unsigned char>(c));
    return scalar < 0x80 && !Text::isWhitespaceOrNewline(scalar);
  });
  auto commentScalars = Text::scalars(comment);
  // Length is tested first, so oversized text is never decoded and fails below like text that is
  // not base64.
  auto key = keyBase64.size() <= maxKeyTextBytes ? base64Decode(keyBase64) : std::nullopt;
  // The marker is checked for length alone, so an unknown one does not make an entry invalid.
  return marker.size() <= maxMarkerBytes && HostPattern::isValidList(hostPatterns) && !algorithm.empty() &&
         algorithm.size() <= maxAlgorithmBytes && algorithmClean && key && !key->empty() &&
         comment.size() <= maxCommentBytes &&
         std::none_of(commentScalars.begin(), commentScalars.end(), Text::isNewline);
}

std::string HostKeyAuthority::knownHostsLine() const {
  auto line = "@" + marker + " " + hostPatterns + " " + algorithm + " " + keyBase64;
  if (!comment.empty()) line += " " + comment;
  return line;
}

std::optional<Bytes> HostKeyAuthority::keyData() const { return base64Decode(keyBase64); }

std::optional<HostKeyAuthority::Marker> HostKeyAuthority::markerKind() const {
  return fromRawValue<Marker>(marker);
}

// Looks at the patterns alone; marker, key and deletion date play no part in the answer.
bool HostKeyAuthority::matchesHost(std::string_view host, std::int64_t port) const {
  return HostPattern::matches(hostPatterns, host, port);
}

}  // namespace cvl
