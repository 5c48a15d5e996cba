/*
 * Reads and writes openssh-key-v1 private key files. Container::parse strips the armour, decodes
 * the base64 and splits the outer fields, leaving the private section as stored;
 * Container::decrypt then derives the AES key if needed, decrypts that section and cuts out the
 * key's fields. decode chains the two, while write builds the same layout from the inside out:
 * private section, encryption, container, armour. A check value stored twice at the start of the
 * private section is what reveals a wrong passphrase.
 */
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"

#include <array>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Keys/BcryptPBKDF.h"
#include "CVLSSH/Keys/PEMArmour.h"
#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHKeyCrypto.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHKeyFamily.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl::OpenSSHKeyFormat {

namespace {

// The closing zero byte belongs to the magic and is compared and written with it.
constexpr std::array<std::uint8_t, 15> magic = {'o', 'p', 'e', 'n', 's', 's', 'h', '-',
                                                'k', 'e', 'y', '-', 'v', '1', 0};
constexpr std::size_t maximumBodyLength = 1048576;
constexpr std::size_t ivLength = 16;

std::optional<std::size_t> aesKeyLength(std::string_view cipher) {
  if (cipher == "aes256-ctr") return 32;
  if (cipher == "aes192-ctr") return 24;
  if (cipher == "aes128-ctr") return 16;
  return std::nullopt;
}

// Counts of the private fields per key type: strings, and where the flags byte of a
// security key stands among them.
struct FieldLayout {
  int strings;
  // The default of -1 matches no field index, so no flags byte is read.
  int flagsAfter = -1;
};

// The counts follow the OpenSSH wire layout. RSA stores n, e, d, iqmp, p and q, hence 6. The ECDSA
// security key stores curve, point and application, then the flags byte, then key handle and a
// reserved string, hence 5 strings with the flags before index 3.
std::optional<FieldLayout> fieldLayout(std::string_view keyType) {
  if (keyType == "sk-ecdsa-sha2-nistp256@openssh.com") return FieldLayout{5, 3};
  if (keyType == "sk-ssh-ed25519@openssh.com") return FieldLayout{4, 2};
  const auto family = SSHKeyFamilies::fromAlgorithm(keyType);
  if (!family) return std::nullopt;
  switch (*family) {
    case SSHKeyFamily::ed25519:
      return FieldLayout{2};
    case SSHKeyFamily::ecdsa:
      return FieldLayout{3};
    case SSHKeyFamily::rsa:
      return FieldLayout{6};
    case SSHKeyFamily::dsa:
      return FieldLayout{5};
  }
  return std::nullopt;
}

// One buffer, reserved up front, so that the caller can zero it.
std::string withoutWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 character, so multi-byte white space is dropped
    // whole. At the end of the text substr may return fewer bytes, which is why the index advances
    // by the part's real size.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    const std::string_view part = text.substr(i, length);
    if (!Text::hasProperty(Text::firstScalar(part), Text::ScalarProperty::whiteSpace)) out.append(part);
    i += part.size();
  }
  return out;
}

// Key and IV from the passphrase; both secret.
SecretBytes deriveKeyAndIV(std::string_view passphrase, ByteView salt, std::size_t keyLength,
                           std::int64_t rounds) {
  // The output is the AES key followed by the IV: aes256-ctr asks for 32 + 16 = 48 bytes.
  return bcryptPBKDF(textBytes(passphrase), salt, keyLength + ivLength, rounds);
}

}  // namespace

// Looks for the BEGIN line alone; text that lacks the END line passes here and is refused by
// Container::parse.
bool hasBeginMarker(std::string_view text) {
  return text.find(PEMArmour::beginLine(armourLabel)) != std::string_view::npos;
}

Container Container::parse(std::string_view text) {
  const auto armoured = PEMArmour::body(text, armourLabel);
  if (!armoured) throw SSHKeyError::invalidFormat("missing OpenSSH key markers");
  std::string body = withoutWhitespace(*armoured);
  // The limit applies to the base64 text, before any decoding, and an oversized body gets the same
  // error as malformed base64. The body is zeroed ahead of the throw because it may hold an
  // unencrypted key.
  auto decoded = body.size() > maximumBodyLength ? std::nullopt : base64Decode(body);
  secureZero(body.data(), body.size());
  if (!decoded) throw SSHKeyError::invalidFormat("invalid base64");
  const SecretBytes binary = SecretBytes::adopt(*decoded);
  if (binary.size() < magic.size() || !std::equal(magic.begin(), magic.end(), binary.data())) {
    throw SSHKeyError::invalidFormat("not an openssh-key-v1 key");
  }
  SSHWireReader reader(binary.view().subspan(magic.size()));
  Container container;
  container.cipher = reader.readText();
  container.kdf = reader.readText();
  // This view points into binary, which dies with this call, so its bytes are copied into the
  // container.
  const ByteView options = reader.readString();
  container.kdfOptions.assign(options.begin(), options.end());
  const std::uint32_t keyCount = reader.readUInt32();
  const ByteView publicBlob = reader.readString();
  container.publicBlob.assign(publicBlob.begin(), publicBlob.end());
  container.privateSection = SecretBytes(reader.readString());
  if (keyCount != 1) throw SSHKeyError::unsupported("files with " + std::to_string(keyCount) + " keys");
  if (!keyBlobAlgorithm(container.publicBlob)) throw SSHKeyError::invalidFormat("invalid public key");
  // Two pairings go through: no cipher with no KDF, and a named cipher with bcrypt. The cipher's
  // name is not judged until decrypt, so the public blob of a file with an unsupported cipher can
  // still be read.
  if (container.cipher == "none") {
    if (container.kdf != "none") throw SSHKeyError::invalidFormat("KDF without cipher");
  } else if (container.kdf != "bcrypt") {
    throw SSHKeyError::unsupported("KDF " + container.kdf);
  }
  return container;
}

DecryptedKey Container::decrypt(std::optional<std::string_view> passphrase) const {
  const bool encrypted = cipher != "none";
  SecretBytes plain;
  if (!encrypted) {
    plain = privateSection;
  } else {
    const auto keyLength = aesKeyLength(cipher);
    // The refusals that cost little come before the key derivation, which can run for minutes. An
    // unknown cipher is reported ahead of a missing passphrase, so nobody is asked for one that
    // could not help.
    if (!keyLength) throw SSHKeyError::unsupported("cipher " + cipher);
    if (!passphrase || passphrase->empty()) throw SSHKeyError::passphraseRequired();
    SSHWireReader options(kdfOptions);
    const ByteView salt = options.readString();
    const std::uint32_t rounds = options.readUInt32();
    if (rounds < 1 || rounds > maximumRounds) throw SSHKeyError::invalidFormat("bad bcrypt rounds");
    // CTR mode would accept any length, but the format pads an encrypted section to whole 16-byte
    // blocks.
    if (privateSection.size() % 16 != 0) throw SSHKeyError::invalidFormat("bad encrypted length");
    const SecretBytes keyAndIV = deriveKeyAndIV(*passphrase, salt, *keyLength, rounds);
    plain =
        aesCTR(keyAndIV.view().first(*keyLength), keyAndIV.view().subspan(*keyLength), privateSection.view());
  }
  SSHWireReader reader(plain.view());
  const std::uint32_t check1 = reader.readUInt32();
  const std::uint32_t check2 = reader.readUInt32();
  // CTR decryption has no failure of its own, so a wrong key shows up here as two unequal words.
  // Damage to these bytes of an encrypted file is therefore reported as a wrong passphrase as
  // well.
  if (check1 != check2) {
    if (encrypted) throw SSHKeyError::wrongPassphrase();
    throw SSHKeyError::invalidFormat("corrupt private key");
  }
  DecryptedKey key;
  key.algorithm = reader.readText();
  if (keyBlobAlgorithm(publicBlob) != key.algorithm) {
    throw SSHKeyError::invalidFormat("public and private key types differ");
  }
  const auto layout = fieldLayout(key.algorithm);
  if (!layout) throw SSHKeyError::unsupported("key type " + key.algorithm);
  // The strings are read only to move the reader past them; the run from start to the final
  // position is then copied in one piece, length prefixes and flags byte included.
  const std::int64_t start = reader.position();
  for (int i = 0; i < layout->strings; ++i) {
    if (i == layout->flagsAfter) reader.readByte();
    reader.readString();
  }
  key.fields = SecretBytes(plain.view().subspan(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(reader.position() - start)));
  // An unreadable comment does not cost the user the key; it becomes empty.
  try {
    key.comment = reader.readText();
  } catch (const SSHKeyError&) {
    key.comment.clear();
  }
  return key;
}

SecretBytes write(std::string_view keyType, ByteView publicBlob, ByteView privateFields,
                  std::string_view comment, std::optional<std::string_view> passphrase, std::int64_t rounds) {
  // The same four random bytes are written twice, for decrypt to compare.
  const Bytes check = randomBytes(4);
  SecretBytes section;
  section.append(check);
  section.append(check);
  appendSSHString(section, keyType);
  section.append(privateFields);
  appendSSHString(section, comment);
  const bool encrypted = passphrase && !passphrase->empty();
  const std::size_t blockSize = encrypted ? 16 : 8;
  // Padding bytes count up from 1 and must be added before encryption. An encrypted section of 45
  // bytes gets 01 02 03 to reach 48; one that already fits gets none.
  for (std::uint8_t pad = 1; section.size() % blockSize != 0; ++pad) section.append(ByteView(&pad, 1));

  // Stays empty without encryption and is then written as a zero-length string.
  Bytes kdfOptions;
  if (encrypted) {
    if (rounds < 1) throw SSHKeyError::generationFailed("bcrypt rounds must be >= 1");
    // A file with more rounds than a reader accepts could never be opened again.
    if (rounds > maximumRounds) throw SSHKeyError::generationFailed("bcrypt rounds must be <= 65536");
    const Bytes salt = randomBytes(16);
    appendSSHString(kdfOptions, ByteView(salt));
    appendSSHUInt32(kdfOptions, static_cast<std::uint32_t>(rounds));
    const SecretBytes keyAndIV = deriveKeyAndIV(*passphrase, salt, 32, rounds);
    section = aesCTR(keyAndIV.view().first(32), keyAndIV.view().subspan(32), section.view());
  }

  // The order mirrors the reads in Container::parse, and the 1 is the key count, the one value
  // accepted there.
  SecretBytes container{ByteView(magic)};
  appendSSHString(container, encrypted ? "aes256-ctr" : "none");
  appendSSHString(container, encrypted ? "bcrypt" : "none");
  appendSSHString(container, ByteView(kdfOptions));
  appendSSHUInt32(container, 1);
  appendSSHString(container, publicBlob);
  appendSSHString(container, section.view());

  std::string encoded = base64Encode(container.view());
  SecretBytes text(textBytes(PEMArmour::beginLine(armourLabel) + "\n"));
  // Lines hold 64 characters and substr shortens the last: 100 characters give lines of 64 and 36.
  for (std::size_t offset = 0; offset < encoded.size(); offset += 64) {
    text.append(textBytes(std::string_view(encoded).substr(offset, 64)));
    text.append(textBytes("\n"));
  }
  secureZero(encoded.data(), encoded.size());
  text.append(textBytes(PEMArmour::endLine(armourLabel) + "\n"));
  return text;
}

DecryptedKey decode(std::string_view text, std::optional<std::string_view> passphrase) {
  // Tested here so that other formats are reported as unsupported; parse alone would call them
  // invalid.
  if (!hasBeginMarker(text)) throw SSHKeyError::unsupported("non-OpenSSH format");
  return Container::parse(text).decrypt(passphrase);
}

}  // namespace cvl::OpenSSHKeyFormat
