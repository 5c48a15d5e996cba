/*
 * Runs a byte-at-a-time state machine over received chunks and splits them into terminal data and
 * replies. The state outlives each call, so a command cut between two chunks is completed by the
 * next one. Options are tracked per side: the pending sets hold what start asked for, the plain
 * sets what is in force, and answer uses both to tell a confirmation from a fresh request. encode
 * and resize read the same sets, so their output depends on what receive has agreed so far. There
 * is no locking here; callers on several threads must take turns.
 */
#include "CVLSSH/Telnet/TelnetNegotiator.h"

#include <algorithm>
#include <utility>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Telnet/TelnetByte.h"

namespace cvl {

namespace {

constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t nul = 0;

// Keeps a size within the 16 bits a window report can carry and above zero: 0 becomes 1, 70000
// becomes 65535.
std::uint16_t clamped(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 1, 65535));
}

void appendCommand(Bytes& bytes, std::uint8_t command, std::uint8_t option) {
  bytes.push_back(TelnetByte::IAC);
  bytes.push_back(command);
  bytes.push_back(option);
}

// Appends `byte`, doubled when it is IAC.
void appendEscaped(Bytes& bytes, std::uint8_t byte) {
  bytes.push_back(byte);
  if (byte == TelnetByte::IAC) bytes.push_back(TelnetByte::IAC);
}

}  // namespace

const TelnetNegotiator::Options& TelnetNegotiator::supportedLocalOptions() {
  static const Options options{TelnetByte::TERMINAL_TYPE, TelnetByte::NAWS, TelnetByte::SGA,
                               TelnetByte::BINARY};
  return options;
}

// ECHO is accepted only from the server; a DO ECHO, asking this side to echo, is answered with
// WONT.
const TelnetNegotiator::Options& TelnetNegotiator::supportedRemoteOptions() {
  static const Options options{TelnetByte::ECHO, TelnetByte::SGA, TelnetByte::BINARY};
  return options;
}

TelnetNegotiator::TelnetNegotiator(std::string terminalType, std::int64_t columns, std::int64_t rows)
    : terminalType_(std::move(terminalType)), columns_(clamped(columns)), rows_(clamped(rows)) {}

Bytes TelnetNegotiator::start() {
  Bytes requests;
  appendCommand(requests, TelnetByte::WILL, TelnetByte::TERMINAL_TYPE);
  appendCommand(requests, TelnetByte::WILL, TelnetByte::NAWS);
  appendCommand(requests, TelnetByte::DO, TelnetByte::SGA);
  appendCommand(requests, TelnetByte::DO, TelnetByte::ECHO);
  // Remembering the requests lets answer take the server's DO or WILL as the reply to them and
  // stay silent. Acknowledging it again could keep both ends answering each other.
  localPending_.insert({TelnetByte::TERMINAL_TYPE, TelnetByte::NAWS});
  remotePending_.insert({TelnetByte::SGA, TelnetByte::ECHO});
  return requests;
}

TelnetNegotiator::Output TelnetNegotiator::receive(ByteView bytes) {
  Output output;
  output.data.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    switch (state_.phase) {
      case Phase::data:
      case Phase::carriageReturn:
        if (byte == TelnetByte::IAC) {
          state_.phase = Phase::iac;
        } else if (state_.phase == Phase::carriageReturn && byte == nul &&
                   !remote_.contains(TelnetByte::BINARY)) {
          // In text mode CR NUL stands for a lone CR. The CR has already been output, so only the
          // NUL is dropped: 13 0 65 yields 13 65, even when the chunk ends after the 13.
          state_.phase = Phase::data;
        } else {
          output.data.push_back(byte);
          state_.phase = byte == carriageReturn ? Phase::carriageReturn : Phase::data;
        }
        break;
      case Phase::iac:
        if (byte == TelnetByte::WILL || byte == TelnetByte::WONT || byte == TelnetByte::DO ||
            byte == TelnetByte::DONT) {
          state_ = {Phase::command, byte};
        } else if (byte == TelnetByte::SB) {
          subnegotiation_.clear();
          state_.phase = Phase::subnegotiation;
        } else {
          // A doubled IAC is one data byte of 255; other commands without an option, such as NOP,
          // are swallowed.
          if (byte == TelnetByte::IAC) output.data.push_back(TelnetByte::IAC);
          state_.phase = Phase::data;
        }
        break;
      case Phase::command:
        answer(state_.command, byte, output.reply);
        state_ = {};
        break;
      case Phase::subnegotiation:
        if (byte == TelnetByte::IAC) {
          state_.phase = Phase::subnegotiationIAC;
        } else if (subnegotiation_.size() < subnegotiationLimit) {
          // Bytes past the limit are dropped while parsing goes on, so memory stays bounded and
          // the closing IAC SE is still recognised.
          subnegotiation_.push_back(byte);
        }
        break;
      case Phase::subnegotiationIAC:
        if (byte == TelnetByte::SE) {
          answerSubnegotiation(output.reply);
          subnegotiation_.clear();
          state_.phase = Phase::data;
        } else if (byte == TelnetByte::IAC) {
          if (subnegotiation_.size() < subnegotiationLimit) subnegotiation_.push_back(TelnetByte::IAC);
          state_.phase = Phase::subnegotiation;
        } else {
          subnegotiation_.clear();
          state_.phase = Phase::data;
        }
        break;
    }
  }
  return output;
}

// A request for a state already in force gets no reply. After start, WILL ECHO enables the option
// silently, an unrequested WILL BINARY is answered with DO BINARY, and a repeat of either adds
// nothing.
void TelnetNegotiator::answer(std::uint8_t command, std::uint8_t option, Bytes& reply) {
  switch (command) {
    case TelnetByte::WILL: {
      if (!supportedRemoteOptions().contains(option)) {
        appendCommand(reply, TelnetByte::DONT, option);
      } else if (!remote_.contains(option)) {
        remote_.insert(option);
        if (remotePending_.erase(option) == 0) appendCommand(reply, TelnetByte::DO, option);
      }
      break;
    }
    case TelnetByte::WONT: {
      // A refusal of a pending request needs no answer; only switching off an option in force is
      // confirmed.
      const bool wasPending = remotePending_.erase(option) > 0;
      const bool wasEnabled = remote_.erase(option) > 0;
      if (wasEnabled && !wasPending) appendCommand(reply, TelnetByte::DONT, option);
      break;
    }
    case TelnetByte::DO: {
      if (!supportedLocalOptions().contains(option)) {
        appendCommand(reply, TelnetByte::WONT, option);
      } else if (!local_.contains(option)) {
        local_.insert(option);
        if (localPending_.erase(option) == 0) appendCommand(reply, TelnetByte::WILL, option);
        // The server has no size yet at this point, so the report follows the agreement at once;
        // later changes go through resize.
        if (option == TelnetByte::NAWS) appendWindowSize(reply);
      }
      break;
    }
    case TelnetByte::DONT: {
      const bool wasPending = localPending_.erase(option) > 0;
      const bool wasEnabled = local_.erase(option) > 0;
      if (wasEnabled && !wasPending) appendCommand(reply, TelnetByte::WONT, option);
      break;
    }
  }
}

void TelnetNegotiator::answerSubnegotiation(Bytes& reply) const {
  // The size test comes first because it keeps both index reads in range. A request before the
  // server's DO has enabled the option is ignored.
  if (subnegotiation_.size() < 2 || subnegotiation_[0] != TelnetByte::TERMINAL_TYPE ||
      subnegotiation_[1] != TelnetByte::SEND || !local_.contains(TelnetByte::TERMINAL_TYPE)) {
    return;
  }
  reply.insert(reply.end(), {TelnetByte::IAC, TelnetByte::SB, TelnetByte::TERMINAL_TYPE, TelnetByte::IS});
  const std::string upper = Text::uppercased(terminalType_);
  // The limit counts characters before escaping.
  const std::size_t length = std::min(upper.size(), terminalTypeLimit);
  for (std::size_t i = 0; i < length; ++i) appendEscaped(reply, static_cast<std::uint8_t>(upper[i]));
  reply.insert(reply.end(), {TelnetByte::IAC, TelnetByte::SE});
}

void TelnetNegotiator::appendWindowSize(Bytes& reply) const {
  reply.insert(reply.end(), {TelnetByte::IAC, TelnetByte::SB, TelnetByte::NAWS});
  for (const std::uint16_t value : {columns_, rows_}) {
    // High byte first, each byte escaped on its own: 255 columns go out as 0 255 255, since a
    // single 255 would read as IAC.
    appendEscaped(reply, static_cast<std::uint8_t>(value >> 8));
    appendEscaped(reply, static_cast<std::uint8_t>(value & 0xFF));
  }
  reply.insert(reply.end(), {TelnetByte::IAC, TelnetByte::SE});
}

Bytes TelnetNegotiator::encode(ByteView bytes) const {
  Bytes wire;
  wire.reserve(bytes.size() + 4);
  const bool binary = local_.contains(TelnetByte::BINARY);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    appendEscaped(wire, bytes[i]);
    // In text mode a CR without a following LF gets a NUL: 97 13 98 becomes 97 13 0 98, while 13
    // 10 passes unchanged. A CR at the end of the input counts as a lone one.
    if (bytes[i] == carriageReturn && !binary && (i + 1 == bytes.size() || bytes[i + 1] != lineFeed)) {
      wire.push_back(nul);
    }
  }
  return wire;
}

Bytes TelnetNegotiator::resize(std::int64_t columns, std::int64_t rows) {
  const std::uint16_t newColumns = clamped(columns);
  const std::uint16_t newRows = clamped(rows);
  if (newColumns == columns_ && newRows == rows_) return {};
  columns_ = newColumns;
  rows_ = newRows;
  Bytes report;
  // The new size is stored even while NAWS is off, so that answer reports the current one if the
  // server agrees later.
  if (local_.contains(TelnetByte::NAWS)) appendWindowSize(report);
  return report;
}

}  // namespace cvl
