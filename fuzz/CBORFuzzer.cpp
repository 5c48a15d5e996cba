#include "CVLSSH/SecurityKey/CBOR.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// Whatever decodes re-encodes canonically: the encoding decodes to the same value and encodes
// to the same bytes again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::expectingErrors([&] {
    const auto [prefix, used] = CBOR::decodePrefix({data, size});
    fuzz::require(used >= 1 && used <= size);
  });
  const auto value = fuzz::parsedOrNothing([&] { return CBOR::decode({data, size}); });
  if (!value) return 0;
  const Bytes encoded = value->encoded();
  const CBOR again = CBOR::decode(encoded);
  fuzz::require(again == *value && again.encoded() == encoded);
  return 0;
}
