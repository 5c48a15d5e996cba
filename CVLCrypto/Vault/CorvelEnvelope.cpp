/*
 * Seals a plaintext under a password into one self-describing file and opens it again. seal checks
 * the password and limits, draws a fresh salt and nonce, encodes the header, derives the key and
 * appends the encrypted data; open parses the header first and derives the key from the salt and
 * costs found there. Both feed the same 64 header bytes to the cipher as associated data, so
 * encodeHeader and parseHeader must agree on every offset.
 */
#include "CVLCrypto/Vault/CorvelEnvelope.h"

#include <algorithm>

#include "CVLCrypto/Platform/ChaChaPoly.h"
#include "CVLCrypto/Platform/SecureRandom.h"

namespace cvl {

namespace {

std::string describe(CorvelEnvelope::Error::Case errorCase) {
  using Case = CorvelEnvelope::Error::Case;
  switch (errorCase) {
    case Case::fileTooLarge:
      return "fileTooLarge";
    case Case::unsupportedVersion:
      return "unsupportedVersion";
    case Case::weakPassword:
      return "weakPassword";
    case Case::notACorvelFile:
      return "notACorvelFile";
    case Case::unsupportedAlgorithm:
      return "unsupportedAlgorithm";
    case Case::unreasonableKDFParameters:
      return "unreasonableKDFParameters";
    case Case::truncated:
      return "truncated";
    case Case::trailingData:
      return "trailingData";
    case Case::keyDerivationFailed:
      return "keyDerivationFailed";
    case Case::wrongPasswordOrCorrupted:
      return "wrongPasswordOrCorrupted";
  }
  return "unknown";
}

// Writes the low `width` bytes, highest first: value 1 with width 2 appends 00 01.
void putBigEndian(Bytes& out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Precondition: offset + width lies within bytes, which parseHeader ensures by checking the header
// length first. Widths up to 8 fit the result.
std::uint64_t readBigEndian(ByteView bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

SecretBytes deriveKey(std::string_view password, ByteView salt, const Argon2id::Parameters& parameters) {
  try {
    const SecretBytes bytes = PasswordPolicy::passwordBytes(password);
    return Argon2id::deriveKey(bytes.view(), salt, parameters);
  } catch (const Argon2id::Error&) {
    throw CorvelEnvelope::Error::keyDerivationFailed();
  }
}

}  // namespace

CorvelEnvelope::Error::Error(Case errorCase, std::int64_t limit, std::uint16_t version,
                             std::optional<PasswordPolicy::Violation> violation)
    : cvl::Error("vault envelope: " + describe(errorCase)),
      case_(errorCase),
      limit_(limit),
      version_(version),
      violation_(std::move(violation)) {}

CorvelEnvelope::Error CorvelEnvelope::Error::fileTooLarge(std::int64_t limit) {
  return Error(Case::fileTooLarge, limit);
}
CorvelEnvelope::Error CorvelEnvelope::Error::unsupportedVersion(std::uint16_t version) {
  return Error(Case::unsupportedVersion, 0, version);
}
CorvelEnvelope::Error CorvelEnvelope::Error::weakPassword(const PasswordPolicy::Violation& violation) {
  return Error(Case::weakPassword, 0, 0, violation);
}

bool CorvelEnvelope::Error::operator==(const Error& other) const {
  return case_ == other.case_ && limit_ == other.limit_ && version_ == other.version_ &&
         violation_ == other.violation_;
}

// Field offsets: magic 0, version 8, KDF 10, cipher 11, opsLimit 12, memLimit 20, salt 28, nonce
// 44, ciphertextLength 56. The total is 64 given a 16-byte salt and a 12-byte nonce, a
// precondition on the caller.
Bytes CorvelEnvelope::encodeHeader(const Header& header) {
  Bytes out(magic.begin(), magic.end());
  out.reserve(headerLength);
  putBigEndian(out, header.version, 2);
  out.push_back(kdfArgon2id);
  out.push_back(cipherChaChaPoly);
  putBigEndian(out, header.parameters.opsLimit, 8);
  putBigEndian(out, header.parameters.memLimit, 8);
  appendBytes(out, header.salt);
  appendBytes(out, header.nonce);
  putBigEndian(out, header.ciphertextLength, 8);
  return out;
}

CorvelEnvelope::Header CorvelEnvelope::parseHeader(ByteView file, const Limits& limits) {
  if (file.size() > static_cast<std::uint64_t>(std::max<std::int64_t>(limits.maxFileBytes, 0))) {
    throw Error::fileTooLarge(limits.maxFileBytes);
  }
  const ByteView head = file.first(std::min(file.size(), headerLength));
  if (head.size() < magic.size()) {
    // A short file that matches the start of the magic is a cut-off vault: "COR" or an empty file
    // gives truncated, "PK" gives notACorvelFile.
    if (std::equal(head.begin(), head.end(), magic.begin())) throw Error::truncated();
    throw Error::notACorvelFile();
  }
  if (!std::equal(magic.begin(), magic.end(), head.begin())) throw Error::notACorvelFile();
  if (head.size() < headerLength) throw Error::truncated();
  const auto version = static_cast<std::uint16_t>(readBigEndian(head, 8, 2));
  if (version != formatVersion) throw Error::unsupportedVersion(version);
  if (head[10] != kdfArgon2id || head[11] != cipherChaChaPoly) throw Error::unsupportedAlgorithm();
  const Argon2id::Parameters parameters{readBigEndian(head, 12, 8), readBigEndian(head, 20, 8)};
  // These costs come from the file, so they are bounded before open spends that much time and
  // memory on key derivation.
  if (!limits.opsLimit.contains(parameters.opsLimit) || !limits.memLimit.contains(parameters.memLimit)) {
    throw Error::unreasonableKDFParameters();
  }
  const std::uint64_t ciphertextLength = readBigEndian(head, 56, 8);
  // Bounding the length first keeps the sum below from wrapping around uint64.
  if (limits.maxFileBytes < 0 || ciphertextLength > static_cast<std::uint64_t>(limits.maxFileBytes)) {
    throw Error::fileTooLarge(limits.maxFileBytes);
  }
  // A ciphertext of 100 bytes needs a file of exactly 100 + 64 + 16 = 180 bytes.
  const std::uint64_t expected = ciphertextLength + headerLength + tagLength;
  if (file.size() < expected) throw Error::truncated();
  if (file.size() > expected) throw Error::trailingData();
  return Header{version, parameters, Bytes(head.begin() + 28, head.begin() + 44),
                Bytes(head.begin() + 44, head.begin() + 56), ciphertextLength};
}

Bytes CorvelEnvelope::seal(ByteView plaintext, std::string_view password,
                           const Argon2id::Parameters& parameters, const Limits& limits) {
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    throw Error::weakPassword(violation);
  }
  if (!limits.opsLimit.contains(parameters.opsLimit) || !limits.memLimit.contains(parameters.memLimit)) {
    throw Error::unreasonableKDFParameters();
  }
  if (limits.maxFileBytes < 0 ||
      static_cast<std::uint64_t>(limits.maxFileBytes) < plaintext.size() + headerLength + tagLength) {
    throw Error::fileTooLarge(limits.maxFileBytes);
  }
  // ChaCha20 is a stream cipher, so the ciphertext is as long as the plaintext and the length is
  // known before encrypting.
  Header header{formatVersion, parameters, {}, {}, plaintext.size()};
  try {
    // A nonce must not repeat under one key; drawing a new salt for each seal changes the key as
    // well.
    header.salt = secureRandomBytes(Argon2id::saltLength);
    header.nonce = secureRandomBytes(nonceLength);
  } catch (const cvl::Error&) {
    throw Error::keyDerivationFailed();
  }
  Bytes out = encodeHeader(header);
  const SecretBytes key = deriveKey(password, header.salt, parameters);
  try {
    // The sealed bytes are produced before appendBytes runs, so the associated data is the header
    // alone.
    appendBytes(out, chaChaPolySeal(key.view(), header.nonce, plaintext, ByteView(out)));
  } catch (const cvl::Error&) {
    throw Error::keyDerivationFailed();
  }
  return out;
}

SecretBytes CorvelEnvelope::open(ByteView file, std::string_view password, const Limits& limits) {
  const Header header = parseHeader(file, limits);
  const SecretBytes key = deriveKey(password, header.salt, header.parameters);
  // parseHeader has pinned the magic, version and algorithm bytes, so encoding the parsed fields
  // gives back the file's first 64 bytes. A changed salt, nonce or cost makes the tag check fail.
  const Bytes associatedData = encodeHeader(header);
  try {
    return chaChaPolyOpen(key.view(), header.nonce, file.subspan(headerLength), associatedData);
  } catch (const cvl::Error&) {
    // A wrong password and damaged data both show up as a failed tag, so they share one case.
    throw Error::wrongPasswordOrCorrupted();
  }
}

}  // namespace cvl
