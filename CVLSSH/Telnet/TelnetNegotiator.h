#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The Telnet protocol engine of one connection, without input or output of its own: the
// opening requests, received chunks split into terminal data and replies, typed bytes in
// their wire form and window-size reports.
class TelnetNegotiator {
 public:
  using Options = std::set<std::uint8_t>;

  enum class Phase { data, iac, command, subnegotiation, subnegotiationIAC, carriageReturn };
  struct State {
    Phase phase = Phase::data;
    // The WILL, WONT, DO or DONT of the command phase.
    std::uint8_t command = 0;
    bool operator==(const State&) const = default;
  };

  struct Output {
    Bytes data;
    Bytes reply;
    bool operator==(const Output&) const = default;
  };

  static constexpr std::size_t subnegotiationLimit = 1024;
  static constexpr std::size_t terminalTypeLimit = 40;

  static const Options& supportedLocalOptions();
  static const Options& supportedRemoteOptions();

  TelnetNegotiator(std::string terminalType, std::int64_t columns, std::int64_t rows);

  Bytes start();
  Output receive(ByteView bytes);
  Bytes encode(ByteView bytes) const;
  // A window-size report when one is due, else nothing.
  Bytes resize(std::int64_t columns, std::int64_t rows);

  const Options& local() const { return local_; }
  const Options& remote() const { return remote_; }
  const Options& localPending() const { return localPending_; }
  const Options& remotePending() const { return remotePending_; }
  std::uint16_t columns() const { return columns_; }
  std::uint16_t rows() const { return rows_; }
  const State& state() const { return state_; }

 private:
  void answer(std::uint8_t command, std::uint8_t option, Bytes& reply);
  void answerSubnegotiation(Bytes& reply) const;
  void appendWindowSize(Bytes& reply) const;

  std::string terminalType_;
  Options local_;
  Options remote_;
  Options localPending_;
  Options remotePending_;
  std::uint16_t columns_;
  std::uint16_t rows_;
  State state_;
  Bytes subnegotiation_;
};

}  // namespace cvl
