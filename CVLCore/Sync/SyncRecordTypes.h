/*
 * Maps a runtime SyncRecordKind to its C++ record type, so that code for all kinds can be written
 * once as a generic callable. withRecordType passes an empty tag object and the callable takes the
 * type from it, as SyncRecordHeader::parse does to choose its decoder.
 */
#pragma once

#include <utility>

#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Cloud/CloudHostLink.h"
#include "CVLCore/Records/AppSettings.h"
#include "CVLCore/Records/CustomTheme.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Records/Tag.h"
#include "CVLCore/Sync/SyncRecordKind.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/KnownHost.h"

namespace cvl {

// Carries T in its type alone, so choosing a type constructs no record.
template <class T>
struct RecordType {
  using Type = T;
};

// Calls the body with RecordType<T> of the kind's record type and returns what it returns.
template <class Body>
decltype(auto) withRecordType(SyncRecordKind kind, Body&& body) {
  // The body is instantiated for every kind and must return the same type each time, since the
  // function has one deduced return type.
  switch (kind) {
    case SyncRecordKind::tag:
      return body(RecordType<Tag>{});
    case SyncRecordKind::hostGroup:
      return body(RecordType<HostGroup>{});
    case SyncRecordKind::sshKey:
      return body(RecordType<SSHKeyRecord>{});
    case SyncRecordKind::identity:
      return body(RecordType<Identity>{});
    case SyncRecordKind::host:
      return body(RecordType<SSHHost>{});
    case SyncRecordKind::knownHost:
      return body(RecordType<KnownHost>{});
    case SyncRecordKind::snippet:
      return body(RecordType<Snippet>{});
    case SyncRecordKind::customTheme:
      return body(RecordType<CustomTheme>{});
    case SyncRecordKind::settings:
      return body(RecordType<AppSettings>{});
    case SyncRecordKind::portForward:
      return body(RecordType<PortForwardRule>{});
    case SyncRecordKind::hostAuthority:
      return body(RecordType<HostKeyAuthority>{});
    case SyncRecordKind::cloudAccount:
      return body(RecordType<CloudAccount>{});
    case SyncRecordKind::cloudHostLink:
      // Leaves the switch so that the function ends in a return. A kind added without a case would
      // also be treated as CloudHostLink.
      break;
  }
  return body(RecordType<CloudHostLink>{});
}

}  // namespace cvl
