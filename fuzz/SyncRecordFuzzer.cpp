#include <optional>

#include "CVLCore/Sync/SyncLocalRecord.h"
#include "CVLCore/Sync/SyncRecordChecks.h"
#include "CVLCore/Sync/SyncRecordHeader.h"
#include "CVLCore/Sync/SyncRecordTypes.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A received sync body of the kind the first byte picks. A body that is accepted re-encodes
// to a body that is accepted too and encodes to the same bytes again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto kinds = allCases<SyncRecordKind>();
  const SyncRecordKind kind = kinds[in.byte() % kinds.size()];
  const ByteView body = in.rest();
  fuzz::expectingErrors([&] { SyncRecordHeader::parse(kind, body); });
  withRecordType(kind, [&]<class T>(RecordType<T>) {
    std::optional<T> record;
    fuzz::expectingErrors([&] { record = decodeCheckedRecord<T>(kind, body); });
    if (!record) return;
    const Bytes encoded = SyncLocalRecord::encodeBody(*record);
    const T again = decodeCheckedRecord<T>(kind, encoded);
    fuzz::require(SyncLocalRecord::encodeBody(again) == encoded);
    fuzz::require(SyncRecordHeader::parse(kind, encoded).id == record->id);
  });
  return 0;
}
