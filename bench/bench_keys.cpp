// Key generation through our cryptography adapter beside libcrypto's own EVP_PKEY_keygen on one
// prepared context (and, for the compact rows, beside that generation with the public point read
// out), alternating, medians of 7 rounds; signing and verification beside `openssl speed`
// for the same primitives, measured in the same run; and the decryption of an OpenSSH key at the
// default 16 bcrypt rounds beside `ssh-keygen -y -P`.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"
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
  operation();
  std::size_t count = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) operation();
    count += 16;
    elapsed = secondsSince(start);
  } while (elapsed < 1.0);
  return count / elapsed;
}

// `openssl speed -mr` figures for one algorithm: "+DTP:<bits>:<sign|verify|private|public>:<name>:1"
// followed by "+R<n>:<count>:<bits>[:<name>]:<seconds>", on standard error.
std::map<std::string, double> opensslSpeed(const std::string& algorithm) {
  const auto result = cvl::runCommand({"openssl", "speed", "-seconds", "1", "-mr", algorithm}, {}, {},
                                      std::chrono::seconds(120));
  std::map<std::string, double> rates;
  std::istringstream lines(result.standardError);
  std::string pending;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() >= 4 && fields[0] == "+DTP") {
      pending = fields[2] == "sign" || fields[2] == "private" ? "sign" : "verify";
    } else if (fields.size() >= 4 && fields[0].starts_with("+R") && !pending.empty()) {
      rates[pending] = std::stod(fields[1]) / std::stod(fields.back());
      pending.clear();
    }
  }
  return rates;
}

// libcrypto's own generation, the way its callers use it: one context set up once, then
// EVP_PKEY_keygen per key.
std::shared_ptr<EVP_PKEY_CTX> keygenContext(const char* algorithm, const char* group) {
  std::shared_ptr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr),
                                        EVP_PKEY_CTX_free);
  EVP_PKEY_keygen_init(context.get());
  if (group != nullptr) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX_set_params(context.get(), params);
  }
  return context;
}

std::function<void()> opensslKeygen(const char* algorithm, const char* group) {
  return [context = keygenContext(algorithm, group)] {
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
    unsigned char point[133];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
    EVP_PKEY_free(key);
  };
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void keyGeneration() {
  using cvl::ECPrivateKey;
  using cvl::EllipticCurve;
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
    for (int round = 0; round < 7; ++round) {
      ours.push_back(rate(c.ours));
      theirs.push_back(rate(c.theirs));
      ratios.push_back(ours.back() / theirs.back());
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

struct Primitive {
  std::string label;
  std::string opensslAlgorithm;
  std::string opensslOperation;
  std::function<void()> operation;
};

}  // namespace

int main(int argc, char** argv) {
  keyGeneration();
  if (argc > 1 && std::string(argv[1]) == "--keygen") return 0;
  const cvl::Bytes data(32, 0x5a);
  const auto ed25519 = cvl::Ed25519PrivateKey::generate();
  const auto ed25519Signature = ed25519.sign(data);
  const auto ed25519Public = ed25519.publicKey();
  std::vector<Primitive> primitives = {
      {"Ed25519 sign", "ed25519", "sign", [&] { ed25519.sign(data); }},
      {"Ed25519 verify", "ed25519", "verify", [&] { ed25519Public.verify(ed25519Signature, data); }},
  };
  const struct {
    cvl::EllipticCurve curve;
    const char* name;
    const char* bits;
  } curves[] = {{cvl::EllipticCurve::p256, "P-256", "256"},
                {cvl::EllipticCurve::p384, "P-384", "384"},
                {cvl::EllipticCurve::p521, "P-521", "521"}};
  std::vector<cvl::ECPrivateKey> ecKeys;
  std::vector<cvl::Bytes> ecSignatures;
  for (const auto& c : curves) {
    ecKeys.push_back(cvl::ECPrivateKey::generate(c.curve));
    ecSignatures.push_back(ecKeys.back().sign(data));
  }
  for (std::size_t i = 0; i < ecKeys.size(); ++i) {
    const auto publicKey = ecKeys[i].publicKey();
    primitives.push_back({std::string("ECDSA ") + curves[i].name + " sign",
                          std::string("ecdsap") + curves[i].bits, "sign", [&, i] { ecKeys[i].sign(data); }});
    primitives.push_back({std::string("ECDSA ") + curves[i].name + " verify",
                          std::string("ecdsap") + curves[i].bits, "verify",
                          [&, i, publicKey] { publicKey.verify(ecSignatures[i], data); }});
  }
  const auto rsa2048 = cvl::RSAPrivateKey::generate(2048);
  const auto rsa3072 = cvl::RSAPrivateKey::generate(3072);
  const auto rsa2048Signature = rsa2048.sign(cvl::DigestAlgorithm::sha256, data);
  const auto rsa3072Signature = rsa3072.sign(cvl::DigestAlgorithm::sha256, data);
  const auto rsa2048Public = rsa2048.publicKey();
  const auto rsa3072Public = rsa3072.publicKey();
  primitives.push_back({"RSA-2048 sign (SHA-256)", "rsa2048", "sign",
                        [&] { rsa2048.sign(cvl::DigestAlgorithm::sha256, data); }});
  primitives.push_back({"RSA-2048 verify (SHA-256)", "rsa2048", "verify",
                        [&] { rsa2048Public.verify(cvl::DigestAlgorithm::sha256, rsa2048Signature, data); }});
  primitives.push_back({"RSA-3072 sign (SHA-256)", "rsa3072", "sign",
                        [&] { rsa3072.sign(cvl::DigestAlgorithm::sha256, data); }});
  primitives.push_back({"RSA-3072 verify (SHA-256)", "rsa3072", "verify",
                        [&] { rsa3072Public.verify(cvl::DigestAlgorithm::sha256, rsa3072Signature, data); }});

  // Each algorithm is measured ours-then-theirs, twice, keeping the better figure of each, so
  // that load from other work on the machine touches both sides alike.
  std::map<std::string, double> ours;
  std::map<std::string, double> theirs;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < primitives.size(); ++i) {
      const auto& primitive = primitives[i];
      ours[primitive.label] = std::max(ours[primitive.label], rate(primitive.operation));
      const bool lastOfAlgorithm =
          i + 1 == primitives.size() || primitives[i + 1].opensslAlgorithm != primitive.opensslAlgorithm;
      if (!lastOfAlgorithm) continue;
      for (const auto& [operation, figure] : opensslSpeed(primitive.opensslAlgorithm)) {
        const std::string key = primitive.opensslAlgorithm + " " + operation;
        theirs[key] = std::max(theirs[key], figure);
      }
    }
  }
  std::printf("Signatures, operations per second (one thread)\n");
  std::printf("%-28s %14s %14s %8s\n", "primitive", "ours", "openssl speed", "ratio");
  for (const auto& primitive : primitives) {
    const double figure = ours[primitive.label];
    const auto found = theirs.find(primitive.opensslAlgorithm + " " + primitive.opensslOperation);
    if (found == theirs.end()) {
      std::printf("%-28s %14.0f %14s\n", primitive.label.c_str(), figure, "n/a");
    } else {
      std::printf("%-28s %14.0f %14.0f %8.2f\n", primitive.label.c_str(), figure, found->second,
                  figure / found->second);
    }
  }

  cvl::TemporaryDirectory folder;
  const std::string keyPath = (folder / "id_ed25519").string();
  const std::string passphrase = "bench passphrase";
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-a", "16", "-N", passphrase, "-f", keyPath});
  const std::string text = cvl::readTextFile(keyPath);
  const int runs = 10;
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) cvl::OpenSSHKeyFormat::Container::parse(text).decrypt(passphrase);
  const double oursSeconds = secondsSince(start) / runs;
  start = Clock::now();
  for (int i = 0; i < runs; ++i) cvl::runCommand({"ssh-keygen", "-y", "-P", passphrase, "-f", keyPath});
  const double keygenSeconds = secondsSince(start) / runs;
  std::printf("\nOpenSSH key decryption at 16 bcrypt rounds, milliseconds per key\n");
  std::printf("%-28s %14.1f\n%-28s %14.1f\n%-28s %14.2f\n", "ours", oursSeconds * 1000,
              "ssh-keygen -y -P (process)", keygenSeconds * 1000, "ratio (ssh-keygen / ours)",
              keygenSeconds / oursSeconds);
  return 0;
}
