#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"

namespace cvl::testing {

// One real Secret Service for the whole test process: GLib keeps the first bus it saw, and
// the Qt event loop must not outlive it. Started on first use, stopped after the last test.
class SharedSecretService : public ::testing::Environment {
 public:
  // None when the Secret Service cannot run here; the caller skips.
  static SecretServiceSession* session() {
    if (SecretServiceSession::skipReason()) return nullptr;
    if (!session_) session_ = std::make_unique<SecretServiceSession>();
    return session_.get();
  }
  // A store of its own service name, so each test sees only its own items.
  static std::shared_ptr<KeychainSecretStore> store(const std::string& service) {
    return std::make_shared<KeychainSecretStore>("com.corvelssh.tests." + service);
  }
  void TearDown() override { session_.reset(); }

 private:
  static inline std::unique_ptr<SecretServiceSession> session_;
};

// Runs the work on a thread of its own and returns its result: the secret store refuses the
// main thread.
template <class F>
auto offMainThread(F work) {
  return std::async(std::launch::async, std::move(work)).get();
}

inline ::testing::Environment* const sharedSecretServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedSecretService);

}  // namespace cvl::testing
