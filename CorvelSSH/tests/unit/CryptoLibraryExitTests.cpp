#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "CVLCrypto/Platform/SecureRandom.h"

namespace cvl {
namespace {

// A process ending while other threads still draw random bytes, the library first used on them (as
// a session's thread uses it): nothing of the library may be freed under them. Here, as in the
// application, nothing starts the library before main (libssl, which some test programs link,
// would).
TEST(CryptoLibraryExit, AProcessEndsCleanlyWhileAThreadStillUsesTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A fault shows as its own exit code, not as a sanitizer report that may hang at exit.
        std::signal(SIGSEGV, [](int) { std::_Exit(139); });
        std::atomic<bool> drawing = false;
        for (int thread = 0; thread < 4; ++thread) {
          std::thread([&drawing] {
            std::uint8_t byte = 0;
            for (;;) {
              fillSecureRandom({&byte, 1});
              drawing = true;
            }
          }).detach();
        }
        while (!drawing) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cvl
