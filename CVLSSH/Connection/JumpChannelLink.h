#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CVLSSH/Connection/ByteQueue.h"

namespace cvl {

class LibSSH2Connection;

// The bytes between a jump hop's direct-tcpip channel (the channel side, on the jump hop's
// queue) and the next hop's libssh2 session (the session side, on that hop's queue). Each
// side appends for the other and wakes it: in place on the calling thread when the other's
// queue is idle, else with one job. The next hop keeps its end of a socket pair, which
// carries only the end of the stream, so that its hang-up watch and waits work as over TCP.
class JumpChannelLink : public std::enable_shared_from_this<JumpChannelLink> {
 public:
  // Each direction holds at most about this much before its producer waits.
  static constexpr std::size_t backlogLimit = 524288;

  JumpChannelLink();
  ~JumpChannelLink();
  JumpChannelLink(const JumpChannelLink&) = delete;
  JumpChannelLink& operator=(const JumpChannelLink&) = delete;

  // Each side binds once, before traffic: its connection (held weakly) and the handler run
  // on that connection's queue when the other side added bytes or made room.
  // The channel side also gives `serve`: its work for a session side that runs in place within
  // it and would otherwise wait on it, run there without settling the channel side's queue.
  void bindChannelSide(std::weak_ptr<LibSSH2Connection> connection, std::function<void()> ready,
                       std::function<void()> serve);
  void bindSessionSide(std::weak_ptr<LibSSH2Connection> connection, std::function<void()> ready);

  // Session side. Fills `buffer` from what the channel delivered; 0 when nothing waits.
  std::size_t receive(void* buffer, std::size_t length);
  // Takes all of `length` bytes for the channel, or nothing (nullopt) while the backlog is
  // full and `bounded`; the session side is woken once there is room. Once the channel side has closed it
  // takes nothing and answers 0: the caller then writes to its socket, which reports the end.
  std::optional<std::size_t> send(const void* buffer, std::size_t length, bool bounded = true);
  // Around a blocking wait of the session side: begin answers true when the awaited direction
  // is ready already; otherwise `doorbell()` becomes readable when it may be.
  bool beginWait(bool inbound, bool outbound);
  void endWait();
  int doorbell() const { return doorbell_; }
  bool hasInbound();
  // The channel side's connection while this thread runs the session side in place within
  // the channel side's work: then only this thread can serve the link.
  std::shared_ptr<LibSSH2Connection> channelSideHere();
  // Runs the channel side's `serve` here.
  void serveChannelSide();

  // Channel side.
  std::size_t inboundBacklog();
  void deliver(ByteView bytes);
  // Moves what the session sent into `into` (when the link has any) and wakes a session
  // that waits for room.
  void takeOutbound(ByteQueue& into);
  // The channel is gone: the session side's sends go to its socket from now on, and a
  // session side waiting for room or data is woken.
  void closeChannelSide();

 private:
  struct Side {
    std::weak_ptr<LibSSH2Connection> connection;
    std::function<void()> ready;
    // A wake of this side is on its way and not yet taken up.
    bool pending = false;
  };

  // Called with `mutex_` held: whether `side` must be woken now (it is marked pending).
  static bool claim(Side& side);
  // Runs the side's handler in place (when `inPlace` and its queue is idle) or queues it;
  // outside the lock.
  void wake(Side JumpChannelLink::*side, bool inPlace = true);
  void ringLocked();

  std::mutex mutex_;
  ByteQueue toSession_;
  ByteQueue toChannel_;
  Side channelSide_;
  std::function<void()> serveChannel_;
  Side sessionSide_;
  bool sessionWantsRoom_ = false;
  bool channelWantsRoom_ = false;
  bool sessionWaiting_ = false;
  bool channelClosed_ = false;
  int doorbell_ = -1;
};

}  // namespace cvl
