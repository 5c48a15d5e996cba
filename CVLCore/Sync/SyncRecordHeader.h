#pragma once

#include <cstdint>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLCore/Sync/SyncSecretRef.h"

namespace cvl {

// What a received body says about its record.
struct SyncRecordHeader {
  UUID id;
  std::uint64_t version = 0;
  Date updatedAt;
  bool isDeleted = false;
  std::vector<SyncSecretRef> secretRefs;

  // Decodes and checks the body as a record of the kind. Throws SyncRecordError.
  static SyncRecordHeader parse(SyncRecordKind kind, ByteView body);

  bool operator==(const SyncRecordHeader&) const = default;
};

}  // namespace cvl
