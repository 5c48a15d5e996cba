#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"
#include "CVLCore/Trust/KnownHostError.h"

namespace cvl {

// A trusted host key of one endpoint (host and port) and algorithm.
struct KnownHost {
  static constexpr std::string_view databaseTableName = "knownHost";

  UUID id;
  std::string host;
  std::int64_t port = 0;
  std::string algorithm;
  std::string keyBase64;
  std::string fingerprint;
  Date firstSeen;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  // "host:port", with an IPv6 host in brackets.
  std::string endpointText() const;

  bool operator==(const KnownHost&) const = default;
};

template <class V>
void fields(V& v, KnownHost& r) {
  v("id", r.id);
  v("host", r.host);
  v("port", r.port);
  v("algorithm", r.algorithm);
  v("keyBase64", r.keyBase64);
  v("fingerprint", r.fingerprint);
  v("firstSeen", r.firstSeen);
  syncFields(v, r);
}

// The host key a server presented, validated and normalised: host trimmed of spaces and
// tabs, lowercased and without one pair of enclosing brackets; key in canonical base64.
class PresentedHostKey {
 public:
  static constexpr std::size_t maxHostCharacters = 255;
  static constexpr std::size_t maxAlgorithmCharacters = 128;
  static constexpr std::size_t maxKeyTextBytes = 65536;

  // Throws KnownHostError for the first field that fails.
  PresentedHostKey(std::string_view host, std::int64_t port, std::string_view algorithm,
                   std::string_view keyBase64);

  const std::string& host() const { return host_; }
  std::int64_t port() const { return port_; }
  const std::string& algorithm() const { return algorithm_; }
  const std::string& keyBase64() const { return keyBase64_; }

  // "SHA256:" and the unpadded base64 of the key blob's SHA-256 digest.
  std::string fingerprint() const;
  std::optional<Bytes> keyData() const;

  bool operator==(const PresentedHostKey&) const = default;

 private:
  std::string host_;
  std::int64_t port_;
  std::string algorithm_;
  std::string keyBase64_;
};

// What the stored rows say about a presented key.
class HostKeyCheck {
 public:
  enum class Case { match, mismatch, unknown };

  // A live row of the endpoint holds this algorithm and key.
  static HostKeyCheck match(KnownHost known) { return HostKeyCheck(Case::match, {std::move(known)}); }
  // The endpoint's live rows, none of which holds this algorithm and key.
  static HostKeyCheck mismatch(std::vector<KnownHost> known) {
    return HostKeyCheck(Case::mismatch, std::move(known));
  }
  static HostKeyCheck unknown() { return HostKeyCheck(Case::unknown, {}); }

  Case checkCase() const { return case_; }
  // The matching row of a match; the endpoint's rows of a mismatch; empty when unknown.
  const std::vector<KnownHost>& known() const { return known_; }

  bool operator==(const HostKeyCheck&) const = default;

 private:
  HostKeyCheck(Case checkCase, std::vector<KnownHost> known) : case_(checkCase), known_(std::move(known)) {}
  Case case_;
  std::vector<KnownHost> known_;
};

// The host name entries are matched under: lower-cased, without surrounding brackets and spaces.
std::string knownHostMatchName(std::string_view host);

}  // namespace cvl
