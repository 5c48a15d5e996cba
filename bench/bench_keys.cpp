// Key generation through our cryptography adapter beside libcrypto's own EVP_PKEY_keygen on one
// prepared context (and, for the compact rows, beside that generation with the public point read
// out), alternating, medians of 7 rounds; signing and verification beside libcrypto's
// EVP_DigestSign and EVP_DigestVerify with the same key type, digest and data, in this process,
// alternating, medians of 5 rounds; and the decryption of an OpenSSH key at the default 16 bcrypt
// rounds beside `ssh-keygen -y -P`.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Operations per second of `operation`, run for about a second.
double rate(const std::function<void()>& operation) {
  // One call before the clock starts keeps first-use costs, such as lazy set-up, out of the rate.
  operation();
  std::size_t count = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Reading the clock once per 16 calls keeps its cost small beside fast operations. The count is
  // divided by the time really taken, so overshooting does no harm: at 200 ms a call the first
  // batch takes 3.2 s and gives 16 / 3.2 = 5 per second.
  do {
    for (int i = 0; i < 16; ++i) operation();
    count += 16;
    elapsed = secondsSince(start);
  } while (elapsed < 1.0);
  return count / elapsed;
}

// libcrypto's own generation, the way its callers use it: one context set up once, then
// EVP_PKEY_keygen per key.
std::shared_ptr<EVP_PKEY_CTX> keygenContext(const char* algorithm, const char* group) {
  // Shared ownership because the closures that capture the context go into std::function, which
  // needs them to be copyable. The last copy frees the context.
  std::shared_ptr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr),
                                        EVP_PKEY_CTX_free);
  EVP_PKEY_keygen_init(context.get());
  // Only the EC callers name a group; Ed25519 and RSA pass null. The group is a parameter of the
  // generation, so it is set after keygen_init. A length of 0 makes libcrypto measure the string
  // itself.
  if (group != nullptr) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX_set_params(context.get(), params);
  }
  return context;
}

std::function<void()> opensslKeygen(const char* algorithm, const char* group) {
  // The context is made once, when the closure is created, so its set-up is not part of the rate.
  return [context = keygenContext(algorithm, group)] {
    // A null pointer makes EVP_PKEY_keygen allocate a new key, which has to be freed on each call.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(context.get(), &key);
    EVP_PKEY_free(key);
  };
}

// The same followed by reading the public point, as writing a key out needs. Generation leaves
// the point in projective coordinates; encoding it costs a field inversion, which a compact key
// cannot skip, since choosing it takes the affine y.
std::function<void()> opensslKeygenWithPoint(const char* group) {
  return [context = keygenContext("EC", group)] {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(context.get(), &key);
    // Room for the largest point used here, uncompressed P-521: one format byte and two
    // coordinates of 66 bytes, 1 + 2 * 66 = 133.
    unsigned char point[133];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
    EVP_PKEY_free(key);
  };
}

// Takes a copy to sort and needs at least one value. For 7 rounds it picks index 3, for 5 rounds
// index 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void keyGeneration() {
  using cvl::ECPrivateKey;
  using cvl::EllipticCurve;
  // Each row pairs our generation with libcrypto's on the same curve. An empty last function means
  // the row has no comparison with the point read out.
  const struct {
    const char* label;
    std::function<void()> ours;
    std::function<void()> theirs;
    // For the compact rows: libcrypto's generation with the public point read out.
    std::function<void()> theirsWithPoint;
  } cases[] = {
      {"P-256", [] { ECPrivateKey::generate(EllipticCurve::p256); }, opensslKeygen("EC", "P-256"), {}},
      {"P-256 (SSH, compact)", [] { ECPrivateKey::generate(EllipticCurve::p256, true); },
       opensslKeygen("EC", "P-256"), opensslKeygenWithPoint("P-256")},
      {"P-384", [] { ECPrivateKey::generate(EllipticCurve::p384); }, opensslKeygen("EC", "P-384"), {}},
      {"P-384 (SSH, compact)", [] { ECPrivateKey::generate(EllipticCurve::p384, true); },
       opensslKeygen("EC", "P-384"), opensslKeygenWithPoint("P-384")},
      {"P-521", [] { ECPrivateKey::generate(EllipticCurve::p521); }, opensslKeygen("EC", "P-521"), {}},
      {"P-521 (SSH, compact)", [] { ECPrivateKey::generate(EllipticCurve::p521, true); },
       opensslKeygen("EC", "P-521"), opensslKeygenWithPoint("P-521")},
      {"Ed25519", [] { cvl::Ed25519PrivateKey::generate(); }, opensslKeygen("ED25519", nullptr), {}},
  };
  std::printf("Key generation, keys per second (one thread; medians of 7 alternating rounds)\n");
  std::printf("%-28s %14s %16s %8s %16s %8s\n", "key", "ours", "EVP_PKEY_keygen", "ratio", "keygen + point",
              "ratio");
  for (const auto& c : cases) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    std::vector<double> withPoint;
    std::vector<double> withPointRatios;
    // Each rate takes about a second, so the sides of a ratio are measured close together and a
    // slow spell on the machine weighs on both.
    for (int round = 0; round < 7; ++round) {
      ours.push_back(rate(c.ours));
      theirs.push_back(rate(c.theirs));
      ratios.push_back(ours.back() / theirs.back());
      // An empty std::function tests false, so plain rows skip the third measurement, their vector
      // stays empty and dashes are printed below.
      if (!c.theirsWithPoint) continue;
      withPoint.push_back(rate(c.theirsWithPoint));
      withPointRatios.push_back(ours.back() / withPoint.back());
    }
    std::printf("%-28s %14.0f %16.0f %8.2f", c.label, median(ours), median(theirs), median(ratios));
    if (withPoint.empty()) {
      std::printf(" %16s %8s\n", "-", "-");
    } else {
      std::printf(" %16.0f %8.2f\n", median(withPoint), median(withPointRatios));
    }
  }
  std::printf("\n");
}

// One row of the signature table: the same operation done by our adapter and by libcrypto, each on
// its own key.
struct Primitive {
  std::string label;
  std::function<void()> ours;
  std::function<void()> theirs;
};

using Key = std::shared_ptr<EVP_PKEY>;

// The key size applies only to RSA and must be set between keygen_init, done in keygenContext(),
// and the generation itself. The shared pointer lets several closures hold the key.
Key libcryptoKey(const char* algorithm, const char* group, unsigned bits = 0) {
  const auto context = keygenContext(algorithm, group);
  if (bits != 0) EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits));
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen(context.get(), &key);
  return Key(key, EVP_PKEY_free);
}

// One signature as a caller of libcrypto makes it: a digest context per message, the digest and
// the signature in one call (no digest for Ed25519, which hashes inside).
cvl::Bytes libcryptoSign(const Key& key, const EVP_MD* md, const cvl::Bytes& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // This call takes the digest by name, and a null name goes with the null digest passed for
  // Ed25519.
  EVP_DigestSignInit_ex(context.get(), nullptr, md == nullptr ? nullptr : EVP_MD_get0_name(md), nullptr,
                        nullptr, key.get(), nullptr);
  std::size_t length = 0;
  // With no output buffer the call only reports the largest size the signature can have. An ECDSA
  // signature is DER-encoded and varies in length, so the buffer is cut to the real length after
  // the second call.
  EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size());
  cvl::Bytes signature(length);
  EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size());
  signature.resize(length);
  return signature;
}

bool libcryptoVerify(const Key& key, const EVP_MD* md, const cvl::Bytes& signature, const cvl::Bytes& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestVerifyInit_ex(context.get(), nullptr, md == nullptr ? nullptr : EVP_MD_get0_name(md), nullptr,
                          nullptr, key.get(), nullptr);
  // Only 1 means the signature matched. A mismatch gives 0 and other errors may be negative, and
  // both come out as false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// Both sides of one primitive, alternating, so that load from other work on the machine falls on
// both alike; the ratio is the median of the rounds' ratios.
void compare(const std::vector<Primitive>& primitives) {
  std::printf("Signatures, operations per second (one thread; medians of 5 alternating rounds)\n");
  std::printf("%-28s %14s %14s %8s\n", "primitive", "ours", "libcrypto", "ratio");
  for (const auto& primitive : primitives) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
      // Rounds 0, 2 and 4 start with ours, rounds 1 and 3 with libcrypto.
      const bool oursFirst = round % 2 == 0;
      const double first = rate(oursFirst ? primitive.ours : primitive.theirs);
      const double second = rate(oursFirst ? primitive.theirs : primitive.ours);
      // Puts the two rates back under their owners: in round 1 the first was libcrypto's and the
      // second ours. These are rates, so a ratio above 1 means ours was faster.
      ours.push_back(oursFirst ? first : second);
      theirs.push_back(oursFirst ? second : first);
      ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("%-28s %14.0f %14.0f %8.2f\n", primitive.label.c_str(), median(ours), median(theirs),
                median(ratios));
  }
}

}  // namespace

int main(int argc, char** argv) {
  keyGeneration();
  // With --keygen only the generation table is printed.
  if (argc > 1 && std::string(argv[1]) == "--keygen") return 0;
  // All signature rows sign this same message, so within a row both sides handle equal data.
  const cvl::Bytes data(32, 0x5a);
  const auto ed25519 = cvl::Ed25519PrivateKey::generate();
  const auto ed25519Signature = ed25519.sign(data);
  const auto ed25519Public = ed25519.publicKey();
  // Each side verifies a signature made with its own key, so neither depends on the other's
  // encoding.
  const auto theirsEd25519 = libcryptoKey("ED25519", nullptr);
  const auto theirsEd25519Signature = libcryptoSign(theirsEd25519, nullptr, data);
  std::vector<Primitive> primitives = {
      {"Ed25519 sign", [&] { ed25519.sign(data); }, [&] { libcryptoSign(theirsEd25519, nullptr, data); }},
      {"Ed25519 verify", [&] { ed25519Public.verify(ed25519Signature, data); },
       [&] { libcryptoVerify(theirsEd25519, nullptr, theirsEd25519Signature, data); }},
  };
  // Each curve goes with the digest that libcrypto is told to use for it.
  const struct {
    cvl::EllipticCurve curve;
    const char* name;
    const EVP_MD* md;
  } curves[] = {{cvl::EllipticCurve::p256, "P-256", EVP_sha256()},
                {cvl::EllipticCurve::p384, "P-384", EVP_sha384()},
                {cvl::EllipticCurve::p521, "P-521", EVP_sha512()}};
  std::vector<cvl::ECPrivateKey> ecKeys;
  std::vector<cvl::Bytes> ecSignatures;
  std::vector<Key> theirsEC;
  std::vector<cvl::Bytes> theirsECSignatures;
  // The four vectors are filled side by side, so one index means the same curve in all of them and
  // in curves.
  for (const auto& c : curves) {
    ecKeys.push_back(cvl::ECPrivateKey::generate(c.curve));
    ecSignatures.push_back(ecKeys.back().sign(data));
    theirsEC.push_back(libcryptoKey("EC", c.name));
    theirsECSignatures.push_back(libcryptoSign(theirsEC.back(), c.md, data));
  }
  // A separate loop, run once the vectors have their final size. The closures refer to the vectors
  // and look up element i when called, so the vectors must stay unchanged until compare() is done.
  for (std::size_t i = 0; i < ecKeys.size(); ++i) {
    const auto publicKey = ecKeys[i].publicKey();
    const EVP_MD* md = curves[i].md;
    // The index is captured by value because the loop variable is gone by the time the closure
    // runs. The digest and public key below are copied for the same reason.
    primitives.push_back({std::string("ECDSA ") + curves[i].name + " sign", [&, i] { ecKeys[i].sign(data); },
                          [&, i, md] { libcryptoSign(theirsEC[i], md, data); }});
    primitives.push_back({std::string("ECDSA ") + curves[i].name + " verify",
                          [&, i, publicKey] { publicKey.verify(ecSignatures[i], data); },
                          [&, i, md] { libcryptoVerify(theirsEC[i], md, theirsECSignatures[i], data); }});
  }
  for (const unsigned bits : {2048u, 3072u}) {
    // The keys are local to one iteration, so the closures hold them through shared pointers
    // captured by value, and the signatures as copies.
    const auto ours = std::make_shared<cvl::RSAPrivateKey>(cvl::RSAPrivateKey::generate(bits));
    const auto oursSignature = ours->sign(cvl::DigestAlgorithm::sha256, data);
    const auto oursPublic = std::make_shared<cvl::RSAPublicKey>(ours->publicKey());
    const auto theirs = libcryptoKey("RSA", nullptr, bits);
    const auto theirsSignature = libcryptoSign(theirs, EVP_sha256(), data);
    const std::string name = "RSA-" + std::to_string(bits);
    primitives.push_back({name + " sign (SHA-256)",
                          [&, ours] { ours->sign(cvl::DigestAlgorithm::sha256, data); },
                          [&, theirs] { libcryptoSign(theirs, EVP_sha256(), data); }});
    primitives.push_back(
        {name + " verify (SHA-256)",
         [&, oursPublic, oursSignature] {
           oursPublic->verify(cvl::DigestAlgorithm::sha256, oursSignature, data);
         },
         [&, theirs, theirsSignature] { libcryptoVerify(theirs, EVP_sha256(), theirsSignature, data); }});
  }
  // Must run while the locals above are alive, since many closures refer to them.
  compare(primitives);

  cvl::TemporaryDirectory folder;
  const std::string keyPath = (folder / "id_ed25519").string();
  const std::string passphrase = "bench passphrase";
  // -a sets the number of bcrypt rounds, which dominates the cost of opening the key.
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-a", "16", "-N", passphrase, "-f", keyPath});
  const std::string text = cvl::readTextFile(keyPath);
  const int runs = 10;
  auto start = Clock::now();
  // Parsing is timed along with the decryption, but the file was read beforehand.
  for (int i = 0; i < runs; ++i) cvl::OpenSSHKeyFormat::Container::parse(text).decrypt(passphrase);
  const double oursSeconds = secondsSince(start) / runs;
  start = Clock::now();
  // -y derives the public key from the private one, so the file must be decrypted. This time also
  // includes starting the process and reading the file.
  for (int i = 0; i < runs; ++i) cvl::runCommand({"ssh-keygen", "-y", "-P", passphrase, "-f", keyPath});
  const double keygenSeconds = secondsSince(start) / runs;
  std::printf("\nOpenSSH key decryption at 16 bcrypt rounds, milliseconds per key\n");
  // Here the ratio divides ssh-keygen's time by ours, so above 1 still means ours is faster: 30 ms
  // against 20 ms would print 1.50.
  std::printf("%-28s %14.1f\n%-28s %14.1f\n%-28s %14.2f\n", "ours", oursSeconds * 1000,
              "ssh-keygen -y -P (process)", keygenSeconds * 1000, "ratio (ssh-keygen / ours)",
              keygenSeconds / oursSeconds);
  return 0;
}
