#include <string>

#include "CVLSSH/Mosh/MoshBootstrap.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// What mosh-server prints back over SSH, and the host's texts that go into its command line:
// the first byte picks which. A reply that parses names a port in range; a command that is
// built keeps to the checked path and port range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t pick = in.byte();
  if (pick % 2 == 0) {
    const auto reply = fuzz::parsedOrNothing([&] { return MoshBootstrap::parseReply(in.restText()); });
    if (reply) fuzz::require(reply->port >= 1 && reply->port <= 65535);
    return 0;
  }
  const std::string path(in.pieceText());
  const std::string range(in.pieceText());
  const std::string name(in.pieceText());
  auto options = MoshBootstrap::Options::fromSettings(path, range.empty() ? std::nullopt : std::optional(range));
  if (MoshBootstrap::isValidEnvironmentName(name)) options.environment[name] = std::string(in.restText());
  MoshBootstrap::trimmedNarrowly(path);
  if (const auto ports = MoshBootstrap::parsePortRange(range)) fuzz::require(ports->first <= ports->second);
  const auto command = fuzz::parsedOrNothing([&] { return MoshBootstrap::command(options); });
  if (command) fuzz::require(MoshBootstrap::isValidServerPath(options.serverPath));
  return 0;
}
