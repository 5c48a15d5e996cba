#include "CVLSSH/Transport/DescriptorShell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace cvl {
namespace {

// A shell on one end of a socket pair whose gathering window is far longer than any test, so
// that a read which waited for it would never be delivered.
struct GatheringShell {
  static constexpr std::size_t gatheredBytes = 16384;
  int peer = -1;
  std::unique_ptr<DescriptorShell> shell;

  GatheringShell() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    peer = ends[1];
    shell = std::make_unique<DescriptorShell>("gathering-test", ends[0], gatheredBytes, std::function<void()>{},
                                              std::function<void(int)>{}, ShellOutputBuffer::defaultLimit,
                                              ReadGathering{std::chrono::hours(1), gatheredBytes});
  }
  ~GatheringShell() {
    shell.reset();
    ::close(peer);
  }
  void send(const std::string& text) const { ASSERT_EQ(::write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // What is delivered within a few seconds; nothing when the output waits on.
  std::string delivered() const {
    auto next = shell->output().nextOrPark({}, ShellOutputBuffer::Clock::now() + std::chrono::seconds(5), [] {});
    return next.block ? std::string(next.block->begin(), next.block->end()) : std::string();
  }
};

// A key's echo after a quiet spell goes over at once; a read that follows it closely starts the
// gathering, which hands over one delivery once its bytes are there.
TEST(DescriptorShellGathering, TheFirstReadAfterAQuietSpellIsNotHeldBack) {
  GatheringShell f;
  f.send("x");
  EXPECT_EQ(f.delivered(), "x");
  f.send("y");
  f.send(std::string(GatheringShell::gatheredBytes - 1, 'z'));
  EXPECT_EQ(f.delivered(), "y" + std::string(GatheringShell::gatheredBytes - 1, 'z'));
}

}  // namespace
}  // namespace cvl
