/*
 * Drives one libssh2 session in non-blocking mode: a call that would block is repeated after a
 * wait on the socket, the jump link or the wake descriptor. Inbound data reaches the readers
 * through pump(), which socket events, link wakes and queued tasks start, and which then decides
 * what events to listen for next. A jump link is attached first, then comes handshake(), then
 * authentication and channels. The session state belongs to the serial queue, while abandon() and
 * close() may be called from other threads. shutdown() says goodbye, ends the readers, frees the
 * session and runs the handlers.
 */
#include "CVLSSH/Connection/LibSSH2Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Agent/ForwardingAgentState.h"
#include "CVLSSH/Agent/LibSSH2AgentChannel.h"
#include "CVLSSH/Connection/JumpChannelLink.h"
#include "CVLSSH/Connection/LibSSH2Callbacks.h"
#include "CVLSSH/Connection/LibSSH2Memory.h"
#include "CVLSSH/Connection/LibSSH2Shell.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Keys/SSHKeyBlob.h"

namespace cvl {

namespace {

constexpr auto cleanupTimeout = std::chrono::seconds(5);
// How long the queue rests, deaf to the socket, after a pump that took in data.
constexpr auto inboundPause = std::chrono::microseconds(30);

// These ciphers carry their own integrity check, so a separate MAC plays no part with them:
// "aes256-gcm" matches, "aes256-ctr" does not.
bool isAuthenticatedCipher(const std::string& cipher) {
  return cipher.starts_with("chacha20-poly1305") || cipher.find("-gcm") != std::string::npos;
}

}  // namespace

// The object must be owned by a shared_ptr from the start: otherwise weak_from_this() would be
// empty and the event handlers and queued pumps would do nothing. The private constructor rules
// out make_shared.
std::shared_ptr<LibSSH2Connection> LibSSH2Connection::create(SSHConnectionOptions options, std::string label,
                                                             double operationTimeout) {
  return std::shared_ptr<LibSSH2Connection>(
      new LibSSH2Connection(std::move(options), std::move(label), operationTimeout));
}

LibSSH2Connection::LibSSH2Connection(SSHConnectionOptions options, std::string label, double operationTimeout)
    : options_(std::move(options)),
      label_(std::move(label)),
      operationTimeout_(operationTimeout),
      queue_(std::make_unique<SerialQueue>(queueLabel(label_))),
      wakeFD_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LibSSH2Connection::~LibSSH2Connection() {
  // The weak pointers held by handlers have expired by now, so none of them can start a pump
  // during this teardown. The sync waits for it, which keeps the raw `this` valid.
  if (!isClosed_) queue_->sync([this] { shutdown(SSHError::disconnected()); });
  if (wakeFD_ >= 0) ::close(wakeFD_);
}

std::string LibSSH2Connection::queueLabel(const std::string& label) {
  return AppIdentifier::bundleIdentifier() + ".ssh." + label;
}

// keepaliveTick() compares this value with the seconds libssh2 reports, so both must come from the
// same rounding. For example 30.9 gives 30, 100000 gives 86400, and 0.4 is raised to 1 and so
// becomes 2, as libssh2 itself treats 1.
int LibSSH2Connection::clampedKeepaliveInterval(double interval) {
  const double whole = interval > 86400 ? 86400 : std::max(std::floor(interval), 1.0);
  const int seconds = static_cast<int>(whole);
  return seconds == 1 ? 2 : seconds;
}

bool LibSSH2Connection::isFatalTransportError(int code) {
  switch (code) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_DECRYPT:
    case LIBSSH2_ERROR_INVALID_MAC:
    case LIBSSH2_ERROR_PROTO:
    case LIBSSH2_ERROR_KEX_FAILURE:
    case LIBSSH2_ERROR_BAD_SOCKET:
      return true;
    default:
      return false;
  }
}

LibSSH2Connection::Clock::time_point LibSSH2Connection::operationDeadline() const {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(operationTimeout_));
}

// With a timeout of 20 s and a deadline at 30 s, a last byte at 25 s moves the deadline to 45 s,
// while one at 5 s leaves it at 30 s. The result is fixed once returned, so a long transfer has to
// ask again as bytes move.
LibSSH2Connection::Clock::time_point LibSSH2Connection::extendedByTraffic(Clock::time_point deadline) const {
  const auto lastTraffic = std::max(lastInboundAt_, lastOutboundAt_);
  return std::max(deadline, lastTraffic + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(operationTimeout_)));
}

void LibSSH2Connection::attachJumpLink(std::shared_ptr<JumpChannelLink> link) {
  // The receive and send callbacks look at link_ from the first byte, so attaching it after the
  // handshake began would send the greeting to the wrong place. The wake handler is weak because
  // the connection itself owns the link.
  queue_->assertCurrent();
  // Link data is always looked at before the socket, so the wake needs no readiness note.
  link->bindSessionSide(weak_from_this(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->pump();
  });
  link_ = std::move(link);
}

HostKey LibSSH2Connection::handshake(int socket) {
  queue_->assertCurrent();
  // Stored before anything can throw, so that shutdown() finds the descriptor after a failure at
  // any later step. The session is likewise left for shutdown() to free.
  socketFD_ = socket;
  std::weak_ptr<LibSSH2Connection> weak = weak_from_this();
  sources_ = std::make_unique<SocketSources>(
      socket, *queue_,
      [weak] {
        if (auto self = weak.lock()) {
          self->noteSocketReady();
          self->pump();
        }
      },
      [weak] {
        if (auto self = weak.lock()) {
          // Switched off first, because a socket with room would go on reporting it;
          // armWriteEvent() asks again when a packet is stuck. wokenByRoom_ then tells the pump
          // what started it.
          if (self->sources_) self->sources_->setWriteEnabled(false);
          self->noteSocketReady();
          self->wokenByRoom_ = true;
          self->pump();
        }
      },
      true,
      [weak] {
        if (auto self = weak.lock()) {
          self->noteSocketReady();
          self->peerHungUp();
        }
      });
  // `this` becomes the abstract pointer that the callbacks read. It is not retained, which holds
  // because the destructor shuts the session down before the members go.
  session_ = libssh2_session_init_ex(&LibSSH2Memory::allocate, &LibSSH2Memory::release,
                                     &LibSSH2Memory::reallocate, this);
  if (session_ == nullptr) throw SSHError::connectionFailed("libssh2_session_init failed");
  libssh2_session_set_blocking(session_, 0);
  // Preferences and callbacks must be in place before the handshake, which negotiates with the
  // former and moves its bytes through the latter.
  applyAlgorithmPolicy(options_.algorithms);
  LibSSH2Callbacks::install(session_);
  const int result =
      retrying([&] { return libssh2_session_handshake(session_, socketFD_); }, operationDeadline());
  if (result != 0) throw SSHError::handshakeFailed(handshakeFailureText(result));
  readNegotiatedAlgorithms();
  return readHostKey();
}

std::string LibSSH2Connection::handshakeFailureText(int code) const {
  // libssh2 says only "Failed getting banner" or "Failed sending banner" for every way the
  // exchange of greetings fails.
  if (code == LIBSSH2_ERROR_BANNER_RECV) return "the server did not identify itself as an SSH server";
  // A specific libssh2 message passes through unchanged. The two generic ones are replaced
  // according to the code: a disconnect is told as the server closing the connection, anything
  // else as a failure before it identified itself.
  const auto message = lastErrorMessage();
  if (message != "Failed getting banner" && message != "Failed sending banner") return message;
  if (code == LIBSSH2_ERROR_SOCKET_DISCONNECT)
    return "the server closed the connection before identifying itself";
  return "the connection failed before the server identified itself";
}

// Joins each list in policy order, which is the order of preference, and sets ciphers and MACs for
// both directions. An empty result throws, so the handshake does not fall back on libssh2's own
// defaults.
void LibSSH2Connection::applyAlgorithmPolicy(const SSHAlgorithmPolicy& policy) {
  struct Row {
    int methodType;
    const std::vector<std::string>* names;
    const char* displayName;
  };
  const Row rows[] = {
      {LIBSSH2_METHOD_KEX, &policy.keyExchange, "key exchange"},
      {LIBSSH2_METHOD_HOSTKEY, &policy.hostKeys, "host key"},
      {LIBSSH2_METHOD_CRYPT_CS, &policy.ciphers, "cipher"},
      {LIBSSH2_METHOD_CRYPT_SC, &policy.ciphers, "cipher"},
      {LIBSSH2_METHOD_MAC_CS, &policy.macs, "MAC"},
      {LIBSSH2_METHOD_MAC_SC, &policy.macs, "MAC"},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& name : *row.names) {
      // A comma would be read as two names and a NUL would cut the list short, so such names are
      // skipped: "a", "", "b,c", "d" becomes "a,d".
      if (name.empty() || name.find(',') != std::string::npos || name.find('\0') != std::string::npos)
        continue;
      if (!joined.empty()) joined += ',';
      joined += name;
    }
    if (joined.empty() || libssh2_session_method_pref(session_, row.methodType, joined.c_str()) != 0) {
      throw SSHError::handshakeFailed(std::string("no supported ") + row.displayName +
                                      " algorithm in policy");
    }
  }
}

void LibSSH2Connection::readNegotiatedAlgorithms() {
  auto method = [this](int type) {
    const char* name = libssh2_session_methods(session_, type);
    return name != nullptr ? std::string(name) : std::string();
  };
  SSHNegotiatedAlgorithms algorithms;
  algorithms.keyExchange = method(LIBSSH2_METHOD_KEX);
  algorithms.hostKey = method(LIBSSH2_METHOD_HOSTKEY);
  algorithms.cipherClientToServer = method(LIBSSH2_METHOD_CRYPT_CS);
  algorithms.cipherServerToClient = method(LIBSSH2_METHOD_CRYPT_SC);
  // The directions are checked apart because each negotiates its own cipher; the MAC name stays
  // empty where the cipher needs none.
  if (!isAuthenticatedCipher(algorithms.cipherClientToServer)) {
    algorithms.macClientToServer = method(LIBSSH2_METHOD_MAC_CS);
  }
  if (!isAuthenticatedCipher(algorithms.cipherServerToClient)) {
    algorithms.macServerToClient = method(LIBSSH2_METHOD_MAC_SC);
  }
  negotiatedAlgorithms_ = algorithms;
}

HostKey LibSSH2Connection::readHostKey() {
  std::size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session_, &length, &type);
  if (key == nullptr || length == 0) throw SSHError::handshakeFailed("server sent no host key");
  HostKey hostKey;
  // The key memory belongs to the session, so it is copied. The algorithm name is taken from the
  // blob itself, with libssh2's type as the fallback when the blob yields none.
  hostKey.blob.assign(key, key + length);
  hostKey.algorithm = keyBlobAlgorithm(hostKey.blob).value_or(hostKeyTypeName(type));
  return hostKey;
}

// Returning does not promise that the socket is ready: a poll that times out or is interrupted
// also returns, and the caller simply repeats its libssh2 call. With 2.5 s left, a silent server
// costs a few rounds of at most a second before the timeout is thrown.
void LibSSH2Connection::waitForSocket(Clock::time_point deadline) {
  if (session_ == nullptr || socketFD_ < 0 || abandoned_) throw SSHError::disconnected();
  const double remaining = std::chrono::duration<double>(deadline - Clock::now()).count();
  if (remaining <= 0) throw SSHError::operationTimedOut();
  const int directions = libssh2_session_block_directions(session_);
  if (link_) {
    waitForLink(directions, remaining);
    return;
  }
  // Both events are kept when libssh2 names both directions or none.
  short events = POLLIN | POLLOUT;
  if (directions == LIBSSH2_SESSION_BLOCK_INBOUND) events = POLLIN;
  if (directions == LIBSSH2_SESSION_BLOCK_OUTBOUND) events = POLLOUT;
  pollfd entries[2] = {{socketFD_, events, 0}, {wakeFD_, POLLIN, 0}};
  const int ready = ::poll(entries, wakeFD_ >= 0 ? 2 : 1, Sockets::pollMilliseconds(remaining, 1000));
  // Without this, a drained mark left by an earlier read would make the receive callback answer
  // would-block on each retry, until the deadline ran out.
  noteSocketReady();
  if (ready < 0 && errno != EINTR) throw SSHError::connectionFailed(Sockets::systemErrorText(errno));
  // Checked again because abandon() may have ended the poll through the wake descriptor.
  if (abandoned_) throw SSHError::disconnected();
}

void LibSSH2Connection::waitForLink(int directions, double remaining) {
  // Written as "not the other one", so that both flags are true when libssh2 names both directions
  // or none.
  const bool inbound = directions != LIBSSH2_SESSION_BLOCK_OUTBOUND;
  const bool outbound = directions != LIBSSH2_SESSION_BLOCK_INBOUND;
  // A jump hop is returned when its side of the link has to be served by this very thread, which
  // must then not sleep on the doorbell.
  if (auto jump = link_->channelSideHere()) {
    serveLinkHere(*jump, inbound, outbound, remaining);
    return;
  }
  if (!link_->beginWait(inbound, outbound)) {
    // The socket only reports the end of the stream; the doorbell rings for link traffic.
    pollfd entries[3] = {{socketFD_, POLLIN, 0}, {link_->doorbell(), POLLIN, 0}, {wakeFD_, POLLIN, 0}};
    const int ready = ::poll(entries, wakeFD_ >= 0 ? 3 : 2, Sockets::pollMilliseconds(remaining, 1000));
    // Saved before endWait(), which could change errno.
    const int error = errno;
    link_->endWait();
    if (ready < 0 && error != EINTR) throw SSHError::connectionFailed(Sockets::systemErrorText(error));
  }
  noteSocketReady();
  if (abandoned_) throw SSHError::disconnected();
}

void LibSSH2Connection::serveLinkHere(LibSSH2Connection& jump, bool inbound, bool outbound,
                                      double remaining) {
  // Run in place within the jump hop's work (say a channel closed on data the jump hop just
  // delivered): no other thread can serve the link, so a wait on its doorbell would only time
  // out. Serve it here, waiting on the jump hop's socket instead.
  if (jump.isClosed()) throw SSHError::disconnected();
  // Bytes already waiting are moved before any sleep. After the poll the link is served once more,
  // to pass on what the wait brought in.
  link_->serveChannelSide();
  if (!link_->beginWait(inbound, outbound) && jump.session() != nullptr && jump.socketDescriptor() >= 0) {
    // Room is watched for only while the jump hop has a packet stuck; a writable socket would
    // otherwise end each poll at once.
    const bool jumpBlockedOut =
        libssh2_session_block_directions(jump.session()) & LIBSSH2_SESSION_BLOCK_OUTBOUND;
    // A jump hop reached through a jump itself hears from its own link's doorbell.
    const bool jumpReady = jump.link_ && jump.link_->beginWait(true, jumpBlockedOut);
    if (!jumpReady) {
      std::vector<pollfd> entries = {
          {jump.socketDescriptor(), static_cast<short>(POLLIN | (jumpBlockedOut ? POLLOUT : 0)), 0},
          {socketFD_, POLLIN, 0}};
      if (wakeFD_ >= 0) entries.push_back({wakeFD_, POLLIN, 0});
      if (jump.link_) entries.push_back({jump.link_->doorbell(), POLLIN, 0});
      const int ready = ::poll(entries.data(), entries.size(), Sockets::pollMilliseconds(remaining, 1000));
      const int error = errno;
      if (ready < 0 && error != EINTR) {
        // Both waits are ended before throwing, so that neither link stays marked as waited on.
        link_->endWait();
        if (jump.link_) jump.link_->endWait();
        throw SSHError::connectionFailed(Sockets::systemErrorText(error));
      }
    }
    link_->endWait();
    if (jump.link_) jump.link_->endWait();
    // Clears the jump hop's drained mark, so that serving the link really reads its socket.
    jump.socketMayBeReady();
    link_->serveChannelSide();
  } else {
    link_->endWait();
  }
  noteSocketReady();
  if (abandoned_) throw SSHError::disconnected();
}

std::string LibSSH2Connection::lastErrorMessage() const {
  if (session_ == nullptr) return "session closed";
  char* message = nullptr;
  int length = 0;
  // The buffer stays with libssh2 and later calls may replace it, so the text is copied out at
  // once. Without a text the number is reported, as in "libssh2 error -37".
  const int code = libssh2_session_last_error(session_, &message, &length, 0);
  if (message != nullptr && length > 0)
    return Text::decodeUTF8(std::string_view(message, static_cast<std::size_t>(length)));
  return "libssh2 error " + std::to_string(code);
}

// Lets each reader that wants data read, in rounds: a read for one channel can bring in packets
// for another whose reader already had its turn. Rounds go on while bytes arrive or a stuck packet
// has just gone out. The isPumping_ flag makes nested calls, such as addReader() from within a
// reader, return at once.
void LibSSH2Connection::pump() {
  queue_->assertCurrent();
  if (isClosed_ || session_ == nullptr || isPumping_) return;
  isPumping_ = true;
  const std::uint64_t readsAtStart = inboundReads_;
  const bool wokenByRoom = std::exchange(wokenByRoom_, false);
  for (int round = 1; round <= 8; ++round) {
    const std::uint64_t readsBefore = inboundReads_;
    const bool blockedBefore = isBlockedOutbound();
    // Readers may be added or removed while one of them runs, so the loop goes over a copy that
    // also keeps them alive.
    std::vector<std::shared_ptr<ChannelReader>> snapshot;
    snapshot.reserve(readers_.size());
    for (const auto& entry : readers_) snapshot.push_back(entry.second);
    for (const auto& reader : snapshot) {
      if (!reader->wantsRead()) continue;
      PumpOutcome outcome = reader->pump(*this);
      if (outcome.kind == PumpOutcome::Kind::done) {
        readers_.erase(reader.get());
      } else if (outcome.kind == PumpOutcome::Kind::failed) {
        // A failed reader ends the whole hop; shutdown() then passes the error to the readers
        // still registered.
        shutdown(*outcome.error);
        isPumping_ = false;
        return;
      }
    }
    // A reader before the one whose packet went out may have been kept from widening its window.
    if (inboundReads_ == readsBefore && !(blockedBefore && !isBlockedOutbound())) break;
    // Reached in the eighth round only if data still moved. The rest is queued, so that other work
    // on the queue gets its turn.
    if (round == 8) {
      queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pump();
      });
    }
  }
  refreshReadInterest();
  // A read's window adjustment waits for the socket: the server may send nothing until it has
  // gone out, so the socket's room must wake the readers. A packet no reader moved on when the
  // room came waits for its own writer.
  const bool movedNothing = wokenByRoom && inboundReads_ == readsAtStart;
  if (!isClosed_ && !movedNothing && hasWaitingReaders() && isBlockedOutbound()) armWriteEvent();
  // A server that is sending keeps filling the socket while the queue rests; waking for each of
  // its packets costs the server as much as us.
  if (inboundReads_ != readsAtStart) queue_->pauseBeforeNextPoll(inboundPause);
  isPumping_ = false;
}

bool LibSSH2Connection::isBlockedOutbound() const {
  return session_ != nullptr && (libssh2_session_block_directions(session_) & LIBSSH2_SESSION_BLOCK_OUTBOUND);
}

void LibSSH2Connection::refreshReadInterest() {
  if (isClosed_ || !sources_) return;
  const bool waiting = hasWaitingReaders();
  sources_->setReadEnabled(waiting);
  sources_->setHangUpEnabled(!waiting);
  // Link data no read took up raises no socket event: a reader that wants it again needs a pump.
  if (waiting && link_ && !linkPumpQueued_ && link_->hasInbound()) {
    // Allows one queued pump at a time, however often this is called. The task clears the flag
    // before pumping, so that the pump's own refresh can queue the next.
    linkPumpQueued_ = true;
    queue_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->linkPumpQueued_ = false;
        self->pump();
      }
    });
  }
}

void LibSSH2Connection::peerHungUp() {
  if (isClosed_ || session_ == nullptr) return;
  // A waiting reader reads the end itself (and whatever came before it).
  if (hasWaitingReaders()) {
    pump();
    return;
  }
  // No reader is waiting, so there is nothing to deliver first and the hop ends here.
  shutdown(SSHError::disconnected());
}

bool LibSSH2Connection::hasWaitingReaders() const {
  for (const auto& entry : readers_) {
    if (entry.second->wantsRead()) return true;
  }
  return false;
}

// Pumps straight away because libssh2 may already hold data for the channel, for which the socket
// raises no event. On a closed hop the reader is told at once and not stored, since shutdown() has
// already been through the map.
void LibSSH2Connection::addReader(std::shared_ptr<ChannelReader> reader) {
  queue_->assertCurrent();
  if (isClosed_) {
    reader->connectionClosed(SSHError::disconnected());
    return;
  }
  ChannelReader* key = reader.get();
  readers_[key] = std::move(reader);
  pump();
}

void LibSSH2Connection::removeReader(ChannelReader& reader) {
  // This may drop the last reference, so a caller that goes on using the reader must hold its own.
  // The reader is not told of a close.
  readers_.erase(&reader);
  refreshReadInterest();
}

void LibSSH2Connection::armWriteEvent() {
  // Through a link the socket is always writable; the link wakes the hop once it has room.
  if (!isClosed_ && sources_ && !link_ && isBlockedOutbound()) {
    sources_->setWriteEnabled(true);
  }
}

// The caller owns the channel and gives it back through closeChannel(). The window of 2097152
// bytes holds 64 packets of 32768 bytes, so the server can send that much before it needs a window
// adjustment.
LIBSSH2_CHANNEL* LibSSH2Connection::openSessionChannel() {
  if (session_ == nullptr || isClosed_) throw SSHError::disconnected();
  const auto deadline = operationDeadline();
  static constexpr char type[] = "session";
  LIBSSH2_CHANNEL* channel = retryingPointer(
      [&] { return libssh2_channel_open_ex(session_, type, sizeof type - 1, 2097152, 32768, nullptr, 0); },
      deadline);
  if (channel == nullptr) throw SSHError::channelFailed("open channel: " + lastErrorMessage());
  return channel;
}

void LibSSH2Connection::startProcess(LIBSSH2_CHANNEL* channel, const std::string& request,
                                     const std::optional<std::string>& message) {
  const auto deadline = operationDeadline();
  const int result = retrying(
      [&] {
        // A null message leaves the field out of the request, as "shell" needs, whereas an empty
        // string sends a field of length 0. The arguments must stay the same across retries,
        // because libssh2 resumes the request it began.
        return libssh2_channel_process_startup(channel, request.data(), static_cast<unsigned>(request.size()),
                                               message ? message->data() : nullptr,
                                               message ? static_cast<unsigned>(message->size()) : 0);
      },
      deadline);
  if (result != 0) throw SSHError::channelFailed(request + ": " + lastErrorMessage());
}

LIBSSH2_CHANNEL* LibSSH2Connection::openDirectTCPIP(const std::string& host, std::int64_t port,
                                                    const std::string& originHost, std::int64_t originPort) {
  if (session_ == nullptr || isClosed_) throw SSHError::disconnected();
  const std::string target = host + ":" + std::to_string(port);
  // Checked before the server is asked: ports 0 and 65536 are refused here, and a NUL would cut
  // the name short at c_str() and so name a different host.
  if (port < 1 || port > 65535 || host.empty() || host.find('\0') != std::string::npos) {
    throw SSHError::channelFailed("invalid forward target " + target);
  }
  const auto deadline = operationDeadline();
  LIBSSH2_CHANNEL* channel = retryingPointer(
      [&] {
        return libssh2_channel_direct_tcpip_ex(session_, host.c_str(), static_cast<int>(port),
                                               originHost.c_str(), static_cast<int>(originPort));
      },
      deadline);
  if (channel == nullptr)
    throw SSHError::channelFailed("direct-tcpip to " + target + ": " + lastErrorMessage());
  return channel;
}

// Each step has its own 5 s and runs even if the one before it failed, so a silent server can hold
// the queue for about 10 s, or 15 s with `waitForClose`. The pointer must not be used afterwards.
// On a closed hop nothing is done, as freeing the session releases its channels.
void LibSSH2Connection::closeChannel(LIBSSH2_CHANNEL* channel, bool waitForClose) {
  if (session_ == nullptr || isClosed_ || channel == nullptr) return;
  retryingQuietly([channel] { return libssh2_channel_close(channel); }, Clock::now() + cleanupTimeout);
  if (waitForClose) {
    retryingQuietly([channel] { return libssh2_channel_wait_closed(channel); },
                    Clock::now() + cleanupTimeout);
  }
  retryingQuietly([channel] { return libssh2_channel_free(channel); }, Clock::now() + cleanupTimeout);
}

// The terminal and agent requests must precede "shell", because they shape the environment of the
// program it starts. Each step gets a fresh deadline. If one throws, the channel is closed without
// waiting for the server and the error goes on to the caller.
std::shared_ptr<LibSSH2Shell> LibSSH2Connection::openShell(const std::string& term, std::int64_t columns,
                                                           std::int64_t rows) {
  queue_->assertCurrent();
  LIBSSH2_CHANNEL* channel = openSessionChannel();
  try {
    const int result = retrying(
        [&] {
          return libssh2_channel_request_pty_ex(channel, term.data(), static_cast<unsigned>(term.size()),
                                                nullptr, 0, static_cast<int>(columns), static_cast<int>(rows),
                                                0, 0);
        },
        operationDeadline());
    if (result != 0) throw SSHError::channelFailed("pty: " + lastErrorMessage());
    requestAgentForwarding(channel);
    startProcess(channel, "shell", std::nullopt);
  } catch (...) {
    closeChannel(channel, false);
    throw;
  }
  auto shell = std::make_shared<LibSSH2Shell>(shared_from_this(), channel);
  // The map shares ownership of the shell until it is removed, reports itself done or the hop
  // shuts down.
  addReader(shell);
  return shell;
}

void LibSSH2Connection::setAgentState(std::shared_ptr<ForwardingAgentState> state) {
  queue_->assertCurrent();
  if (session_ == nullptr || isClosed_) return;
  // Has to be set before a shell is opened, since requestAgentForwarding() looks at it then.
  // Clearing it leaves the callback installed; acceptAgentChannel() turns later channels away.
  agentState_ = std::move(state);
  if (agentState_) LibSSH2Callbacks::installAgentChannelCallback(session_);
}

void LibSSH2Connection::requestAgentForwarding(LIBSSH2_CHANNEL* channel) {
  if (!agentState_) return;
  try {
    // The result is not looked at, and a timeout is swallowed as well; if the connection is really
    // gone, the startProcess() that follows in openShell() reports it.
    retrying([channel] { return libssh2_channel_request_auth_agent(channel); }, operationDeadline());
  } catch (const SSHError&) {
    // The shell or command starts without the agent.
  }
}

void LibSSH2Connection::acceptAgentChannel(LIBSSH2_CHANNEL* channel) {
  // The channel was freed along with the session, so the pointer must not be touched.
  if (isClosed_) return;
  // This runs some time after the server opened the channel, so forwarding may have been switched
  // off in between.
  if (!agentState_) {
    closeChannel(channel, false);
    // Waiting for the server's close may have read other channels' data off the socket.
    pump();
    return;
  }
  addReader(std::make_shared<LibSSH2AgentChannel>(shared_from_this(), channel, agentState_));
}

void LibSSH2Connection::endAgentForwarding(const ForwardingAgentState& state) {
  queue_->assertCurrent();
  // Compared by identity, so that a late call for an earlier state does not switch off the one
  // that replaced it.
  if (agentState_.get() == &state) agentState_.reset();
}

void LibSSH2Connection::addShutdownHandler(std::function<void()> handler) {
  // Handlers run once, in the order added, at the very end of shutdown(); add them before it.
  shutdownHandlers_.push_back(std::move(handler));
}

void LibSSH2Connection::shutdown(const SSHError& error) {
  if (isClosed_) return;
  // Set first, so that whatever the teardown calls back into, such as pump(), closeChannel() or
  // shutdown() itself, returns at once.
  isClosed_ = true;
  keepaliveTimer_.reset();
  if (session_ != nullptr) {
    // In blocking mode libssh2 waits by itself and not through waitForSocket(), so nothing would
    // clear a drained mark and reads would keep answering would-block. The 2000 ms limit bounds
    // the goodbye.
    skipsDrainedReads_ = false;
    noteSocketReady();
    libssh2_session_set_timeout(session_, 2000);
    libssh2_session_set_blocking(session_, 1);
    libssh2_session_disconnect_ex(session_, SSH_DISCONNECT_BY_APPLICATION, "bye", "");
    // The goodbye is queued. A server that stopped answering must not keep what follows
    // waiting: with the socket shut, every later call fails at once and still frees what it
    // holds, the readers' clean-up included.
    if (socketFD_ >= 0) ::shutdown(socketFD_, SHUT_RDWR);
  }
  // Moved out first, because a reader may call removeReader() while it is being told. The session
  // is freed afterwards, so that readers can still release their channels.
  auto readers = std::exchange(readers_, {});
  for (const auto& entry : readers) entry.second->connectionClosed(error);
  if (session_ != nullptr) {
    // Only a wait can stop the free half-way, and nothing is left to wait on.
    for (int attempt = 0; attempt < 3 && libssh2_session_free(session_) != 0; ++attempt) {
    }
    session_ = nullptr;
  }
  // Once the sources exist the descriptor is left to them, as a second close could hit a reused
  // number. The direct close serves a socket whose sources were never made.
  if (sources_) {
    sources_->cancel();
    sources_.reset();
  } else if (socketFD_ >= 0) {
    ::close(socketFD_);
  }
  socketFD_ = -1;
  link_.reset();
  keyboardInteractiveResponder_ = nullptr;
  agentState_.reset();
  // Run last, when the session, socket and link are gone, and from a local list that a handler
  // cannot disturb.
  auto handlers = std::exchange(shutdownHandlers_, {});
  for (auto& handler : handlers) handler();
}

void LibSSH2Connection::abandon() {
  // Set before the wake, so that a woken wait finds it. The counter is not read back, so the
  // descriptor stays readable and later polls return at once too.
  abandoned_ = true;
  if (wakeFD_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFD_, &one, sizeof one);
  }
  answers_.giveUp();
}

void LibSSH2Connection::close() {
  // Has to come first: the queue may be inside a wait, and the sync would otherwise sit behind it
  // until its deadline.
  abandon();
  queue_->sync([this] { shutdown(SSHError::disconnected()); });
}

void LibSSH2Connection::startKeepalive() {
  queue_->assertCurrent();
  const auto interval = options_.keepaliveInterval;
  if (!interval || *interval <= 0 || session_ == nullptr || isClosed_ || keepaliveTimer_) return;
  // The 1 asks the server to reply, which gives keepaliveTick() inbound traffic to judge by.
  libssh2_keepalive_config(session_, 1, static_cast<unsigned>(clampedKeepaliveInterval(*interval)));
  lastInboundAt_ = Clock::now();
  keepaliveSentAt_.reset();
  missedKeepalives_ = 0;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(*interval, 86400.0)));
  keepaliveTimer_ = queue_->startTimer(period, period / 10, [weak = weak_from_this(), i = *interval] {
    if (auto self = weak.lock()) self->keepaliveTick(i);
  });
}

// Counts ticks at which nothing has arrived since the first unanswered keepalive. With an interval
// of 30 s and a limit of 3, one sent at 0 s and met with silence counts 1 at 30 s, 2 at 60 s, and
// ends the hop at 90 s. Any byte received in between resets the count at the next tick. Silence
// counts only while a reader waits, since otherwise nobody reads the socket and lastInboundAt_
// stands still.
void LibSSH2Connection::keepaliveTick(double interval) {
  if (session_ == nullptr || isClosed_) return;
  bool keepOutstanding = false;
  if (hasWaitingReaders() && keepaliveSentAt_ && lastInboundAt_ < *keepaliveSentAt_) {
    if (++missedKeepalives_ >= options_.keepaliveMaxMissed) {
      shutdown(SSHError::disconnected());
      return;
    }
    keepOutstanding = true;
  }
  if (!keepOutstanding) {
    missedKeepalives_ = 0;
    keepaliveSentAt_.reset();
  }
  const auto now = Clock::now();
  int secondsToNext = 0;
  const int result = libssh2_keepalive_send(session_, &secondsToNext);
  // The socket is full; the next tick tries again and no send time is noted.
  if (result == LIBSSH2_ERROR_EAGAIN) return;
  if (result != 0) {
    shutdown(SSHError::disconnected());
    return;
  }
  // libssh2 reports the full interval only when it has just sent one; 12 out of 30 means none was
  // due yet. An earlier unanswered time is kept, so that silence is measured from the first.
  if (std::max(secondsToNext, 0) == clampedKeepaliveInterval(interval) && hasWaitingReaders() &&
      !keepaliveSentAt_) {
    keepaliveSentAt_ = now;
  }
}

void LibSSH2Connection::recordReceive(long result, std::size_t length, int error) {
  if (result > 0) {
    lastInboundAt_ = Clock::now();
    ++inboundReads_;
  }
  // A read of 100 bytes into 32768 shows that the socket is empty, while a full buffer may have
  // left more behind. The end of the stream and real errors do not count as drained, so the next
  // read meets them again.
  const bool drained = result > 0 ? static_cast<std::size_t>(result) < length
                                  : result < 0 && (error == EAGAIN || error == EWOULDBLOCK);
  inboundDrained_ = drained && skipsDrainedReads_;
}

void LibSSH2Connection::recordSend(long result) {
  if (result > 0) lastOutboundAt_ = Clock::now();
}

}  // namespace cvl
