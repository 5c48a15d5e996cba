/*
 * Each incoming datagram passes through the connection, fragment decoding and the assembly until a
 * whole instruction is ready. The instruction's diff is applied to a copy of the held state it
 * names, and the result joins a list kept in ascending number order, whose last element is the
 * current remote state. The receive path also feeds the sender: acknowledgments from the peer go
 * in first, then the number to acknowledge back. Outgoing work runs through tick and waitTime,
 * which lend the connection to the sender.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Mosh/MoshFragment.h"
#include "CVLSSH/Mosh/MoshPacket.h"
#include "CVLSSH/Mosh/MoshSender.h"
#include "CVLSSH/Mosh/MoshStates.h"

namespace cvl {

// The receive side of state synchronisation and owner of one link's connection, sender,
// fragment assembly and received states.
template <class Local, class Remote>
class MoshTransport {
 public:
  // The test is "greater than", so the limit bites once 1025 states remain after trimming. From
  // then on one new state is let in per quenchInterval and the others are dropped.
  static constexpr std::size_t receivedStateLimit = 1024;
  static constexpr std::uint64_t quenchInterval = 15000;

  struct ReceivedState {
    std::uint64_t num;
    std::uint64_t timestamp;
    Remote state;
  };
  struct Applied {
    std::uint64_t oldNum;
    std::uint64_t newNum;
    Bytes diff;
    bool operator==(const Applied&) const = default;
  };
  // What became of the received datagrams, for diagnostics.
  struct ReceiveCounts {
    std::int64_t datagrams = 0;
    // Instructions assembled from fragments.
    std::int64_t instructions = 0;
    // Became the newest state; were older than it; already held; built on a state not held;
    // dropped while the held states were over their limit.
    std::int64_t newest = 0;
    std::int64_t older = 0;
    std::int64_t duplicates = 0;
    std::int64_t unknownReference = 0;
    std::int64_t quenched = 0;
    bool operator==(const ReceiveCounts&) const = default;
  };

  MoshTransport(MoshKey key, const Local& initialLocal, const Remote& initialRemote, MoshDirection direction,
                std::int64_t mtu, std::uint64_t now)
      : connection(std::move(key), direction, mtu, now), sender(initialLocal, now) {
    // State 0 gives the first diff something to build on, and keeps back() valid from the start.
    receivedStates_.push_back({0, now, initialRemote});
  }

  // True when the datagram produced a new newest state. Throws MoshError.
  bool receive(ByteView datagram, std::uint64_t now) {
    const Bytes payload = connection.receive(datagram, now);
    ++counts_.datagrams;
    auto complete = assembly.add(MoshFragment::decode(payload));
    if (!complete) return false;
    ++counts_.instructions;
    const MoshTransportInstruction& instruction = *complete;
    if (instruction.protocolVersion != MoshTransportInstruction::currentProtocolVersion) {
      throw MoshError::protocolVersionMismatch(instruction.protocolVersion);
    }
    // Done before the duplicate check, so a repeated instruction still delivers its
    // acknowledgment.
    sender.processAcknowledgmentThrough(instruction.ackNum);
    connection.lastRoundtripSuccess = sender.sentStateAckedTimestamp();
    auto has = [&](std::uint64_t num) {
      return std::find_if(receivedStates_.begin(), receivedStates_.end(),
                          [&](const ReceivedState& s) { return s.num == num; });
    };
    // Keeps numbers unique in the list, and returns before anything is trimmed or applied.
    if (has(instruction.newNum) != receivedStates_.end()) {
      ++counts_.duplicates;
      return false;
    }
    auto reference = has(instruction.oldNum);
    if (reference == receivedStates_.end()) {
      ++counts_.unknownReference;
      return false;
    }
    // A copy, taken before the erase below invalidates the iterator. The held reference stays
    // unchanged, so later diffs can build on it too.
    ReceivedState next = *reference;
    // The reference survives even below throwawayNum, so the list never becomes empty here. With
    // 3, 5 and 8 held, oldNum 5 and throwawayNum 7, only 3 goes.
    std::erase_if(receivedStates_, [&](const ReceivedState& s) {
      return s.num < instruction.throwawayNum && s.num != instruction.oldNum;
    });
    if (receivedStates_.size() > receivedStateLimit) {
      if (now < receiverQuenchTimer_) {
        ++counts_.quenched;
        return false;
      }
      receiverQuenchTimer_ = now + quenchInterval;
    }
    next.timestamp = now;
    next.num = instruction.newNum;
    if (!instruction.diff.empty()) next.state.apply(instruction.diff);
    // Datagrams can arrive out of order. With 0, 4 and 7 held, a new 5 goes in before 7: it can
    // serve as a reference, but ackNum and lastApplied_ keep describing 7.
    auto later = std::find_if(receivedStates_.begin(), receivedStates_.end(),
                              [&](const ReceivedState& s) { return s.num > instruction.newNum; });
    if (later != receivedStates_.end()) {
      receivedStates_.insert(later, std::move(next));
      ++counts_.older;
      return false;
    }
    const std::uint64_t heardAt = next.timestamp;
    receivedStates_.push_back(std::move(next));
    ++counts_.newest;
    lastApplied_ = Applied{instruction.oldNum, instruction.newNum, instruction.diff};
    sender.ackNum = instruction.newNum;
    sender.remoteHeard(heardAt);
    // An instruction with an empty diff still advances ackNum, but does not ask for a data
    // acknowledgment.
    if (!instruction.diff.empty()) sender.setDataAck();
    return true;
  }

  const ReceivedState& latestReceivedState() const { return receivedStates_.back(); }
  // Number 0 belongs to the initial state alone, so any other number at the back came from the
  // peer.
  bool hasRemoteState() const { return receivedStates_.back().num != 0; }

  // Once shutdown has begun the change is dropped without being called.
  void updateLocalState(const std::function<void(Local&)>& change) {
    if (sender.shutdownInProgress) return;
    change(sender.currentState);
  }

  void tick(std::uint64_t now) { sender.tick(connection, now); }
  std::uint64_t waitTime(std::uint64_t now) { return sender.waitTime(connection, now); }
  void startShutdown(std::uint64_t now) { sender.startShutdown(now); }
  // Either side can end the link: the peer's shutdown has been acknowledged, or our own was
  // acknowledged or timed out.
  bool closeFinished(std::uint64_t now) const {
    if (sender.counterpartyShutdownAcknowledged()) return true;
    return sender.shutdownInProgress && (sender.shutdownAcknowledged() || sender.shutdownAckTimedOut(now));
  }

  const std::vector<ReceivedState>& receivedStates() const { return receivedStates_; }
  // Callers must leave the list non-empty and ascending by num, because back() and the insertion
  // search depend on both.
  std::vector<ReceivedState>& mutableReceivedStates() { return receivedStates_; }
  const std::optional<Applied>& lastApplied() const { return lastApplied_; }
  std::uint64_t receiverQuenchTimer() const { return receiverQuenchTimer_; }
  const ReceiveCounts& receiveCounts() const { return counts_; }

  MoshConnection connection;
  MoshSender<Local> sender;
  MoshFragmentAssembly assembly;

 private:
  std::vector<ReceivedState> receivedStates_;
  std::uint64_t receiverQuenchTimer_ = 0;
  std::optional<Applied> lastApplied_;
  ReceiveCounts counts_;
};

// The client's transport: sends the user stream, receives the host state.
class MoshClientTransport : public MoshTransport<MoshUserStream, MoshHostState> {
 public:
  MoshClientTransport(MoshKey key, std::int64_t columns, std::int64_t rows, std::int64_t mtu,
                      std::uint64_t now)
      : MoshTransport(std::move(key), MoshUserStream{}, MoshHostState(columns, rows), MoshDirection::toServer,
                      mtu, now) {
    // Set after the base has built the sender on an empty stream, so the window size counts as a
    // change to send.
    sender.sendMinDelay = 1;
    sender.currentState.pushResize(columns, rows);
  }
};

}  // namespace cvl
