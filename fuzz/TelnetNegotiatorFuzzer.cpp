#include "CVLSSH/Telnet/TelnetNegotiator.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A peer's negotiation in chunks, with window changes and typed input between them; then the
// whole input as typed bytes must come back unchanged through a fresh engine.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::string terminalType(in.pieceText());
  TelnetNegotiator negotiator(terminalType, in.byte(), in.byte());
  negotiator.start();
  while (!in.empty()) {
    const std::uint8_t step = in.byte();
    const ByteView chunk = in.piece();
    switch (step % 3) {
      case 0: {
        const auto output = negotiator.receive(chunk);
        fuzz::require(output.data.size() <= chunk.size());
        break;
      }
      case 1:
        // Sizes beyond both ends of the 16-bit range too.
        negotiator.resize(static_cast<std::int64_t>(chunk.size()) * 300 - 1, std::int64_t{step} - 100);
        break;
      default:
        negotiator.encode(chunk);
    }
  }
  TelnetNegotiator fresh("xterm", 80, 24);
  const ByteView typed(data, size);
  const auto echoed = fresh.receive(fresh.encode(typed));
  fuzz::require(echoed.data == Bytes(typed.begin(), typed.end()) && echoed.reply.empty());
  return 0;
}
