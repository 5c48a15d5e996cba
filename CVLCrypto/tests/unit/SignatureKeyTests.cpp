/*
 * Exercises the private and public key types for Ed25519, ECDSA, ECDH, X25519 and RSA. Published
 * vectors pin the results where they are fixed, and freshly generated keys cover round trips,
 * damaged input and use from several threads. A bad signature is expected to come back as false
 * from verify, while a malformed key or an unusable peer is expected to throw. Two further groups
 * check that compact elliptic curve keys remain matching pairs and that private keys take space in
 * OpenSSL's secure heap.
 */
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"
#include "CVLCrypto/Platform/X25519PrivateKey.h"
#include "CVLCrypto/tests/unit/TestHex.h"

namespace cvl {
namespace {

// Works on its own copy, so the caller's bytes stay intact for later checks. The XOR always
// changes the byte; the index is not checked and must be below the size.
Bytes flipped(Bytes bytes, std::size_t index) {
  bytes[index] ^= 0x01;
  return bytes;
}

// Hex text for one published case, decoded with hex() at each use.
struct Ed25519Vector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
TEST(Ed25519, MatchesRFC8032) {
  const Ed25519Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0"
       "595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eae"
       "b4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c1"
       "5e9"
       "716ed28dc027beceea1ec40a"},
  };
  // Ed25519 signatures are deterministic, so the signature made here can be compared byte for
  // byte. The public key is reached twice, once derived from the seed and once imported from its
  // raw bytes.
  for (const auto& vector : vectors) {
    const auto key = Ed25519PrivateKey::fromSeed(hex(vector.seed));
    EXPECT_EQ(plain(key.seed()), hex(vector.seed));
    EXPECT_EQ(key.publicKey().raw(), hex(vector.publicKey));
    const Bytes signature = key.sign(hex(vector.message));
    EXPECT_EQ(signature, hex(vector.signature));
    const auto publicKey = Ed25519PublicKey::fromRaw(hex(vector.publicKey));
    EXPECT_TRUE(publicKey.verify(signature, hex(vector.message)));
    // A signature is 64 bytes, and byte 10 lies in its first half, the encoded point R.
    EXPECT_FALSE(publicKey.verify(flipped(signature, 10), hex(vector.message)));
    // A 63-byte signature has to yield false rather than an exception.
    EXPECT_FALSE(publicKey.verify(Bytes(signature.begin(), signature.end() - 1), hex(vector.message)));
  }
}

TEST(Ed25519, RefusesKeysOfTheWrongLength) {
  // Seeds and public keys are both 32 bytes; these are one byte short and one byte long.
  EXPECT_THROW(Ed25519PrivateKey::fromSeed(Bytes(31, 1)), PlatformCryptoError);
  EXPECT_THROW(Ed25519PublicKey::fromRaw(Bytes(33, 1)), PlatformCryptoError);
}

// One published case per curve, as fixed-width hex. The two halves of the point and of the
// signature are simply joined, without a prefix or DER framing.
struct ECDSAVector {
  EllipticCurve curve;
  const char* scalar;
  const char* point;      // X then Y
  const char* signature;  // r then s over "sample"
};

// RFC 6979 appendix A.2.5 to A.2.7, with the hash that SSH pairs with each curve.
TEST(ECDSA, VerifiesPublishedSignaturesAndDerivesPublicPoints) {
  const ECDSAVector vectors[] = {
      {EllipticCurve::p256, "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721",
       "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
       "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299",
       "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
       "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
      {EllipticCurve::p384,
       "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d896d5724e4c70a825f872c9ea60d2edf5",
       "ec3a4e415b4e19a4568618029f427fa5da9a8bc4ae92e02e06aae5286b300c64def8f0ea9055866064a254515480bc13"
       "8015d9b72d7d57244ea8ef9ac0c621896708a59367f9dfb9f54ca84b3f1c9db1288b231c3ae0d4fe7344fd2533264720",
       "94edbb92a5ecb8aad4736e56c691916b3f88140666ce9fa73d64c4ea95ad133c81a648152e44acf96e36dd1e80fabe46"
       "99ef4aeb15f178cea1fe40db2603138f130e740a19624526203b6351d0a3a94fa329c145786e679e7b82c71a38628ac8"},
      {EllipticCurve::p521,
       "00fad06daa62ba3b25d2fb40133da757205de67f5bb0018fee8c86e1b68c7e75caa896eb32f1f47c70855836a6d16fcc1466f"
       "6d8f"
       "bec67db89ec0c08b0e996b83538",
       "01894550d0785932e00eaa23b694f213f8c3121f86dc97a04e5a7167db4e5bcd371123d46e45db6b5d5370a7f20fb633155d3"
       "8ffa"
       "16d2bd761dcac474b9a2f5023a4"
       "00493101c962cd4d2fddf782285e64584139c2f91b47f87ff82354d6630f746a28a0db25741b5b34a828008b22acc23f924fa"
       "afbd"
       "4d33f81ea66956dfeaa2bfdfcf5",
       "00c328fafcbd79dd77850370c46325d987cb525569fb63c5d3bc53950e6d4c5f174e25a1ee9017b5d450606add152b534931d"
       "7d4e"
       "8455cc91f9b15bf05ec36e377fa"
       "00617cce7cf5064806c467f678d3b4080d6f1cc50af26ca209417308281b68af282623eaa63e5b5c0723d8b8c37ff0777b1a2"
       "0f8c"
       "cb1dccc43997f1ee0e44da4a67a"},
  };
  const Bytes message = bytesFromString("sample");
  for (const auto& vector : vectors) {
    // The vectors hold X and Y alone, so the 04 byte that marks an uncompressed point is put in
    // front. For P-256 that makes 1 + 32 + 32 = 65 bytes.
    Bytes point = hex("04");
    appendBytes(point, hex(vector.point));
    // Only the scalar goes in, so the point compared next has to be computed from it.
    const auto key = ECPrivateKey::fromScalar(vector.curve, hex(vector.scalar));
    EXPECT_EQ(key.publicKey().x963Representation(), point);
    EXPECT_EQ(plain(key.scalar()), hex(vector.scalar));
    const auto publicKey = ECPublicKey::fromX963(vector.curve, point);
    EXPECT_TRUE(publicKey.verify(hex(vector.signature), message));
    // Byte 3 falls in r, which comes first. The line after this one keeps the signature whole and
    // changes one letter of the message instead.
    EXPECT_FALSE(publicKey.verify(flipped(hex(vector.signature), 3), message));
    EXPECT_FALSE(publicKey.verify(hex(vector.signature), bytesFromString("samplf")));
    // This signature is judged by its width and by verification, not against the published one, so
    // the test does not depend on how sign picks its nonce.
    const Bytes ours = key.sign(message);
    // r and s are each padded to the scalar width: 64 bytes in all for P-256, 96 for P-384 and 132
    // for P-521.
    EXPECT_EQ(ours.size(), 2 * scalarWidth(vector.curve));
    EXPECT_TRUE(publicKey.verify(ours, message));
  }
}

TEST(ECDSA, RefusesScalarsOutsideTheGroupAndPointsOffTheCurve) {
  EXPECT_THROW(ECPrivateKey::fromScalar(EllipticCurve::p256, Bytes(32, 0)), PlatformCryptoError);
  // A scalar has to be below the group order, and 32 bytes of ff are above the order of P-256.
  EXPECT_THROW(ECPrivateKey::fromScalar(EllipticCurve::p256, Bytes(32, 0xff)), PlatformCryptoError);
  // One byte short: the value itself would be in range, so this covers the width check.
  EXPECT_THROW(ECPrivateKey::fromScalar(EllipticCurve::p256, Bytes(31, 1)), PlatformCryptoError);
  Bytes point = ECPrivateKey::generate(EllipticCurve::p256).publicKey().x963Representation();
  // Index 64 is the last byte of the 65-byte point, the low end of Y. X stays as it was, so the
  // altered pair no longer satisfies the curve equation.
  EXPECT_THROW(ECPublicKey::fromX963(EllipticCurve::p256, flipped(point, 64)), PlatformCryptoError);
  // A P-384 point takes 1 + 48 + 48 = 97 bytes, so the 65 bytes of a P-256 point cannot be one.
  EXPECT_THROW(ECPublicKey::fromX963(EllipticCurve::p384, point), PlatformCryptoError);
  // 03 announces a compressed point, which for P-256 is 33 bytes long, yet 65 bytes follow the
  // announcement here.
  point[0] = 0x03;
  EXPECT_THROW(ECPublicKey::fromX963(EllipticCurve::p256, point), PlatformCryptoError);
}

TEST(ECDSA, RefusesSignaturesOfTheWrongWidth) {
  const auto key = ECPrivateKey::generate(EllipticCurve::p384);
  const Bytes signature = key.sign(bytesFromString("data"));
  // One byte less than the 96 that P-384 needs leaves r and s without equal halves. This and the
  // empty signature below must be answered with false, not thrown.
  EXPECT_FALSE(
      key.publicKey().verify(Bytes(signature.begin(), signature.end() - 1), bytesFromString("data")));
  EXPECT_FALSE(key.publicKey().verify({}, bytesFromString("data")));
}

// Keys share their prepared contexts between copies and threads.
TEST(ECDSA, SignsAndVerifiesFromManyThreadsAtOnce) {
  // The keys are made once, before the threads start, and captured by reference, so all eight
  // threads work on the same objects.
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const auto publicKey = key.publicKey();
  const auto ed25519 = Ed25519PrivateKey::generate();
  const auto rsa = RSAPrivateKey::generate(2048);
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread signs its own data, for example sixteen bytes of 03 in thread 3. State mixed
      // up between threads would then show as a signature that does not verify.
      const Bytes data(16, static_cast<std::uint8_t>(t));
      for (int i = 0; i < 25; ++i) {
        // The last term is a negative check: the message of ee bytes differs from the data of all
        // threads, whose bytes run from 0 to 7. Without it, a verify that always said yes would
        // pass.
        const bool ok =
            publicKey.verify(key.sign(data), data) && ed25519.publicKey().verify(ed25519.sign(data), data) &&
            rsa.publicKey().verify(DigestAlgorithm::sha256, rsa.sign(DigestAlgorithm::sha256, data), data) &&
            !publicKey.verify(key.sign(data), Bytes(16, 0xee));
        if (ok) ++good;
      }
    });
  }
  // Joining comes before the count is read, and also keeps the captured locals alive for as long
  // as the threads use them.
  for (auto& thread : threads) thread.join();
  // Eight threads with 25 rounds each must give 200 successes; a single failed round leaves the
  // total short.
  EXPECT_EQ(good, 8 * 25);
}

struct CompactCase {
  EllipticCurve curve;
  // (p - 1) / 2 at the scalar width: y is the smaller root when y <= (p - 1) / 2.
  const char* halfPrime;
};

// Both compact key tests walk this table; the half prime is used by the first alone. For P-521, p
// is 2^521 - 1, so the half is 2^520 - 1: one 00 byte and then 65 bytes of ff.
const CompactCase compactCases[] = {
    {EllipticCurve::p256, "7fffffff800000008000000000000000000000007fffffffffffffffffffffff"},
    {EllipticCurve::p384,
     "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7fffffff80000000000000007fffffff"},
    {EllipticCurve::p521,
     "00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
};

// About half the keys must be negated to be compact; 32 a curve make that path all but certain.
constexpr int compactKeysPerCurve = 32;

// The compact form keeps the smaller of y and p - y.
TEST(ECDSA, CompactRepresentableKeysHaveTheSmallerY) {
  for (const auto& c : compactCases) {
    const std::size_t width = scalarWidth(c.curve);
    const Bytes half = hex(c.halfPrime);
    // Guards the comparison below, which is numeric only while both sides have the same width.
    ASSERT_EQ(half.size(), width);
    for (int i = 0; i < compactKeysPerCurve; ++i) {
      const Bytes point = ECPrivateKey::generate(c.curve, true).publicKey().x963Representation();
      ASSERT_EQ(point.size(), 1 + 2 * width);
      // Y is the last width bytes of the point. Byte vectors compare from the front, which for
      // big-endian numbers of equal length is the numeric order.
      EXPECT_LE(Bytes(point.end() - static_cast<std::ptrdiff_t>(width), point.end()), half);
    }
  }
}

// A compact key whose point had to be negated is still one pair: its scalar gives its point, its
// signatures verify under that point imported on its own, and ECDH agrees with a peer.
TEST(ECDSA, CompactRepresentableKeysAreWholePairsOnEveryCurve) {
  const Bytes data = bytesFromString("data");
  for (const auto& c : compactCases) {
    // An ordinary key, one for each curve, against which all the compact keys of that curve are
    // tried.
    const auto peer = ECPrivateKey::generate(c.curve);
    for (int i = 0; i < compactKeysPerCurve; ++i) {
      const auto key = ECPrivateKey::generate(c.curve, true);
      const Bytes point = key.publicKey().x963Representation();
      // If d gives (x, y), then n - d gives (x, p - y). A key whose point was negated while its
      // scalar was left alone would rebuild to the other y here.
      const auto again = ECPrivateKey::fromScalar(c.curve, key.scalar().view());
      EXPECT_EQ(again.publicKey().x963Representation(), point);
      const Bytes signature = key.sign(data);
      // Importing the point from its bytes makes the verifier independent of whatever the private
      // key object holds.
      EXPECT_TRUE(ECPublicKey::fromX963(c.curve, point).verify(signature, data));
      EXPECT_TRUE(key.publicKey().verify(signature, data));
      EXPECT_FALSE(key.publicKey().verify(signature, bytesFromString("other")));
      // ECDH yields the x coordinate, which a point shares with its negation, so agreement here
      // says nothing about the sign. The rebuild and the signature checks above cover that.
      EXPECT_EQ(plain(key.sharedSecret(peer.publicKey())), plain(peer.sharedSecret(key.publicKey())));
      // Read again after signing and key agreement, to show that using the key did not change its
      // point.
      EXPECT_EQ(key.publicKey().x963Representation(), point);
    }
  }
}

// The first use of a compact key may come from several threads at once.
TEST(ECDSA, CompactKeysFirstUsedFromManyThreadsAtOnce) {
  // A key has only one first use, so each round generates a new one.
  for (int round = 0; round < 8; ++round) {
    const auto key = ECPrivateKey::generate(EllipticCurve::p256, true);
    const auto publicKey = ECPublicKey::fromX963(EllipticCurve::p256, key.publicKey().x963Representation());
    // A starting gate: each thread counts itself in and yields until the count reaches zero, so
    // the first signatures fall close together. Without it, an early thread could finish before
    // the last one starts.
    std::atomic<int> waiting = 8;
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const Bytes data(16, static_cast<std::uint8_t>(t));
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        if (publicKey.verify(key.sign(data), data)) ++good;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 8);
  }
}

// Private keys are held in the library's locked heap, not in ordinary memory.
TEST(PrivateKeys, AreHeldInLockedMemory) {
  // Returning shared_ptr<void> lets one list hold different key types, and each pointer still
  // destroys its key with the right destructor.
  const std::function<std::shared_ptr<void>()> makers[] = {
      [] { return std::make_shared<ECPrivateKey>(ECPrivateKey::generate(EllipticCurve::p256)); },
      [] { return std::make_shared<ECPrivateKey>(ECPrivateKey::generate(EllipticCurve::p521, true)); },
      [] { return std::make_shared<Ed25519PrivateKey>(Ed25519PrivateKey::generate()); },
      [] { return std::make_shared<X25519PrivateKey>(X25519PrivateKey::generate()); },
  };
  // Twice each: the first key of a kind may leave the library's own state in that heap.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(makers); ++i) {
      SCOPED_TRACE(i);
      // Measured anew for each maker, because the previous key was destroyed at the end of its
      // iteration.
      const std::size_t before = CRYPTO_secure_used();
      // The key has to stay alive until the comparison, since its destruction may give the memory
      // back.
      const auto key = makers[i]();
      EXPECT_GT(CRYPTO_secure_used(), before);
    }
  }
}

// RFC 5903 section 8.1.
TEST(ECDH, MatchesRFC5903) {
  const auto initiator = ECPrivateKey::fromScalar(
      EllipticCurve::p256, hex("c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433"));
  const auto responder = ECPrivateKey::fromScalar(
      EllipticCurve::p256, hex("c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53"));
  // The expected value starts with 04 and is followed by X and Y, 65 bytes in all.
  EXPECT_EQ(initiator.publicKey().x963Representation(),
            hex("04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3"));
  const Bytes expected = hex("d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de");
  // Each side combines its own scalar with the other's point, and both must reach the same 32
  // bytes.
  EXPECT_EQ(plain(initiator.sharedSecret(responder.publicKey())), expected);
  EXPECT_EQ(plain(responder.sharedSecret(initiator.publicKey())), expected);
  // Both keys are valid by themselves; it is the mix of two curves that must be refused.
  EXPECT_THROW(initiator.sharedSecret(ECPrivateKey::generate(EllipticCurve::p384).publicKey()),
               PlatformCryptoError);
}

// RFC 7748 section 6.1.
TEST(X25519, MatchesRFC7748) {
  const auto alice =
      X25519PrivateKey::fromRaw(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
  const auto bob =
      X25519PrivateKey::fromRaw(hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
  EXPECT_EQ(alice.publicKey(), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bob.publicKey(), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const Bytes expected = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // X25519 public keys travel as raw bytes, so they are handed straight to the other side.
  EXPECT_EQ(plain(alice.sharedSecret(bob.publicKey())), expected);
  EXPECT_EQ(plain(bob.sharedSecret(alice.publicKey())), expected);
}

TEST(X25519, RefusesALowOrderPeer) {
  EXPECT_THROW(X25519PrivateKey::generate().sharedSecret(Bytes(32, 0)), PlatformCryptoError);
  // A peer key is 32 bytes; this one is a byte short.
  EXPECT_THROW(X25519PrivateKey::generate().sharedSecret(Bytes(31, 9)), PlatformCryptoError);
}

TEST(RSA, SignsAndVerifiesWithEachDigest) {
  const auto key = RSAPrivateKey::generate(2048);
  const Bytes data = bytesFromString("to be signed");
  for (auto algorithm : {DigestAlgorithm::sha1, DigestAlgorithm::sha256, DigestAlgorithm::sha512}) {
    const Bytes signature = key.sign(algorithm, data);
    // An RSA signature is as long as the modulus whatever the digest: 2048 / 8 = 256 bytes.
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(key.publicKey().verify(algorithm, signature, data));
    EXPECT_FALSE(key.publicKey().verify(algorithm, flipped(signature, 100), data));
    // Picks a digest that differs from the one in use: SHA-512 is checked against SHA-256, and the
    // other two against SHA-512.
    const auto other =
        algorithm == DigestAlgorithm::sha512 ? DigestAlgorithm::sha256 : DigestAlgorithm::sha512;
    EXPECT_FALSE(key.publicKey().verify(other, signature, data));
  }
}

// PKCS #1 v1.5 is deterministic, so a key read back from its DER signs identically.
TEST(RSA, RoundTripsThroughPKCS1DER) {
  const auto key = RSAPrivateKey::generate(2048);
  const auto copy = RSAPrivateKey::fromPKCS1DER(key.pkcs1DER().view());
  const Bytes data = bytesFromString("to be signed");
  EXPECT_EQ(copy.sign(DigestAlgorithm::sha256, data), key.sign(DigestAlgorithm::sha256, data));
  // The DER header still states the full length, so half the bytes cannot satisfy it. The secret
  // is copied into ordinary bytes first because it has to be resized.
  Bytes truncated = plain(key.pkcs1DER());
  truncated.resize(truncated.size() / 2);
  EXPECT_THROW(RSAPrivateKey::fromPKCS1DER(truncated), PlatformCryptoError);
  EXPECT_THROW(RSAPrivateKey::fromPKCS1DER({}), PlatformCryptoError);
}

}  // namespace
}  // namespace cvl
