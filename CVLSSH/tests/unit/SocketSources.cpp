#include "CVLSSH/Connection/SocketSources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "CVLSSH/Connection/Sockets.h"

namespace cvl {
namespace {

using State = SocketSources::State;

TEST(SocketSources, SourcesMoveBetweenTheirStates) {
  SerialQueue queue("test.sources");
  auto [fd, peer] = Sockets::makeSocketPair();
  std::promise<void> readable;
  std::unique_ptr<SocketSources> sources;
  queue.sync([&, fd = fd] {
    sources = std::make_unique<SocketSources>(
        fd, queue,
        [&] {
          sources->setReadEnabled(false);
          readable.set_value();
        },
        [] {});
    sources->setReadEnabled(false);
    EXPECT_EQ(sources->readState(), State::inactive);
    sources->setReadEnabled(true);
    EXPECT_EQ(sources->readState(), State::running);
    sources->setWriteEnabled(true);
    sources->setWriteEnabled(false);
    EXPECT_EQ(sources->writeState(), State::suspended);
    EXPECT_EQ(::write(peer, "x", 1), 1);
  });
  EXPECT_EQ(readable.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  queue.sync([&] { sources.reset(); });
  ::close(peer);
}

TEST(SocketSources, HangUpFiresWhenThePeerClosesEvenWithUnreadData) {
  SerialQueue queue("test.sources");
  auto [fd, peer] = Sockets::makeSocketPair();
  std::promise<void> hungUp;
  std::unique_ptr<SocketSources> sources;
  queue.sync([&, fd = fd] {
    sources = std::make_unique<SocketSources>(
        fd, queue, [] {}, [] {}, true,
        [&] {
          sources->setHangUpEnabled(false);
          hungUp.set_value();
        });
    sources->setHangUpEnabled(true);
    EXPECT_EQ(sources->hangUpState(), State::running);
  });
  EXPECT_EQ(::write(peer, "unread", 6), 6);
  ::close(peer);
  EXPECT_EQ(hungUp.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  queue.sync([&] { sources.reset(); });
}

TEST(SocketSources, CancelClosesTheDescriptorOnceEverySourceStopped) {
  SerialQueue queue("test.sources");
  auto [fd, peer] = Sockets::makeSocketPair();
  queue.sync([&, fd = fd] {
    SocketSources sources(
        fd, queue, [] {}, [] {});
    sources.setReadEnabled(true);
    sources.setReadEnabled(false);
    sources.cancel();
    sources.cancel();
    EXPECT_TRUE(sources.isCancelled());
    sources.setReadEnabled(true);
    EXPECT_EQ(sources.readState(), State::suspended);
  });
  // The cancel handlers have run once a later job runs.
  queue.sync([] {});
  queue.sync([] {});
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  ::close(peer);
}

}  // namespace
}  // namespace cvl
