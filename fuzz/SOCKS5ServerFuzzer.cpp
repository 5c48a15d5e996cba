#include <chrono>

#include "CVLSSH/Proxy/SOCKS5Server.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// What a local client sends the SOCKS5 server side, over a socket pair.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScriptedPeer client({data, size});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  fuzz::expectingErrors([&] {
    const auto target = socks5ServerHandshake(client.descriptor(), deadline);
    fuzz::require(target.port >= 0 && target.port <= 65535);
    sendSOCKS5Reply(client.descriptor(), SOCKS5ReplyCode::succeeded, deadline);
  });
  return 0;
}
