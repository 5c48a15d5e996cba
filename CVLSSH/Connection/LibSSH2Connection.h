#pragma once

#include <libssh2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/OffQueueWait.h"
#include "CVLSSH/Connection/SocketSources.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/HostKey.h"
#include "CVLSSH/Transport/SSHAuthMethod.h"
#include "CVLSSH/Transport/SSHConnectionOptions.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

class JumpChannelLink;
class LibSSH2Shell;
struct ForwardingAgentState;

// One SSH hop: a non-blocking libssh2 session over one socket, its serial queue (on
// which every libssh2 call of the hop runs) and the readers that consume inbound
// channel data. Shared through std::shared_ptr; handlers hold it weakly.
class LibSSH2Connection : public std::enable_shared_from_this<LibSSH2Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<LibSSH2Connection> create(SSHConnectionOptions options, std::string label,
                                                   double operationTimeout);
  ~LibSSH2Connection();
  LibSSH2Connection(const LibSSH2Connection&) = delete;
  LibSSH2Connection& operator=(const LibSSH2Connection&) = delete;

  // The queue's label for a hop label: the bundle identifier, ".ssh." and the label.
  static std::string queueLabel(const std::string& label);
  // The keepalive interval handed to libssh2: whole seconds from 1 to 86400, 2 in place of 1.
  static int clampedKeepaliveInterval(double interval);
  // True for the libssh2 codes that mean the transport itself failed.
  static bool isFatalTransportError(int code);

  // Runs `body` on the hop's queue, blocking the caller, then pumps the readers; the
  // body's result or exception is the caller's. Never call it while holding a lock the
  // queue needs.
  template <class F>
  auto onQueue(F&& body) -> std::invoke_result_t<F&, LibSSH2Connection&> {
    return queue_->sync(pumpingAfter(body));
  }
  // The same, run on the calling thread while the queue is idle or once another thread gives
  // it back (SerialQueue::syncInPlaceAfterLoan): for short calls on a latency path, such as a
  // keystroke.
  template <class F>
  auto onQueueInPlace(F&& body) -> std::invoke_result_t<F&, LibSSH2Connection&> {
    return queue_->syncInPlaceAfterLoan(pumpingAfter(body));
  }

  // Everything below runs on the hop's queue unless it says otherwise.

  // Before the handshake, for a hop reached through a jump: its bytes pass through `link`,
  // and the socket given to handshake() carries only the end of the stream.
  void attachJumpLink(std::shared_ptr<JumpChannelLink> link);
  // Takes ownership of the connected socket; returns the server's host key.
  HostKey handshake(int socket);
  void authenticate(const std::string& username, const std::vector<SSHAuthMethod>& methods);
  void startKeepalive();

  // Waits once for the socket in the direction libssh2 is blocked on, at most a second.
  void waitForSocket(Clock::time_point deadline);
  std::string lastErrorMessage() const;
  // What a failed libssh2_session_handshake() says: the server's greeting named as such.
  std::string handshakeFailureText(int code) const;
  Clock::time_point operationDeadline() const;
  // `deadline`, or the operation timeout after the last byte the session sent or received when
  // that is later: for a wait that may last while bytes move, such as a transfer's.
  Clock::time_point extendedByTraffic(Clock::time_point deadline) const;

  // Repeats a libssh2 call that answers LIBSSH2_ERROR_EAGAIN after waiting for the socket.
  template <class Call>
  int retrying(Call&& call, Clock::time_point deadline) {
    for (;;) {
      const int result = call();
      if (result != LIBSSH2_ERROR_EAGAIN) return result;
      waitForSocket(deadline);
    }
  }
  // A clean-up call: repeated after waits until the deadline; a failed wait ends it silently.
  template <class Call>
  void retryingQuietly(Call&& call, Clock::time_point deadline) {
    try {
      retrying(call, deadline);
    } catch (const SSHError&) {
      // Clean-up ignores failures.
    }
  }
  // The same for a call that returns a pointer and reports would-block through last_errno.
  template <class Call>
  auto retryingPointer(Call&& call, Clock::time_point deadline) -> decltype(call()) {
    for (;;) {
      auto* result = call();
      if (result != nullptr || session_ == nullptr ||
          libssh2_session_last_errno(session_) != LIBSSH2_ERROR_EAGAIN) {
        return result;
      }
      waitForSocket(deadline);
    }
  }

  void pump();
  bool hasWaitingReaders() const;
  void addReader(std::shared_ptr<ChannelReader> reader);
  void removeReader(ChannelReader& reader);
  // Arms the read event while some reader wants data; otherwise only the peer's hang-up is
  // watched, so that a server that goes away is noticed with nothing waiting to read.
  void refreshReadInterest();
  // Asks for one write event: the hop pumps again once its socket can take data.
  void armWriteEvent();
  // libssh2 holds a packet the socket has not taken yet.
  bool isBlockedOutbound() const;

  LIBSSH2_CHANNEL* openSessionChannel();
  void startProcess(LIBSSH2_CHANNEL* channel, const std::string& request,
                    const std::optional<std::string>& message);
  LIBSSH2_CHANNEL* openDirectTCPIP(const std::string& host, std::int64_t port, const std::string& originHost,
                                   std::int64_t originPort);
  // Closes and frees one channel; never throws.
  void closeChannel(LIBSSH2_CHANNEL* channel, bool waitForClose);
  std::shared_ptr<LibSSH2Shell> openShell(const std::string& term, std::int64_t columns, std::int64_t rows);

  // Agent forwarding: switched on with a state (and the agent-channel callback installed)
  // and off with none; nothing happens without a session or once closed.
  void setAgentState(std::shared_ptr<ForwardingAgentState> state);
  // Asks the server to forward the agent on a new session channel while forwarding is on;
  // a refusal is ignored.
  void requestAgentForwarding(LIBSSH2_CHANNEL* channel);
  // An agent channel the server opened.
  void acceptAgentChannel(LIBSSH2_CHANNEL* channel);
  // Switches forwarding off when `state` is still the one in use: later agent channels are
  // closed at once.
  void endAgentForwarding(const ForwardingAgentState& state);

  void addShutdownHandler(std::function<void()> handler);
  // The synchronous teardown; runs once.
  void shutdown(const SSHError& error);
  // From any thread: ends waits for answers and sockets at once, then shuts down on the
  // queue and returns when that has run.
  void close();
  // From any thread: makes every wait of the hop end at once (a cancelled connect).
  void abandon();

  // For a jump hop whose link is served in place on its thread: its socket, and a note that
  // the socket may have become ready.
  int socketDescriptor() const { return socketFD_; }
  void socketMayBeReady() { noteSocketReady(); }

  SerialQueue& queue() { return *queue_; }
  const SSHConnectionOptions& options() const { return options_; }
  const std::string& label() const { return label_; }
  double operationTimeout() const { return operationTimeout_; }
  LIBSSH2_SESSION* session() const { return session_; }
  bool isClosed() const { return isClosed_; }
  const std::optional<SSHNegotiatedAlgorithms>& negotiatedAlgorithms() const { return negotiatedAlgorithms_; }
  std::uint64_t inboundReads() const { return inboundReads_; }

 private:
  LibSSH2Connection(SSHConnectionOptions options, std::string label, double operationTimeout);

  template <class F>
  auto pumpingAfter(F& body) {
    return [this, &body]() -> std::invoke_result_t<F&, LibSSH2Connection&> {
      struct PumpAfter {
        LibSSH2Connection& connection;
        ~PumpAfter() { connection.pump(); }
      } pumpAfter{*this};
      return body(*this);
    };
  }

  void applyAlgorithmPolicy(const SSHAlgorithmPolicy& policy);
  void readNegotiatedAlgorithms();
  HostKey readHostKey();
  void keepaliveTick(double interval);
  void peerHungUp();
  // The receive callback's bookkeeping of one socket read of `length` bytes that returned
  // `result` (`error` is its errno).
  void recordReceive(long result, std::size_t length, int error);
  void recordSend(long result);
  // The socket reported readiness or was waited on: the next read goes to the socket.
  void noteSocketReady() { inboundDrained_ = false; }
  void waitForLink(int directions, double remaining);
  void serveLinkHere(LibSSH2Connection& jump, bool inbound, bool outbound, double remaining);

  // Authentication, one attempt each: true when the server accepted.
  struct AuthenticationErrors;
  std::vector<std::string> serverAuthMethods(const std::string& username);
  bool authenticatePassword(const std::string& username, const SecretBytes& password);
  using PromptAnswers = std::function<std::vector<SecretBytes>(const std::vector<std::string>&)>;
  bool authenticateKeyboardInteractive(const std::string& username, PromptAnswers responder);
  bool authenticatePrivateKey(const std::string& username, const SecretBytes& pem,
                              const std::optional<SecretBytes>& passphrase, const std::string* certificate);
  bool authenticateExternalKey(const std::string& username, const std::shared_ptr<SSHExternalSigner>& signer,
                               AuthenticationErrors& errors);
  std::vector<SecretBytes> waitForAnswers(const std::vector<std::string>& prompts,
                                          const KeyboardInteractiveResponder& responder);
  // Checks a key on a worker (decrypting may take long) while the hop waits.
  std::optional<SSHError> checkPrivateKeyOffQueue(const SecretBytes& pem,
                                                  const std::optional<SecretBytes>& passphrase);
  // Signs off the queue and waits, within the deadline and until the hop is closed.
  std::variant<Bytes, HardwareKeyError> signOffQueue(const std::shared_ptr<SSHExternalSigner>& signer,
                                                     Bytes data, Clock::time_point deadline);

  friend struct LibSSH2Callbacks;
  friend struct ExternalSignCallback;

  const SSHConnectionOptions options_;
  const std::string label_;
  const double operationTimeout_;
  std::unique_ptr<SerialQueue> queue_;
  LIBSSH2_SESSION* session_ = nullptr;
  int socketFD_ = -1;
  std::unique_ptr<SocketSources> sources_;
  std::shared_ptr<JumpChannelLink> link_;
  // A pump is queued for link data that no read took up.
  bool linkPumpQueued_ = false;
  std::map<ChannelReader*, std::shared_ptr<ChannelReader>> readers_;
  std::atomic<bool> isClosed_ = false;
  std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms_;
  std::unique_ptr<QueueTimer> keepaliveTimer_;
  Clock::time_point lastInboundAt_ = Clock::now();
  Clock::time_point lastOutboundAt_ = Clock::now();
  std::uint64_t inboundReads_ = 0;
  // Set when a read left the socket empty (would-block or short) and no readiness has been
  // seen since: libssh2's next reads then answer would-block without a system call. Never
  // set in blocking mode, whose waits do not pass through us.
  bool inboundDrained_ = false;
  bool skipsDrainedReads_ = true;
  std::optional<Clock::time_point> keepaliveSentAt_;
  std::int64_t missedKeepalives_ = 0;
  // Present only while a keyboard-interactive attempt runs; answers one request.
  PromptAnswers keyboardInteractiveResponder_;
  // The keyboard-interactive deadline; the time the user takes to answer moves it on.
  Clock::time_point answerDeadline_;
  std::vector<std::function<void()>> shutdownHandlers_;
  std::shared_ptr<ForwardingAgentState> agentState_;
  bool isPumping_ = false;
  // The pump about to run was started by room on the socket.
  bool wokenByRoom_ = false;
  // Set from any thread by close() and abandon(); `wakeFD_` interrupts a socket wait.
  std::atomic<bool> abandoned_ = false;
  int wakeFD_ = -1;
  OffQueueWait answers_;
};

}  // namespace cvl
