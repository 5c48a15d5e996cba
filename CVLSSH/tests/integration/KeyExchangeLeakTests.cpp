#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "CVLBase/System/AddressSanitizer.h"
#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

#if defined(CVL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace cvl {
namespace {

using namespace cvl::testing;

// Whether LeakSanitizer finds memory nothing points to any more (it prints what); false in a
// build without it.
bool leaksFound() {
#if defined(CVL_ADDRESS_SANITIZER)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

struct Negotiation {
  std::string keyExchange;
  std::string cipher;
};

// Every key exchange the client offers, legacy ones included, each with the default ciphers,
// and the ciphers with a MAC of their own.
std::vector<Negotiation> negotiations() {
  std::vector<Negotiation> rows;
  for (const auto& name : SSHAlgorithmPolicy::standard(true).keyExchange) rows.push_back({name, ""});
  for (const char* cipher : {"aes256-gcm@openssh.com", "aes128-gcm@openssh.com"})
    rows.push_back({"curve25519-sha256", cipher});
  return rows;
}

void PrintTo(const Negotiation& row, std::ostream* out) {
  *out << row.keyExchange << (row.cipher.empty() ? "" : " with " + row.cipher);
}

class KeyExchangeLeaks : public ::testing::TestWithParam<Negotiation> {};

// A connection that logs in, runs a command and closes leaves no allocation behind, so a
// session that re-keys for hours does not grow.
TEST_P(KeyExchangeLeaks, AClosedConnectionLeavesNothingAllocated) {
  CVL_REQUIRE_SSHD();
  const auto& row = GetParam();
  std::vector<std::string> config = {"KexAlgorithms " + row.keyExchange};
  if (!row.cipher.empty()) config.push_back("Ciphers " + row.cipher);
  SshdServer server(withConfig(config));
  {
    LibSSH2Transport transport;
    SSHConnectionOptions options;
    options.algorithms = SSHAlgorithmPolicy::standard(true);
    auto session = transport.connectWithOptions(endpointOf(server), passwordOf(server), options, acceptAll);
    ASSERT_TRUE(session->negotiatedAlgorithms());
    EXPECT_EQ(session->negotiatedAlgorithms()->keyExchange, row.keyExchange);
    if (!row.cipher.empty()) {
      EXPECT_EQ(session->negotiatedAlgorithms()->cipherClientToServer, row.cipher);
    }
    EXPECT_EQ(session->execute("true").exitStatus, 0) << server.log();
  }
  EXPECT_FALSE(leaksFound()) << "LeakSanitizer's report is above";
}

INSTANTIATE_TEST_SUITE_P(Negotiations, KeyExchangeLeaks, ::testing::ValuesIn(negotiations()),
                         [](const auto& info) {
                           std::string name = info.param.keyExchange + "_" + info.param.cipher;
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           while (name.back() == '_') name.pop_back();
                           return name;
                         });

}  // namespace
}  // namespace cvl
