#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A TPM key's stored data representation, read as it is before any TPM is asked: refused as
// damaged, or a P-256 point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto key = TPMDevice::readKey(ByteView(data, size));
    fuzz::require(key.point.size() == 65 && key.point[0] == 0x04);
  } catch (const HardwareKeyError& error) {
    fuzz::require(error.errorCase() == HardwareKeyError::Case::invalidData &&
                  error.message() == TPMDevice::tpmDamagedKey);
  }
  return 0;
}
