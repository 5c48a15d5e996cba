#include <cstddef>
#include <cstdint>
#include <optional>

#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Mosh/MoshFragment.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// Datagram payloads from a Mosh peer through the fragment assembly, its zlib and the transport
// instruction's decoding. The input is records of a step byte and a piece of up to 64 KiB: by the
// step's value the piece is one fragment as received, or an instruction's diff that the sending
// side cuts into fragments of a size the step gives, delivered in order, which must come back whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  MoshFragmentAssembly assembly;
  MoshFragmenter fragmenter;
  while (!in.empty()) {
    const std::uint8_t step = in.byte();
    const ByteView piece = in.longPiece();
    if (step % 2 == 0) {
      fuzz::expectingErrors([&] {
        assembly.add(MoshFragment::decode(piece));
        fuzz::require(assembly.bufferedBytes <= MoshFragmentAssembly::maxBytes);
        fuzz::require(static_cast<std::int64_t>(assembly.fragments.size()) <=
                      MoshFragmentAssembly::maxFragments);
      });
      continue;
    }
    MoshTransportInstruction sent;
    sent.oldNum = step;
    sent.newNum = static_cast<std::uint64_t>(step) + piece.size();
    sent.diff.assign(piece.begin(), piece.end());
    // A fresh assembly, as a peer's next instruction would find after a broken one.
    MoshFragmentAssembly receiver;
    std::optional<MoshTransportInstruction> received;
    const auto fragments = fragmenter.makeFragments(sent, 100 + (step >> 1) * 8);
    for (const auto& fragment : fragments) {
      fuzz::require(!received);
      received = receiver.add(MoshFragment::decode(fragment.encode()));
    }
    fuzz::require(received && *received == sent);
  }
  return 0;
}
