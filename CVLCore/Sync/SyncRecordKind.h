#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The kinds of synced records, one per synced table, in declaration order.
enum class SyncRecordKind {
  tag,
  hostGroup,
  sshKey,
  identity,
  host,
  knownHost,
  snippet,
  customTheme,
  settings,
  portForward,
  hostAuthority,
  cloudAccount,
  cloudHostLink
};

template <>
struct EnumRawValues<SyncRecordKind> {
  static constexpr std::array<std::pair<SyncRecordKind, std::string_view>, 13> cases{{
      {SyncRecordKind::tag, "tag"},
      {SyncRecordKind::hostGroup, "hostGroup"},
      {SyncRecordKind::sshKey, "sshKey"},
      {SyncRecordKind::identity, "identity"},
      {SyncRecordKind::host, "host"},
      {SyncRecordKind::knownHost, "knownHost"},
      {SyncRecordKind::snippet, "snippet"},
      {SyncRecordKind::customTheme, "customTheme"},
      {SyncRecordKind::settings, "settings"},
      {SyncRecordKind::portForward, "portForward"},
      {SyncRecordKind::hostAuthority, "hostAuthority"},
      {SyncRecordKind::cloudAccount, "cloudAccount"},
      {SyncRecordKind::cloudHostLink, "cloudHostLink"},
  }};
};

namespace SyncRecordKinds {

// The order in which listings, the pending-change fingerprint and the sync engine walk the
// kinds: the declaration order with portForward right after host.
constexpr std::array<SyncRecordKind, 13> syncOrder{
    SyncRecordKind::tag,          SyncRecordKind::hostGroup,     SyncRecordKind::sshKey,
    SyncRecordKind::identity,     SyncRecordKind::host,          SyncRecordKind::portForward,
    SyncRecordKind::knownHost,    SyncRecordKind::snippet,       SyncRecordKind::customTheme,
    SyncRecordKind::settings,     SyncRecordKind::hostAuthority, SyncRecordKind::cloudAccount,
    SyncRecordKind::cloudHostLink};

// The kind's table: its raw text, except "appSetting" for the settings.
inline std::string_view tableName(SyncRecordKind kind) {
  return kind == SyncRecordKind::settings ? "appSetting" : rawValue(kind);
}

}  // namespace SyncRecordKinds

}  // namespace cvl
