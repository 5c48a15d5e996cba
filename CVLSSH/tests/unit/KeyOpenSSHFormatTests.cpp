#include <gtest/gtest.h>

#include <sstream>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/BcryptPBKDF.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyCrypto.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

using OpenSSHKeyFormat::Container;

Bytes ed25519Blob() {
  Bytes blob;
  appendSSHString(blob, "ssh-ed25519");
  appendSSHString(blob, ByteView(Bytes(32, 0x11)));
  return blob;
}

Bytes ed25519Fields() {
  Bytes fields;
  appendSSHString(fields, ByteView(Bytes(32, 0x11)));
  appendSSHString(fields, ByteView(Bytes(64, 0x22)));
  return fields;
}

// A hand-made file, so that each field can be bent on its own.
struct FileParts {
  std::string cipher = "none";
  std::string kdf = "none";
  Bytes kdfOptions;
  std::uint32_t keyCount = 1;
  Bytes publicBlob = ed25519Blob();
  Bytes section;

  std::string text() const {
    Bytes binary = bytesFromString("openssh-key-v1");
    binary.push_back(0);
    appendSSHString(binary, cipher);
    appendSSHString(binary, kdf);
    appendSSHString(binary, ByteView(kdfOptions));
    appendSSHUInt32(binary, keyCount);
    appendSSHString(binary, ByteView(publicBlob));
    appendSSHString(binary, ByteView(section));
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64Encode(binary) +
           "\n-----END OPENSSH PRIVATE KEY-----\n";
  }
};

Bytes plainSection(std::uint32_t check1, std::uint32_t check2, const std::string& keyType,
                   const Bytes& fields, const std::optional<std::string>& comment, std::size_t block) {
  Bytes section;
  appendSSHUInt32(section, check1);
  appendSSHUInt32(section, check2);
  appendSSHString(section, keyType);
  appendBytes(section, fields);
  if (comment) appendSSHString(section, *comment);
  for (std::uint8_t pad = 1; section.size() % block != 0; ++pad) section.push_back(pad);
  return section;
}

FileParts encryptedParts(const std::string& cipher, std::size_t keyLength, const std::string& passphrase) {
  FileParts parts;
  parts.cipher = cipher;
  parts.kdf = "bcrypt";
  const Bytes salt(16, 0x5a);
  appendSSHString(parts.kdfOptions, ByteView(salt));
  appendSSHUInt32(parts.kdfOptions, 2);
  const SecretBytes keyAndIV = bcryptPBKDF(bytesFromString(passphrase), salt, keyLength + 16, 2);
  const Bytes section = plainSection(7, 7, "ssh-ed25519", ed25519Fields(), "c", 16);
  parts.section =
      plain(aesCTR(keyAndIV.view().first(keyLength), keyAndIV.view().subspan(keyLength), section));
  return parts;
}

TEST(OpenSSHKeyFormat, WrittenFilesReadBack) {
  for (const std::optional<std::string_view> passphrase : {std::optional<std::string_view>(), {"secret"}}) {
    const SecretBytes text =
        OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "me@host", passphrase, 2);
    const Container container = Container::parse(text.text());
    EXPECT_EQ(container.publicBlob, ed25519Blob());
    const auto key = container.decrypt(passphrase);
    EXPECT_EQ(key.algorithm, "ssh-ed25519");
    EXPECT_EQ(plain(key.fields), ed25519Fields());
    EXPECT_EQ(key.comment, "me@host");
    if (passphrase) {
      EXPECT_EQ(container.cipher, "aes256-ctr");
      EXPECT_EQ(container.kdf, "bcrypt");
      SSHWireReader options(container.kdfOptions);
      EXPECT_EQ(options.readString().size(), 16u);
      EXPECT_EQ(options.readUInt32(), 2u);
      EXPECT_EQ(container.privateSection.size() % 16, 0u);
    } else {
      EXPECT_EQ(container.cipher, "none");
      EXPECT_EQ(container.kdf, "none");
      EXPECT_TRUE(container.kdfOptions.empty());
      EXPECT_EQ(container.privateSection.size() % 8, 0u);
    }
  }
}

TEST(OpenSSHKeyFormat, WritesArmourAndSixtyFourCharacterLines) {
  const std::string text(
      OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "x", std::nullopt, 16).text());
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), "-----BEGIN OPENSSH PRIVATE KEY-----");
  EXPECT_EQ(all.back(), "-----END OPENSSH PRIVATE KEY-----");
  EXPECT_EQ(text.back(), '\n');
  for (std::size_t i = 1; i + 2 < all.size(); ++i) EXPECT_EQ(all[i].size(), 64u);
  EXPECT_GE(all[all.size() - 2].size(), 1u);
  EXPECT_LE(all[all.size() - 2].size(), 64u);
}

TEST(OpenSSHKeyFormat, ReadsArmourAmidProseAndOtherLineEndings) {
  const std::string text(
      OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "x", std::nullopt, 16).text());
  std::string windows = "Here is my key:\r\n";
  for (char c : text) {
    if (c == '\n') {
      windows += "\r\n   ";
    } else {
      windows += c;
    }
  }
  EXPECT_EQ(Container::parse(windows + "and some text after").decrypt(std::nullopt).comment, "x");

  const std::size_t end = text.find("-----END");
  const std::string swapped = text.substr(end) + text.substr(0, end);
  EXPECT_EQ(keyError([&] { Container::parse(swapped); }),
            SSHKeyError::invalidFormat("missing OpenSSH key markers"));
  EXPECT_EQ(keyError([&] { Container::parse("no key here"); }),
            SSHKeyError::invalidFormat("missing OpenSSH key markers"));
}

TEST(OpenSSHKeyFormat, PassphraseOutcomes) {
  const SecretBytes text = OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "x",
                                                   std::string_view("right"), 2);
  const Container container = Container::parse(text.text());
  EXPECT_EQ(keyError([&] { container.decrypt(std::nullopt); }), SSHKeyError::passphraseRequired());
  EXPECT_EQ(keyError([&] { container.decrypt(std::string_view()); }), SSHKeyError::passphraseRequired());
  EXPECT_EQ(keyError([&] { container.decrypt(std::string_view("wrong")); }), SSHKeyError::wrongPassphrase());

  const SecretBytes open =
      OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "x", std::string_view(), 2);
  EXPECT_EQ(Container::parse(open.text()).cipher, "none");
  EXPECT_EQ(Container::parse(open.text()).decrypt(std::string_view("anything")).comment, "x");
}

TEST(OpenSSHKeyFormat, DecryptsEveryAESCounterModeCipher) {
  const struct {
    const char* cipher;
    std::size_t keyLength;
  } ciphers[] = {{"aes128-ctr", 16}, {"aes192-ctr", 24}, {"aes256-ctr", 32}};
  for (const auto& c : ciphers) {
    const auto key = Container::parse(encryptedParts(c.cipher, c.keyLength, "pw").text()).decrypt("pw");
    EXPECT_EQ(plain(key.fields), ed25519Fields()) << c.cipher;
    EXPECT_EQ(key.comment, "c");
  }
  EXPECT_EQ(keyError([&] { Container::parse(encryptedParts("aes256-cbc", 32, "pw").text()).decrypt("pw"); }),
            SSHKeyError::unsupported("cipher aes256-cbc"));
}

TEST(OpenSSHKeyFormat, RefusesDamagedContainers) {
  const auto error = [](const FileParts& parts) { return keyError([&] { Container::parse(parts.text()); }); };
  FileParts twoKeys;
  twoKeys.keyCount = 2;
  EXPECT_EQ(error(twoKeys), SSHKeyError::unsupported("files with 2 keys"));
  FileParts noName;
  noName.publicBlob = hex("00000000");
  EXPECT_EQ(error(noName), SSHKeyError::invalidFormat("invalid public key"));
  FileParts kdfOnly;
  kdfOnly.kdf = "bcrypt";
  EXPECT_EQ(error(kdfOnly), SSHKeyError::invalidFormat("KDF without cipher"));
  FileParts otherKDF;
  otherKDF.cipher = "aes256-ctr";
  otherKDF.kdf = "scrypt";
  EXPECT_EQ(error(otherKDF), SSHKeyError::unsupported("KDF scrypt"));

  EXPECT_EQ(keyError([] {
              Container::parse("-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                               base64Encode(bytesFromString("openssh-key-v2")) +
                               "\n-----END OPENSSH PRIVATE KEY-----");
            }),
            SSHKeyError::invalidFormat("not an openssh-key-v1 key"));
  EXPECT_EQ(
      keyError([] {
        Container::parse("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*=\n-----END OPENSSH PRIVATE KEY-----");
      }),
      SSHKeyError::invalidFormat("invalid base64"));
  EXPECT_EQ(keyError([] {
              Container::parse("-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(1048580, 'A') +
                               "\n-----END OPENSSH PRIVATE KEY-----");
            }),
            SSHKeyError::invalidFormat("invalid base64"));
  EXPECT_EQ(keyError([&] {
              Container::parse("-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                               base64Encode(Bytes{'o', 'p', 'e', 'n', 's', 's', 'h', '-', 'k', 'e', 'y', '-',
                                                  'v', '1', 0, 0, 0, 0}) +
                               "\n-----END OPENSSH PRIVATE KEY-----");
            }),
            SSHKeyError::invalidFormat("truncated data"));
}

TEST(OpenSSHKeyFormat, RefusesDamagedPrivateSections) {
  const auto decryptError = [](const FileParts& parts, std::optional<std::string_view> passphrase) {
    return keyError([&] { Container::parse(parts.text()).decrypt(passphrase); });
  };
  FileParts badCheck;
  badCheck.section = plainSection(1, 2, "ssh-ed25519", ed25519Fields(), "c", 8);
  EXPECT_EQ(decryptError(badCheck, std::nullopt), SSHKeyError::invalidFormat("corrupt private key"));

  FileParts otherType;
  otherType.section = plainSection(1, 1, "ssh-rsa", ed25519Fields(), "c", 8);
  EXPECT_EQ(decryptError(otherType, std::nullopt),
            SSHKeyError::invalidFormat("public and private key types differ"));

  FileParts unknownType;
  Bytes oddBlob;
  appendSSHString(oddBlob, "ssh-foo");
  unknownType.publicBlob = oddBlob;
  unknownType.section = plainSection(1, 1, "ssh-foo", {}, "c", 8);
  EXPECT_EQ(decryptError(unknownType, std::nullopt), SSHKeyError::unsupported("key type ssh-foo"));

  FileParts shortFields;
  Bytes oneField;
  appendSSHString(oneField, ByteView(Bytes(32, 0x11)));
  shortFields.section = plainSection(1, 1, "ssh-ed25519", oneField, std::nullopt, 1);
  EXPECT_EQ(decryptError(shortFields, std::nullopt), SSHKeyError::invalidFormat("truncated data"));

  FileParts noComment;
  noComment.section = plainSection(1, 1, "ssh-ed25519", ed25519Fields(), std::nullopt, 1);
  EXPECT_EQ(Container::parse(noComment.text()).decrypt(std::nullopt).comment, "");

  for (std::uint32_t rounds : {0u, 65537u}) {
    FileParts badRounds = encryptedParts("aes256-ctr", 32, "pw");
    badRounds.kdfOptions.clear();
    appendSSHString(badRounds.kdfOptions, ByteView(Bytes(16, 1)));
    appendSSHUInt32(badRounds.kdfOptions, rounds);
    EXPECT_EQ(decryptError(badRounds, "pw"), SSHKeyError::invalidFormat("bad bcrypt rounds")) << rounds;
  }
  // The derivation's own refusal passes through.
  FileParts noSalt = encryptedParts("aes256-ctr", 32, "pw");
  noSalt.kdfOptions.clear();
  appendSSHString(noSalt.kdfOptions, ByteView());
  appendSSHUInt32(noSalt.kdfOptions, 2);
  EXPECT_EQ(decryptError(noSalt, "pw"), SSHKeyError::invalidFormat("bad bcrypt parameters"));
  FileParts oddLength = encryptedParts("aes256-ctr", 32, "pw");
  oddLength.section.pop_back();
  EXPECT_EQ(decryptError(oddLength, "pw"), SSHKeyError::invalidFormat("bad encrypted length"));
}

TEST(OpenSSHKeyFormat, WritingRefusesRoundsTheReaderWouldRefuse) {
  for (std::int64_t rounds : {0, -3}) {
    EXPECT_EQ(keyError([&] {
                OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "",
                                        std::string_view("p"), rounds);
              }),
              SSHKeyError::generationFailed("bcrypt rounds must be >= 1"));
  }
  EXPECT_EQ(keyError([] {
              OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "",
                                      std::string_view("p"), 65537);
            }),
            SSHKeyError::generationFailed("bcrypt rounds must be <= 65536"));
  // Without a passphrase the rounds do not matter.
  EXPECT_NO_THROW(
      OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "", std::nullopt, 0));
}

TEST(OpenSSHKeyFormat, DecodeNeedsTheOpenSSHArmour) {
  EXPECT_EQ(keyError([] { OpenSSHKeyFormat::decode("-----BEGIN RSA PRIVATE KEY-----", std::nullopt); }),
            SSHKeyError::unsupported("non-OpenSSH format"));
  const SecretBytes text =
      OpenSSHKeyFormat::write("ssh-ed25519", ed25519Blob(), ed25519Fields(), "k", std::string_view("pw"), 2);
  EXPECT_EQ(OpenSSHKeyFormat::decode(text.text(), "pw").comment, "k");
  EXPECT_EQ(keyError([&] { OpenSSHKeyFormat::decode(text.text(), std::nullopt); }),
            SSHKeyError::passphraseRequired());
}

}  // namespace
}  // namespace cvl
