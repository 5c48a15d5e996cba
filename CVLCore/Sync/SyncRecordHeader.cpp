/*
 * Picks the record type from the kind, decodes and checks the whole body as that type, then keeps
 * just the header fields.
 */
#include "CVLCore/Sync/SyncRecordHeader.h"

#include "CVLCore/Sync/SyncRecordChecks.h"

namespace cvl {

SyncRecordHeader SyncRecordHeader::parse(SyncRecordKind kind, ByteView body) {
  return withRecordType(kind, [&]<class T>(RecordType<T>) {
    auto record = decodeCheckedRecord<T>(kind, body);
    return SyncRecordHeader{record.id, record.version, record.updatedAt, cvl::isDeleted(record),
                            SyncSecretRef::references(record)};
  });
}

}  // namespace cvl
