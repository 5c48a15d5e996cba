#include "CVLSSH/Transport/LibSSH2Transport.h"

#include <gtest/gtest.h>
#include <libssh2.h>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {
namespace {

std::optional<SSHError> validation(const std::string& host, std::int64_t port, const std::string& user,
                                   bool withMethod = true) {
  std::vector<SSHAuthMethod> auth;
  if (withMethod) auth.push_back(SSHAuthMethod::password(SecretBytes(std::string_view("pw"))));
  try {
    LibSSH2Transport::validateEndpoint({host, port, user}, auth);
    return std::nullopt;
  } catch (const SSHError& error) {
    return error;
  }
}

TEST(LibSSH2Transport, EndpointChecks) {
  const auto badHost = SSHError::connectionFailed("invalid host name");
  struct Case {
    std::string host;
    std::int64_t port;
    std::string user;
    bool withMethod;
    std::optional<SSHError> expected;
  };
  const Case cases[] = {
      {"example.com", 22, "me", true, std::nullopt},
      {"   ", 22, "me", true, badHost},
      {std::string(255, 'h'), 22, "me", true, std::nullopt},
      {std::string(256, 'h'), 22, "me", true, badHost},
      {" " + std::string(255, 'h') + "\t", 22, "me", true, std::nullopt},
      {std::string("a\0b", 3), 22, "me", true, badHost},
      {"h", 0, "me", true, SSHError::connectionFailed("invalid port 0")},
      {"h", 65536, "me", true, SSHError::connectionFailed("invalid port 65536")},
      {"h", -1, "me", true, SSHError::connectionFailed("invalid port -1")},
      {"h", 22, "", true, SSHError::authenticationFailed()},
      {"h", 22, std::string(256, 'u'), true, SSHError::authenticationFailed()},
      {"h", 22, "me", false, SSHError::authenticationFailed()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validation(c.host, c.port, c.user, c.withMethod), c.expected)
        << c.host.substr(0, 20) << " " << c.port;
  }
}

TEST(LibSSH2Transport, BadJumpHostFailsBeforeAnySocketOpens) {
  LibSSH2Transport transport;
  SSHRoute route;
  route.jumpHosts.push_back(SSHJumpHost{
      {"jump", 65536, "me"}, {SSHAuthMethod::password(SecretBytes(std::string_view("pw")))}, {}, nullptr});
  // The target would be unreachable; the check fails first.
  try {
    transport.connectThroughRoute({"no-such-host.invalid", 22, "me"},
                                  {SSHAuthMethod::password(SecretBytes(std::string_view("pw")))}, {}, route,
                                  [](const HostKey&) { return HostKeyDecision::accept; });
    FAIL();
  } catch (const SSHError& error) {
    EXPECT_EQ(error, SSHError::connectionFailed("invalid port 65536"));
  }
}

TEST(LibSSH2Transport, ReportsTheLibraryVersion) {
  EXPECT_EQ(LibSSH2Transport::libssh2Version(), LIBSSH2_VERSION);
}

}  // namespace
}  // namespace cvl
