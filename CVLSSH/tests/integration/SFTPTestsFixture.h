#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/tests/SFTPErrorPrinting.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"

namespace cvl::testing {

// A password session to a fresh server of each kind with its SFTP client, and a work folder
// in the account's home on the server.
class SFTPTestsFixture : public ServerKindTest {
 protected:
  void SetUp() override {
    ServerKindTest::SetUp();
    if (IsSkipped()) return;
    session_ = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
    client_ = session_->openSFTP();
    home_ = server_->homeDirectory().string();
    work_ = home_ + "/work";
    client_->makeDirectory(work_);
  }

  // Runs a command as the account on the server; fails the test on a non-zero status.
  std::string remote(const std::string& command) {
    const auto result = session_->execute(command);
    EXPECT_EQ(result.exitStatus, 0) << command << ": " << stringFromBytes(result.output);
    return stringFromBytes(result.output);
  }
  std::string quoted(const std::string& path) { return ShellQuote::quote(path); }

  std::shared_ptr<SSHSession> session_;
  std::shared_ptr<SFTPClient> client_;
  std::string home_;
  std::string work_;
};

}  // namespace cvl::testing
