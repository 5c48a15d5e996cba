/*
 * Serves the SSH agent protocol on one forwarded channel. The pump flushes output, reads into a
 * buffer and splits it into length-prefixed messages; replies are queued and written by a later
 * flush. A sign request pauses its channel while a pool thread asks for consent, and the result
 * returns to the connection's queue. The shared state lets one question run at a time across
 * channels, so finishing one request also starts or refuses those waiting.
 */
#include "CVLSSH/Agent/LibSSH2AgentChannel.h"

#include <algorithm>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLBase/Core/Error.h"
#include "CVLSSH/Agent/ForwardingAgentState.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl {

namespace {

// One largest message with its length prefix.
constexpr std::size_t inboundLimit = LibSSH2AgentChannel::maxMessageLength + 4;

// Needs at least four bytes; the caller checks that first.
std::uint32_t bigEndian32(const Bytes& bytes) {
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
         std::uint32_t(bytes[3]);
}

}  // namespace

LibSSH2AgentChannel::LibSSH2AgentChannel(std::shared_ptr<LibSSH2Connection> connection,
                                         LIBSSH2_CHANNEL* channel,
                                         std::shared_ptr<ForwardingAgentState> state)
    : connection_(std::move(connection)), channel_(channel), state_(std::move(state)) {}

bool LibSSH2AgentChannel::wantsRead() {
  // While a decision is pending nothing more is read, but unsent output still needs the pump.
  return channel_ != nullptr && (!awaitingConfirmation_ || !outbound_.empty());
}

void LibSSH2AgentChannel::closeChannel() {
  stop_.request_stop();
  // The pointer is cleared before the connection is called, so a second close finds null and does
  // nothing.
  if (channel_ != nullptr) connection_->closeChannel(std::exchange(channel_, nullptr), false);
}

void LibSSH2AgentChannel::connectionClosed(const SSHError&) {
  // Unlike closeChannel, this drops the pointer without handing it back to the connection.
  channel_ = nullptr;
  stop_.request_stop();
}

PumpOutcome LibSSH2AgentChannel::pump(LibSSH2Connection& connection) {
  if (channel_ == nullptr) return PumpOutcome::done();
  if (auto outcome = flushOutbound()) return *outcome;
  if (awaitingConfirmation_) return PumpOutcome::keep();
  char buffer[readSize];
  for (;;) {
    const ssize_t n = libssh2_channel_read_ex(channel_, 0, buffer, sizeof buffer);
    if (n > 0) {
      appendBytes(inbound_,
                  ByteView(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n)));
      // Room for one largest message: 262144 + 4 = 262148 bytes. A peer that sends more before it
      // is processed loses the channel.
      if (inbound_.size() > inboundLimit) {
        closeChannel();
        return PumpOutcome::done();
      }
      continue;
    }
    // Nothing more for now. Messages already buffered are still handled below, even at end of
    // file.
    if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) break;
    if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
      return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
    }
    // An error that spares the transport ends this channel alone, not the connection.
    closeChannel();
    return PumpOutcome::done();
  }
  while (processNextMessage()) {
  }
  if (auto outcome = flushOutbound()) return *outcome;
  if (channel_ == nullptr) return PumpOutcome::done();
  // A peer that has finished sending still gets its pending decision and queued answers before the
  // channel closes.
  if (libssh2_channel_eof(channel_) && outbound_.empty() && !awaitingConfirmation_) {
    closeChannel();
    return PumpOutcome::done();
  }
  return PumpOutcome::keep();
}

// Consumes one complete message and returns true, or returns false when it must wait or the
// channel is closed. The bytes 00 00 00 01 0b give length 1 and type 11: five bytes are removed
// and the identity list is queued.
bool LibSSH2AgentChannel::processNextMessage() {
  if (channel_ == nullptr || awaitingConfirmation_ || inbound_.size() < 4) return false;
  const std::uint32_t length = bigEndian32(inbound_);
  // Refusing zero guarantees that body[0] exists below.
  if (length == 0 || length > maxMessageLength) {
    closeChannel();
    return false;
  }
  if (inbound_.size() < length + 4u) return false;
  const Bytes body(inbound_.begin() + 4, inbound_.begin() + 4 + length);
  inbound_.erase(inbound_.begin(), inbound_.begin() + 4 + length);
  switch (body[0]) {
    case requestIdentities: {
      Bytes answer{identitiesAnswer};
      appendSSHUInt32(answer, static_cast<std::uint32_t>(state_->identities.size()));
      for (const auto& identity : state_->identities) {
        appendSSHString(answer, identity.publicBlob);
        appendSSHString(answer, identity.comment.empty() ? identity.name : identity.comment);
      }
      sendMessage(answer);
      break;
    }
    case signRequest:
      handleSignRequest(ByteView(body).subspan(1));
      break;
    default:
      sendMessage(Bytes{failure});
  }
  return true;
}

void LibSSH2AgentChannel::sendMessage(ByteView message) {
  Bytes framed;
  // Adds the four-byte length, so a failure goes out as 00 00 00 01 05.
  appendSSHString(framed, message);
  outbound_.append(framed);
}

std::optional<PumpOutcome> LibSSH2AgentChannel::flushOutbound() {
  while (channel_ != nullptr && !outbound_.empty()) {
    const auto pending = outbound_.pending();
    const ssize_t n =
        libssh2_channel_write_ex(channel_, 0, reinterpret_cast<const char*>(pending.data()), pending.size());
    if (n > 0) {
      outbound_.take(static_cast<std::size_t>(n));
      continue;
    }
    if (n == LIBSSH2_ERROR_EAGAIN) {
      // The rest stays queued until the socket is writable. The empty result lets the pump carry
      // on.
      connection_->armWriteEvent();
      return std::nullopt;
    }
    if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
      return PumpOutcome::failed(SSHError::connectionFailed(connection_->lastErrorMessage()));
    }
    closeChannel();
    return PumpOutcome::done();
  }
  return std::nullopt;
}

void LibSSH2AgentChannel::handleSignRequest(ByteView body) {
  Bytes keyBlob;
  Bytes data;
  std::uint32_t flags = 0;
  try {
    SSHWireReader reader(body);
    const ByteView key = reader.readString();
    keyBlob.assign(key.begin(), key.end());
    const ByteView signedData = reader.readString();
    data.assign(signedData.begin(), signedData.end());
    // The flags may be absent and then count as 0.
    if (!reader.isAtEnd()) flags = reader.readUInt32();
  } catch (const Error&) {
    sendMessage(Bytes{failure});
    return;
  }
  const auto& identities = state_->identities;
  const auto found =
      std::find_if(identities.begin(), identities.end(),
                   [&keyBlob](const SSHAgentIdentity& identity) { return identity.publicBlob == keyBlob; });
  // Once forwarding has ended, known keys get the same answer as unknown ones, with no prompt.
  if (found == identities.end() || state_->ended) {
    sendMessage(Bytes{failure});
    return;
  }
  awaitingConfirmation_ = true;
  // An index is kept because the request crosses threads; it stays valid since the identities
  // never change.
  signRequest_ = SignRequest{static_cast<std::size_t>(found - identities.begin()), std::move(data), flags};
  // Another request is being decided. The weak pointer lets this channel go away while it waits.
  if (state_->asking) {
    state_->waiting.push_back(weak_from_this());
    return;
  }
  askForConsent();
}

void LibSSH2AgentChannel::askForConsent() {
  // Set before posting, so that a request arriving meanwhile queues up. The job holds the channel
  // alive and works on its own copy of the request.
  state_->asking = true;
  ThreadPool::shared().post([self = shared_from_this(), request = *signRequest_, stop = stop_.get_token()] {
    const SSHAgentIdentity& identity = self->state_->identities[request.identityIndex];
    bool allowed = false;
    try {
      // Without a confirmUse callback the answer is no, as it is when the callback throws.
      allowed = self->state_->agent.confirmUse &&
                self->state_->agent.confirmUse(identity.name, self->connection_->label());
    } catch (...) {
      allowed = false;
    }
    std::optional<Bytes> signature;
    const auto* external = std::get_if<SSHAgentIdentity::Signer::ExternalKey>(&identity.signer.value);
    // External signers run here on the worker, where the stop token can reach them; software keys
    // sign later on the queue.
    if (allowed && external != nullptr) {
      try {
        signature = external->signer->sign(request.data, stop);
      } catch (...) {
        signature.reset();
      }
    }
    self->connection_->queue().async([self, allowed, signature = std::move(signature), request] {
      self->completeSignRequest(allowed, signature, request.identityIndex, request.data, request.flags);
    });
  });
}

void LibSSH2AgentChannel::completeSignRequest(bool allowed, std::optional<Bytes> signature,
                                              std::size_t identityIndex, const Bytes& data,
                                              std::uint32_t flags) {
  // All three are cleared before the loop below, since processNextMessage may begin a new request
  // that sets them again.
  awaitingConfirmation_ = false;
  signRequest_.reset();
  state_->asking = false;
  // Counted even if the channel has closed meanwhile.
  noteAnswer(allowed);
  if (channel_ != nullptr) {
    if (allowed && !signature) {
      try {
        signature = state_->identities[identityIndex].sign(data, flags);
      } catch (const Error&) {
        signature.reset();
      }
    }
    if (allowed && signature) {
      Bytes answer{signResponse};
      appendSSHString(answer, *signature);
      sendMessage(answer);
    } else {
      sendMessage(Bytes{failure});
    }
    // Messages that were buffered during the wait are taken up now.
    while (processNextMessage()) {
    }
  }
  askNextWaiting();
  // The replies are only queued so far, and reading had paused; pumping resumes both.
  connection_->pump();
}

void LibSSH2AgentChannel::noteAnswer(bool allowed) {
  if (allowed) {
    state_->deniedInARow = 0;
    return;
  }
  // Refusals of a closing connection (its prompts withdrawn) are no one's answer.
  if (state_->ended || connection_->isClosed() ||
      ++state_->deniedInARow < ForwardingAgentState::deniedRunLimit)
    return;
  // Reached on the third refusal in a row: counts 1 and 2 return above, and an approval in between
  // starts again from 0.
  state_->ended = true;
  connection_->endAgentForwarding(*state_);
  if (state_->agent.forwardingEnded) state_->agent.forwardingEnded();
}

void LibSSH2AgentChannel::askNextWaiting() {
  // Asking sets the flag and ends the loop; a refusal leaves it clear, so the next in line
  // follows.
  while (!state_->asking && !state_->waiting.empty()) {
    const auto next = state_->waiting.front().lock();
    state_->waiting.pop_front();
    if (!next || !next->signRequest_) continue;
    if (state_->ended || next->channel_ == nullptr) {
      next->refuseWaitingRequest();
    } else {
      next->askForConsent();
    }
  }
}

void LibSSH2AgentChannel::refuseWaitingRequest() {
  awaitingConfirmation_ = false;
  signRequest_.reset();
  if (channel_ == nullptr) return;
  sendMessage(Bytes{failure});
  // Later sign requests in the buffer are refused at once if forwarding has ended.
  while (processNextMessage()) {
  }
}

}  // namespace cvl
