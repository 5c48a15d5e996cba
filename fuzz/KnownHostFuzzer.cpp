#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Trust/HostAuthorityCheck.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/KnownHost.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// The host key a server presents (host, port, algorithm, key) and the judgement of it
// against authority lines that come with it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::string_view host = in.pieceText();
  const std::int64_t port = static_cast<std::int64_t>(in.byte()) << 8 | in.byte();
  const std::string_view algorithm = in.pieceText();
  const ByteView blob = in.longPiece();
  knownHostMatchName(host);
  fuzz::expectingErrors([&] {
    const PresentedHostKey key(host, port, algorithm, base64Encode(blob));
    fuzz::require(key.keyData() == Bytes(blob.begin(), blob.end()));
    fuzz::require(key.fingerprint().starts_with("SHA256:"));
  });
  std::vector<HostKeyAuthority> entries;
  while (!in.empty()) {
    const std::uint8_t marker = in.byte();
    fuzz::expectingErrors([&] {
      entries.push_back(HostKeyAuthority::parse(
          in.longPieceText(),
          marker & 1 ? HostKeyAuthority::Marker::revoked : HostKeyAuthority::Marker::certAuthority, "*"));
    });
  }
  const Date date = fuzz::someDate();
  HostAuthorityCheck::blobKeyType(blob);
  fuzz::expectingErrors([&] { HostAuthorityCheck::evaluate(algorithm, blob, host, port, date, entries); });
  return 0;
}
