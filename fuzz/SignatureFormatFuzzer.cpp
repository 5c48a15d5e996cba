#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;
using namespace cvl::SSHSignatureFormat;

// Signatures as a key or libssh2 hands them over: DER ECDSA, raw P-256 and Ed25519
// signatures and complete blobs. The first byte picks the form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t form = in.byte();
  const ByteView rest = in.rest();
  fuzz::expectingErrors([&] {
    switch (form % 5) {
      case 0: {
        const auto [r, s] = derECDSAComponents(rest);
        fuzz::require(r.size() <= 32 && s.size() <= 32);
        skECDSAP256Signature(rest, form, 7);
        break;
      }
      case 1:
        ecdsaP256Signature(rest);
        break;
      case 2:
        skEd25519Signature(rest, form, 7);
        break;
      case 3: {
        const Bytes blob = signatureForCallback(rest);
        fuzz::require(blob.size() <= rest.size());
        break;
      }
      default:
        skSignedData(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), form, 7,
                     rest);
    }
  });
  return 0;
}
