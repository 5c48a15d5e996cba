#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CVLTestSupport/Peers/DropbearServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"

namespace cvl::testing {

// One kind of SSH server the shared integration cases run against.
struct ServerKind {
  std::string name;
  std::function<std::optional<std::string>()> skipReason;
  std::function<std::unique_ptr<SSHTestServer>()> start;
  // Whether cancelling a remote forward closes the server's listener (dropbear keeps it).
  bool closesCancelledListeners;
};

inline const std::vector<ServerKind>& serverKinds() {
  static const std::vector<ServerKind> kinds = {
      {"OpenSSH", &SshdServer::skipReason, [] { return std::make_unique<SshdServer>(); }, true},
      {"Dropbear", &DropbearServer::skipReason, [] { return std::make_unique<DropbearServer>(); }, false},
  };
  return kinds;
}

inline void PrintTo(const ServerKind& kind, std::ostream* out) { *out << kind.name; }

inline std::string serverKindName(const ::testing::TestParamInfo<ServerKind>& info) {
  return info.param.name;
}

// A test run once per server kind, with that kind's server started in SetUp.
class ServerKindTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    if (auto reason = GetParam().skipReason()) GTEST_SKIP() << *reason;
    server_ = GetParam().start();
  }

  std::unique_ptr<SSHTestServer> server_;
};

}  // namespace cvl::testing
