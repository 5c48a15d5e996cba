#pragma once

#include <libssh2.h>

#include <functional>
#include <memory>
#include <optional>

#include "CVLSSH/Connection/ByteQueue.h"
#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/ForwardCounters.h"
#include "CVLSSH/Connection/JumpChannelLink.h"
#include "CVLSSH/Connection/SocketSources.h"

namespace cvl {

class LibSSH2Connection;

// Copies bytes between one channel and one local stream socket, both ways, until both
// directions have ended. Each side is read only while the other has room, so the SSH
// window and the socket buffers throttle a fast producer. Everything runs on the hop's
// queue; the event handlers hold the bridge weakly. With a link (a jump to the next hop) the
// bytes pass through the link instead, and the socket carries only the end of each direction.
class ChannelSocketBridge : public ChannelReader, public std::enable_shared_from_this<ChannelSocketBridge> {
 public:
  static constexpr std::size_t readSize = 131072;
  // The channel is read only while fewer bytes than this wait for the socket.
  static constexpr std::size_t socketBacklogLimit = 524288;

  using FinishHandler = std::function<void(ChannelSocketBridge&)>;

  // Takes the socket; the bridge does not run until start().
  static std::shared_ptr<ChannelSocketBridge> create(std::shared_ptr<LibSSH2Connection> connection,
                                                     LIBSSH2_CHANNEL* channel, int socket,
                                                     std::shared_ptr<ForwardCounters> counters,
                                                     FinishHandler onFinish,
                                                     std::shared_ptr<JumpChannelLink> link = nullptr);

  void start();
  // Ends the bridge once: closes the channel without waiting and the socket.
  void finish();
  bool isFinished() const { return finished_; }

  bool wantsRead() override;
  PumpOutcome pump(LibSSH2Connection& connection) override;
  void connectionClosed(const SSHError& error) override;

 private:
  ChannelSocketBridge(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_CHANNEL* channel,
                      std::shared_ptr<ForwardCounters> counters, FinishHandler onFinish);

  void socketReadable();
  // The link has bytes for the channel or room for more of its data.
  void linkReady();
  // The same for a next hop that runs in place within this bridge's work and waits on the
  // link: the bridge is pumped, and the connection, which is pumping already, is left be.
  void serveLink();
  // Both directions have ended and the socket has taken every byte of the channel's.
  bool bothEnded() const;
  // Channel data not yet taken by the socket or the link.
  std::size_t inboundBacklog();
  void socketWritable();
  // Socket to channel; an error means the whole connection must shut down.
  std::optional<SSHError> flushToChannel();
  // Channel data for the socket, behind whatever already waits.
  void forwardToSocket(ByteView bytes);
  void flushToSocket();
  // Pumps the bridge (when `pumps`), then settles the connection.
  void pumpAndSettle(bool pumps);
  // Pumps the connection when this handler read inbound data, else refreshes its interest.
  void settleConnection(std::uint64_t inboundReadsBefore);
  void count(void (*change)(SSHForwardStats&, std::uint64_t), std::uint64_t amount);
  // Before the channel closes: the rest of a data packet libssh2 could not send whole.
  void finishPacketInFlight();

  std::shared_ptr<LibSSH2Connection> connection_;
  LIBSSH2_CHANNEL* channel_;
  std::unique_ptr<SocketSources> sources_;
  std::shared_ptr<JumpChannelLink> link_;
  std::shared_ptr<ForwardCounters> counters_;
  FinishHandler onFinish_;
  ByteQueue toSocket_;
  ByteQueue toChannel_;
  bool socketEOF_ = false;
  bool channelEOFSent_ = false;
  bool channelEOFReceived_ = false;
  bool socketWriteShut_ = false;
  bool finished_ = false;
  // The last channel write would block: libssh2 may hold part of its packet.
  bool writeInFlight_ = false;
  Bytes buffer_;
};

}  // namespace cvl
