#include "CVLCore/Vault/VaultSnapshot.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A vault snapshot document as an import reads it: what decodes encodes to a document that
// decodes to the same snapshot.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto limits = VaultSnapshotLimits::defaults();
  fuzz::expectingErrors([&] {
    const auto snapshot = VaultSnapshot::decode({data, size}, limits);
    snapshot.secretReferences();
    snapshot.recordCount();
    const SecretBytes encoded = snapshot.encodeJSON();
    const auto again = VaultSnapshot::decode(encoded.view(), limits);
    fuzz::require(again == snapshot);
  });
  return 0;
}
