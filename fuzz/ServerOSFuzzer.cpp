#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLCore/Remote/ServerOS.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// What a server prints for the operating-system probe and for the key installation script,
// whose exit status is the first byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::int32_t status = in.byte();
  const std::string_view output = in.restText();
  if (const auto os = detectServerOS(output)) displayName(*os);
  parseOSRelease(output);
  serverOSFromOSReleaseID(output);
  serverOSFromHint(std::string(output));
  AuthorizedKeysInstall::parseInstallOutput(output, status);
  fuzz::expectingErrors([&] {
    const std::string line = AuthorizedKeysInstall::validatedKeyLine(output);
    fuzz::require(AuthorizedKeysInstall::validatedKeyLine(line) == line);
    AuthorizedKeysInstall::installCommand(output);
  });
  return 0;
}
