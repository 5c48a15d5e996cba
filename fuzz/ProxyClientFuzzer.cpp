#include <chrono>

#include "CVLSSH/Proxy/ProxyClients.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A proxy's answers to the HTTP CONNECT or SOCKS5 client handshake, over a socket pair. The
// first byte picks the handshake and whether it authenticates.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  std::optional<std::string> username;
  std::optional<SecretBytes> password;
  if (mode & 2) {
    username = std::string(in.pieceText());
    password = SecretBytes(in.piece());
  }
  fuzz::ScriptedPeer proxy(in.rest());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  fuzz::expectingErrors([&] {
    if (mode & 1) {
      socks5ClientHandshake(proxy.descriptor(), "example.com", 22, username, password, deadline);
    } else {
      httpConnectHandshake(proxy.descriptor(), "example.com", 22, username, password, deadline);
    }
  });
  return 0;
}
