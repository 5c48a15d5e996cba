#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"
#include "CVLCore/Trust/HostKeyAuthorityError.h"

namespace cvl {

// A trusted host certificate authority or a revoked key for a host pattern list, as a
// known_hosts "@cert-authority" or "@revoked" line holds it. The marker stays as stored
// text so that unknown values arriving by sync survive; they take part in no check.
struct HostKeyAuthority {
  static constexpr std::string_view databaseTableName = "hostAuthority";
  static constexpr std::size_t maxMarkerBytes = 32;
  static constexpr std::size_t maxAlgorithmBytes = 128;
  static constexpr std::size_t maxKeyTextBytes = 16384;
  static constexpr std::size_t maxCommentBytes = 1024;

  enum class Marker { certAuthority, revoked };

  // Column names of the table.
  struct Columns {
    static constexpr std::string_view id = "id";
    static constexpr std::string_view marker = "marker";
    static constexpr std::string_view hostPatterns = "hostPatterns";
    static constexpr std::string_view algorithm = "algorithm";
    static constexpr std::string_view keyBase64 = "keyBase64";
    static constexpr std::string_view fingerprint = "fingerprint";
    static constexpr std::string_view comment = "comment";
    static constexpr std::string_view updatedAt = "updatedAt";
    static constexpr std::string_view version = "version";
    static constexpr std::string_view deletedAt = "deletedAt";
  };

  UUID id;
  std::string marker;
  std::string hostPatterns;
  std::string algorithm;
  std::string keyBase64;
  std::string fingerprint;
  std::string comment;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  HostKeyAuthority() = default;
  // Patterns lose spaces and tabs at their ends; the fingerprint is of the decoded key
  // (of no bytes when it does not decode).
  HostKeyAuthority(UUID id, Marker marker, std::string_view hostPatterns, std::string algorithm,
                   std::string keyBase64, std::string comment, Date updatedAt, std::uint64_t version,
                   std::optional<Date> deletedAt);

  // A public-key line for the given marker and patterns, or a full marker line whose own
  // patterns take the place of the given ones. A marker line for the other marker is
  // refused. Throws HostKeyAuthorityError.
  static HostKeyAuthority parse(std::string_view line, Marker marker,
                                const std::optional<std::string>& hostPatterns);

  // The limits an entry must keep to be stored (also checked on vault import).
  bool isValid() const;
  // "@marker patterns algorithm base64[ comment]".
  std::string knownHostsLine() const;
  std::optional<Bytes> keyData() const;
  std::optional<Marker> markerKind() const;
  bool matchesHost(std::string_view host, std::int64_t port) const;

  bool operator==(const HostKeyAuthority&) const = default;
};

template <>
struct EnumRawValues<HostKeyAuthority::Marker> {
  static constexpr std::array<std::pair<HostKeyAuthority::Marker, std::string_view>, 2> cases{{
      {HostKeyAuthority::Marker::certAuthority, "cert-authority"},
      {HostKeyAuthority::Marker::revoked, "revoked"},
  }};
};

template <class V>
void fields(V& v, HostKeyAuthority& r) {
  v("id", r.id);
  v("marker", r.marker);
  v("hostPatterns", r.hostPatterns);
  v("algorithm", r.algorithm);
  v("keyBase64", r.keyBase64);
  v("fingerprint", r.fingerprint);
  v("comment", r.comment);
  syncFields(v, r);
}

}  // namespace cvl
