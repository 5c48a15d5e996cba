#include "CVLCore/Vault/VaultSnapshot.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A vault snapshot document as an import reads it: what decodes encodes to a document that
// decodes and encodes to the same bytes again. (Not to the same snapshot: a date beyond the
// coded range becomes the last Date, whose coded form reads back a fraction of a
// microsecond earlier.)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto limits = VaultSnapshotLimits::defaults();
  const auto snapshot = fuzz::parsedOrNothing([&] { return VaultSnapshot::decode({data, size}, limits); });
  if (!snapshot) return 0;
  snapshot->secretReferences();
  snapshot->recordCount();
  const SecretBytes encoded = snapshot->encodeJSON();
  fuzz::require(VaultSnapshot::decode(encoded.view(), limits).encodeJSON() == encoded);
  return 0;
}
