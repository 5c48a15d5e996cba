#include "CVLTerminal/SessionLogs/SessionLogInfo.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A session log's description as read back from disk, and the retention setting: what
// decodes encodes to a document that decodes to the same description.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView document(data, size);
  if (const auto info = SessionLogInfo::decode(document)) {
    const auto encoded = info->encoded();
    const auto again = SessionLogInfo::decode(bytesFromString(encoded));
    fuzz::require(again.has_value() && again->encoded() == encoded);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto retention = SessionLogRetention::decode(text)) {
    const auto again = SessionLogRetention::decode(retention->encoded());
    fuzz::require(again.has_value() && again->encoded() == retention->encoded());
  }
  return 0;
}
