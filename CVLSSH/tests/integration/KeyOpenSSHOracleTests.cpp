/*
 * Checks key files and signatures against the installed ssh-keygen and openssl programs instead of
 * stored samples. Keys and signatures go both ways: what our code writes, ssh-keygen must read or
 * verify, and what the programs write, our parsers, agent identity and verifiers must accept. Most
 * tests run a table of key types through one sequence in a fresh temporary directory, and a test
 * is skipped when its program is missing. Signature tests also change one bit and expect a
 * refusal, so a verifier that accepts everything cannot pass.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/Keys/SoftwareP256Signer.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLSSH/tests/SSHSigTestSupport.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

// Belongs directly in a test body: GTEST_SKIP returns from the enclosing function, so inside a
// helper it would leave only the helper. The name must be a string literal because it is joined to
// its neighbours at compile time. Programs other than openssl are reported as coming from the
// openssh-client package.
#define CVL_REQUIRE_PROGRAM(name)                                                                   \
  do {                                                                                              \
    if (runCommand({"sh", "-c", "command -v " name}).exitCode != 0)                                 \
      GTEST_SKIP() << missingPackage(std::string(name) == "openssl" ? "openssl" : "openssh-client", \
                                     name " is not installed");                                     \
  } while (false)

// Without a newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Splits on runs of whitespace, so repeated blanks give no empty words.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string readFile(const fs::path& path) { return readTextFile(path); }

// An absent passphrase stays absent and is not turned into an empty one, so the tests can tell a
// key without a passphrase from one with a wrong passphrase.
SSHAgentKey agentKey(const std::string& text, std::optional<std::string> passphrase = std::nullopt) {
  return {"oracle", SecretBytes(std::string_view(text)),
          passphrase ? std::optional(SecretBytes(std::string_view(*passphrase))) : std::nullopt};
}

// The parts of an armoured signature that the tests compare or verify; the other fields are read
// past while parsing.
struct SSHSig {
  Bytes publicKeyBlob;
  std::string hashAlgorithm;
  Bytes signatureBlob;
};

// Drops the BEGIN and END lines, joins the rest into one base64 text and reads the fields strictly
// in wire order. Input that is not valid base64 ends in the exception of value().
SSHSig sshsigParse(const std::string& armoured) {
  std::string body;
  std::istringstream lines(armoured);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) body += line;
  }
  const Bytes blob = base64Decode(body).value();
  SSHWireReader reader(blob);
  // The six magic bytes and the 32-bit version come first. They are skipped unchecked, but they
  // must be consumed for the next read to start at the public key.
  reader.readBytes(6);
  reader.readUInt32();
  SSHSig sig;
  const ByteView key = reader.readString();
  // The reader hands out views, and blob dies with this function, so the bytes are copied into the
  // result.
  sig.publicKeyBlob.assign(key.begin(), key.end());
  EXPECT_EQ(reader.readText(), sshsigNamespace);
  // The reserved string sits between the namespace and the hash name; skipping this read would
  // return it as the hash algorithm.
  reader.readString();
  sig.hashAlgorithm = reader.readText();
  const ByteView signature = reader.readString();
  sig.signatureBlob.assign(signature.begin(), signature.end());
  return sig;
}

// Works on its own copy, so the caller's signature stays valid. The position counts from 1 for the
// last byte, and must lie between 1 and the size.
Bytes flipped(Bytes bytes, std::size_t fromEnd) {
  bytes[bytes.size() - fromEnd] ^= 0x01;
  return bytes;
}

// Raw r || s of the scalar width from an ECDSA signature body (mpint r, mpint s).
Bytes rawECDSA(ByteView body, std::size_t width) {
  SSHWireReader reader(body);
  Bytes raw;
  for (int half = 0; half < 2; ++half) {
    // An mpint carries a leading zero byte when its top bit is set, so a 32-byte half may arrive
    // as 33 bytes. Leading zeros are removed before the width is restored.
    ByteView value = reader.readString();
    while (!value.empty() && value[0] == 0) value = value.subspan(1);
    // Short values are padded on the left: with a width of 32, a 31-byte value gets one zero byte
    // in front. The stripped value must not be longer than width, because the subtraction is
    // unsigned.
    Bytes padded(width - value.size(), 0);
    appendBytes(padded, value);
    appendBytes(raw, padded);
  }
  return raw;
}

// Our adapter's verdict on any signature OpenSSH makes for its key types.
bool adapterVerifies(ByteView publicKeyBlob, ByteView signatureBlob, ByteView data) {
  // Both blobs start with a type name. The key's name chooses the algorithm, while the signature's
  // name matters only for RSA, where one key can sign with different hashes.
  SSHWireReader key(publicKeyBlob);
  SSHWireReader signature(signatureBlob);
  const std::string keyType = key.readText();
  const std::string signatureType = signature.readText();
  const ByteView signedBytes = signature.readString();
  if (keyType == "ssh-ed25519") return Ed25519PublicKey::fromRaw(key.readString()).verify(signedBytes, data);
  if (keyType == "ssh-rsa") {
    // The wire order is exponent first, then modulus, the reverse of the arguments to
    // fromComponents below.
    const ByteView e = key.readString();
    const ByteView n = key.readString();
    const auto digest = signatureType == "rsa-sha2-512" ? DigestAlgorithm::sha512 : DigestAlgorithm::sha256;
    return RSAPublicKey::fromComponents(n, e).verify(digest, signedBytes, data);
  }
  // Any key type not handled above is read as ECDSA: a curve name, then the public point. A name
  // other than the two tested here is taken as P-521, so callers must pass only these three
  // curves.
  const std::string curveName = key.readText();
  const EllipticCurve curve = curveName == "nistp256"   ? EllipticCurve::p256
                              : curveName == "nistp384" ? EllipticCurve::p384
                                                        : EllipticCurve::p521;
  // The SSH form with two mpints is first turned into the fixed-width form that verify is given.
  return ECPublicKey::fromX963(curve, key.readString())
      .verify(rawECDSA(signedBytes, scalarWidth(curve)), data);
}

// The name serves both as the trace label and as the file name of the key.
struct GeneratedCase {
  SSHKeyGenerationType type;
  const char* name;
};

// Shared by the test that lets OpenSSH read our keys and the one that lets it verify our
// signatures. P-521 is not in the list, so the signature test gets such a key from ssh-keygen.
const GeneratedCase ourTypes[] = {{SSHKeyGenerationType::ed25519(), "ed25519"},
                                  {SSHKeyGenerationType::ecdsaP256(), "p256"},
                                  {SSHKeyGenerationType::ecdsaP384(), "p384"},
                                  {SSHKeyGenerationType::rsa(3072), "rsa3072"}};

// Runs each type once in the clear and once encrypted. ssh-keygen derives the public line from the
// private file, and that whole line must equal the one we produced.
TEST(KeyOpenSSHOracle, OpenSSHReadsTheKeysWeGenerate) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  TemporaryDirectory folder;
  for (const auto& c : ourTypes) {
    for (const std::optional<std::string>& passphrase : {std::optional<std::string>(), {"correct horse"}}) {
      SCOPED_TRACE(std::string(c.name) + (passphrase ? " encrypted" : ""));
      const auto key = SSHKeyGenerator::generate(c.type, "oracle@test", passphrase, 4);
      const fs::path file = folder.writeFile(c.name, std::string(key.privateKey.text()));
      const fs::path pub = folder.writeFile(std::string(c.name) + ".pub", key.publicKey.line() + "\n");
      std::vector<std::string> args = {"ssh-keygen", "-y", "-f", file.string()};
      // The passphrase goes on the command line so that ssh-keygen does not stop to prompt for it.
      if (passphrase) args.insert(args.end(), {"-P", *passphrase});
      const auto printed = runCommand(args);
      ASSERT_EQ(printed.exitCode, 0) << printed.standardError;
      EXPECT_EQ(firstLine(printed.standardOutput), key.publicKey.line());

      const auto listed = runCommand({"ssh-keygen", "-l", "-f", pub.string()});
      ASSERT_EQ(listed.exitCode, 0) << listed.standardError;
      // The listing starts with the key size, so the fingerprint is the second word, at index 1.
      EXPECT_EQ(words(listed.standardOutput).at(1), key.publicKey.fingerprint());
      // A wrong passphrase has to fail; otherwise a file written in the clear by mistake would
      // pass the encrypted round as well.
      if (passphrase) {
        EXPECT_NE(runCommand({"ssh-keygen", "-y", "-f", file.string(), "-P", "wrong"}).exitCode, 0);
      }
    }
  }
}

// The arguments are added to a common ssh-keygen command, and the passphrase is kept apart because
// the test needs it again for decryption.
struct OpenSSHCase {
  std::vector<std::string> arguments;
  std::optional<std::string> passphrase;
  std::optional<SSHKeyFamily> family;
};

// Takes each file through three stages: parsing without the passphrase, decrypting the container,
// and signing as an agent identity. The .pub file that ssh-keygen writes beside the key is the
// reference for all of them.
TEST(KeyOpenSSHOracle, WeReadTheKeysOpenSSHGenerates) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  // The -a values set different key derivation rounds, so decryption has to use the count stored
  // in the file and not a fixed one.
  const OpenSSHCase cases[] = {
      {{"-t", "ed25519"}, std::nullopt, SSHKeyFamily::ed25519},
      {{"-t", "ed25519", "-a", "16"}, "pass phrase", SSHKeyFamily::ed25519},
      {{"-t", "ecdsa", "-b", "256", "-a", "3"}, "p256", SSHKeyFamily::ecdsa},
      {{"-t", "ecdsa", "-b", "384"}, std::nullopt, SSHKeyFamily::ecdsa},
      {{"-t", "ecdsa", "-b", "521", "-a", "2"}, "p521", SSHKeyFamily::ecdsa},
      {{"-t", "rsa", "-b", "2048", "-a", "1"}, "rsa", SSHKeyFamily::rsa},
      {{"-t", "rsa", "-b", "3072"}, std::nullopt, SSHKeyFamily::rsa},
  };
  TemporaryDirectory folder;
  int index = 0;
  const Bytes data = bytesFromString("agent request");
  for (const auto& c : cases) {
    // A new name per case keeps ssh-keygen from asking whether to overwrite an existing key.
    const fs::path file = folder / ("key" + std::to_string(index++));
    // An empty -N asks for an unencrypted key, and giving -N at all avoids the prompt.
    std::vector<std::string> args = {
        "ssh-keygen", "-q", "-f", file.string(), "-C", "made by openssh", "-N", c.passphrase.value_or("")};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const auto made = runCommand(args);
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    const std::string text = readFile(file);
    const auto publicKey = SSHPublicKey::parseLine(readFile(file.string() + ".pub"));
    SCOPED_TRACE(publicKey.algorithm);

    const auto info = SSHPrivateKeyInfo::parse(text);
    EXPECT_EQ(info.format, SSHPrivateKeyFormat::openSSH);
    EXPECT_EQ(info.family, c.family);
    EXPECT_EQ(info.isEncrypted, c.passphrase.has_value());
    ASSERT_TRUE(info.publicKey);
    EXPECT_EQ(info.publicKey->blob, publicKey.blob);
    // The comment is stored in the private section. When that is encrypted, parsing without the
    // passphrase yields an empty comment, though the public key is still readable; the decrypted
    // container below must give the comment back.
    EXPECT_EQ(info.publicKey->comment, c.passphrase ? "" : "made by openssh");

    const auto decrypted = OpenSSHKeyFormat::Container::parse(text).decrypt(c.passphrase);
    EXPECT_EQ(decrypted.algorithm, publicKey.algorithm);
    EXPECT_EQ(decrypted.comment, "made by openssh");
    if (c.passphrase) {
      EXPECT_EQ(keyError([&] { OpenSSHKeyFormat::Container::parse(text).decrypt("definitely wrong"); }),
                SSHKeyError::wrongPassphrase());
    }

    const auto identity = SSHAgentIdentity::fromAgentKey(agentKey(text, c.passphrase));
    EXPECT_EQ(identity.publicBlob, publicKey.blob);
    // The flag is passed for every family although it selects a hash for RSA only; the other
    // families must still give a signature that verifies.
    const Bytes signature = identity.sign(data, SSHAgentIdentity::rsaSHA512Flag);
    EXPECT_TRUE(adapterVerifies(identity.publicBlob, signature, data));
  }
}

// Covers the PEM and PKCS#8 containers and DSA keys. Classification must succeed even where
// building an agent identity is refused, and each refusal must carry its exact reason.
TEST(KeyOpenSSHOracle, ClassifiesOtherContainersOpenSSHAndOpenSSLWrite) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  CVL_REQUIRE_PROGRAM("openssl");
  TemporaryDirectory folder;
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns
  // the file's text.
  const auto keygen = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = {"ssh-keygen", "-q", "-f", (folder / name).string()};
    args.insert(args.end(), more.begin(), more.end());
    const auto made = runCommand(args);
    EXPECT_EQ(made.exitCode, 0) << made.standardError;
    return readFile(folder / name);
  };
  const std::string rsaPEM = keygen("rsa-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", ""});
  EXPECT_EQ(SSHPrivateKeyInfo::parse(rsaPEM),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::pem, SSHKeyFamily::rsa, false, std::nullopt}));
  const auto pemIdentity = SSHAgentIdentity::fromAgentKey(agentKey(rsaPEM));
  // The public blob built from the PEM key must equal the one in the .pub file.
  EXPECT_EQ(pemIdentity.publicBlob, SSHPublicKey::parseLine(readFile(folder / "rsa-pem.pub")).blob);
  const Bytes data = bytesFromString("pem");
  EXPECT_TRUE(adapterVerifies(pemIdentity.publicBlob, pemIdentity.sign(data, 2), data));

  const std::string rsaLocked =
      keygen("rsa-pem-locked", {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "longer pw"});
  EXPECT_EQ(SSHPrivateKeyInfo::parse(rsaLocked),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::pem, SSHKeyFamily::rsa, true, std::nullopt}));
  // The passphrase given is the right one, so the refusal comes from the encrypted PEM format and
  // not from a failed decryption.
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(rsaLocked, "longer pw")); }),
            SSHKeyError::unsupported("encrypted PEM keys; convert to the OpenSSH format"));

  EXPECT_EQ(SSHPrivateKeyInfo::parse(keygen("ec-pem", {"-t", "ecdsa", "-m", "PEM", "-N", ""})).family,
            SSHKeyFamily::ecdsa);
  const std::string pkcs8 = keygen("ec-pkcs8", {"-t", "ecdsa", "-m", "PKCS8", "-N", ""});
  // For PKCS#8 the family stays unset even though this is an EC key: only the container and
  // whether it is encrypted are reported.
  EXPECT_EQ(SSHPrivateKeyInfo::parse(pkcs8),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::pkcs8, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(pkcs8)); }),
            SSHKeyError::unsupported("key format for agent forwarding"));
  // This part needs an ssh-keygen that can still create DSA keys.
  const std::string dsa = keygen("dsa", {"-t", "dsa", "-N", ""});
  EXPECT_EQ(SSHPrivateKeyInfo::parse(dsa).family, SSHKeyFamily::dsa);
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(dsa)); }),
            SSHKeyError::unsupported("ssh-dss keys for agent forwarding"));

  // openssl prints the key to standard output, so no file is needed.
  const auto genpkey = [&](std::vector<std::string> args) {
    const auto made = runCommand(args);
    EXPECT_EQ(made.exitCode, 0) << made.standardError;
    return made.standardOutput;
  };
  EXPECT_EQ(SSHPrivateKeyInfo::parse(genpkey({"openssl", "genpkey", "-algorithm", "ed25519"})),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::pkcs8, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(SSHPrivateKeyInfo::parse(genpkey({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                              "rsa_keygen_bits:2048", "-aes256", "-pass", "pass:pw"})),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::pkcs8, std::nullopt, true, std::nullopt}));
}

// Signs through the agent identity, the software signer and the security-key format in turn, and
// hands every result to the same check.
TEST(KeyOpenSSHOracle, OpenSSHVerifiesOurSignatures) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  TemporaryDirectory folder;
  const std::string message = "signed by us, checked by OpenSSH\n";
  // Our keys sign this wrapped form, while ssh-keygen is given the plain message and builds the
  // wrapping itself; the two agree only if the wrapping is right.
  const Bytes signedData = sshsigSignedData(bytesFromString(message));
  const auto check = [&](ByteView keyBlob, const Bytes& signatureBlob) {
    EXPECT_TRUE(openSSHAccepts(folder, keyBlob, signatureBlob, message));
    // Security-key blobs end in one flag byte and a four-byte counter. The ninth byte from the end
    // lies before those five, so the changed bit falls in the signature proper for these blobs
    // too.
    EXPECT_FALSE(openSSHAccepts(folder, keyBlob, flipped(signatureBlob, 9), message));
  };

  for (const auto& c : ourTypes) {
    SCOPED_TRACE(c.name);
    const auto key = SSHKeyGenerator::generate(c.type, "", std::nullopt, 16);
    const auto identity = SSHAgentIdentity::fromAgentKey(agentKey(std::string(key.privateKey.text())));
    const bool rsa = c.type.kind == SSHKeyGenerationType::Case::rsa;
    // RSA keys sign once for each flag value because the flags select the hash; for the other
    // types the flags are zero.
    for (std::uint32_t flags : rsa ? std::vector<std::uint32_t>{2, 4} : std::vector<std::uint32_t>{0}) {
      check(identity.publicBlob, identity.sign(signedData, flags));
    }
  }

  const fs::path p521 = folder / "p521";
  ASSERT_EQ(
      runCommand({"ssh-keygen", "-q", "-t", "ecdsa", "-b", "521", "-N", "", "-f", p521.string()}).exitCode,
      0);
  const auto p521Identity = SSHAgentIdentity::fromAgentKey(agentKey(readFile(p521)));
  check(p521Identity.publicBlob, p521Identity.sign(signedData, 0));

  SoftwareP256Signer software("software", ECPrivateKey::generate(EllipticCurve::p256));
  check(software.publicKeyBlob(), software.sign(signedData, {}));

  // Security-key signatures as an authenticator makes them.
  const auto ecKey = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes skECKey =
      SSHSignatureFormat::skECDSAP256PublicKeyBlob(ecKey.publicKey().x963Representation(), "ssh:");
  // The flags 0x01 and the counter 42 are part of what is signed, so the same values must go into
  // the signature blob below or verification fails.
  const Bytes raw = ecKey.sign(SSHSignatureFormat::skSignedData("ssh:", 0x01, 42, signedData));
  // Builds the DER form by hand from the raw pair of 32-byte halves: a sequence header whose
  // length is filled in at the end, then two integers.
  Bytes der = {0x30, 0};
  for (ByteView half : {ByteView(raw).first(32), ByteView(raw).last(32)}) {
    der.push_back(0x02);
    // Each integer is 33 bytes: a zero that keeps it positive, then the 32-byte half. The zero is
    // added whatever the top bit is, so the conversion also meets integers that did not need it.
    der.push_back(static_cast<std::uint8_t>(33));
    der.push_back(0);
    appendBytes(der, half);
  }
  // The total is 2 + 2 * (3 + 32) = 72 bytes, so the length is 70. It stays below 128 and fits the
  // one-byte form.
  der[1] = static_cast<std::uint8_t>(der.size() - 2);
  check(skECKey, SSHSignatureFormat::skECDSAP256Signature(der, 0x01, 42));

  const auto edKey = Ed25519PrivateKey::generate();
  const Bytes skEdKey = SSHSignatureFormat::skEd25519PublicKeyBlob(edKey.publicKey().raw(), "ssh:");
  check(skEdKey, SSHSignatureFormat::skEd25519Signature(
                     edKey.sign(SSHSignatureFormat::skSignedData("ssh:", 0x05, 7, signedData)), 0x05, 7));
}

// The reverse direction: ssh-keygen signs a file, and the key and signature are taken out of its
// armoured output.
TEST(KeyOpenSSHOracle, OurVerifiersAcceptOpenSSHSignatures) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  TemporaryDirectory folder;
  const std::string message = "signed by OpenSSH\n";
  const fs::path messageFile = folder.writeFile("message", message);
  const std::vector<std::vector<std::string>> types = {{"-t", "ed25519"},
                                                       {"-t", "ecdsa", "-b", "256"},
                                                       {"-t", "ecdsa", "-b", "384"},
                                                       {"-t", "ecdsa", "-b", "521"},
                                                       {"-t", "rsa", "-b", "2048"}};
  int index = 0;
  for (const auto& type : types) {
    const fs::path key = folder / ("signer" + std::to_string(index++));
    std::vector<std::string> args = {"ssh-keygen", "-q", "-N", "", "-f", key.string()};
    args.insert(args.end(), type.begin(), type.end());
    ASSERT_EQ(runCommand(args).exitCode, 0);
    // All keys sign the same message file, and ssh-keygen would ask before replacing an old
    // signature. On the first pass there is nothing to remove, which is not an error.
    fs::remove(messageFile.string() + ".sig");
    // The namespace given with -n has to equal sshsigNamespace, which sshsigParse checks.
    const auto signedResult =
        runCommand({"ssh-keygen", "-Y", "sign", "-f", key.string(), "-n", "file", messageFile.string()});
    ASSERT_EQ(signedResult.exitCode, 0) << signedResult.standardError;
    const SSHSig sig = sshsigParse(readFile(messageFile.string() + ".sig"));
    // sshsigSignedData is given no hash name, so its result fits only while OpenSSH uses the hash
    // expected here.
    ASSERT_EQ(sig.hashAlgorithm, "sha512");
    const Bytes data = sshsigSignedData(bytesFromString(message));
    SCOPED_TRACE(type[1]);
    EXPECT_TRUE(adapterVerifies(sig.publicKeyBlob, sig.signatureBlob, data));
    EXPECT_FALSE(adapterVerifies(sig.publicKeyBlob, flipped(sig.signatureBlob, 5), data));
    // The Ed25519 entry has only two elements, so the type is tested first and type[3] is read
    // only where a size was given. Only P-256 also goes through SSHSignatureVerifier.
    if (type[1] == "ecdsa" && type[3] == "256") {
      EXPECT_TRUE(SSHSignatureVerifier::verify(sig.signatureBlob, data, sig.publicKeyBlob, false));
      EXPECT_FALSE(
          SSHSignatureVerifier::verify(flipped(sig.signatureBlob, 5), data, sig.publicKeyBlob, false));
    }
  }
}

// ssh-keygen must derive our public line from the file, and our own parser must return a handle
// equal to the one written.
TEST(KeyOpenSSHOracle, OpenSSHReadsOurSecurityKeyFiles) {
  CVL_REQUIRE_PROGRAM("ssh-keygen");
  TemporaryDirectory folder;
  // The private keys are dropped at once and the byte runs are filler, because the files are only
  // read back and nothing is signed. The two entries differ in algorithm, application string and
  // flags, so a mix-up of these shows.
  const SecurityKeyHandle handles[] = {
      {SecurityKeyHandle::Algorithm::ed25519, Ed25519PrivateKey::generate().publicKey().raw(), "ssh:", 0x01,
       Bytes(64, 0x3c), "fido ed25519"},
      {SecurityKeyHandle::Algorithm::ecdsaP256,
       ECPrivateKey::generate(EllipticCurve::p256).publicKey().x963Representation(), "ssh:work", 0x05,
       Bytes(32, 0x11), "fido ecdsa"},
  };
  int index = 0;
  for (const auto& handle : handles) {
    const fs::path file = folder.writeFile("sk" + std::to_string(index++), handle.keyFileText());
    const auto printed = runCommand({"ssh-keygen", "-y", "-f", file.string()});
    ASSERT_EQ(printed.exitCode, 0) << printed.standardError;
    EXPECT_EQ(firstLine(printed.standardOutput), handle.publicKeyLine());
    EXPECT_EQ(SecurityKeyHandle::parseKeyFile(readFile(file), std::nullopt), handle);
  }
}

}  // namespace
}  // namespace cvl
