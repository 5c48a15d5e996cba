#include <gtest/gtest.h>

#include <string>

#include "CVLSSH/Telnet/TelnetByte.h"
#include "CVLSSH/Telnet/TelnetNegotiator.h"

namespace cvl {
namespace {

using namespace TelnetByte;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TelnetNegotiator opened(std::int64_t columns = 80, std::int64_t rows = 24) {
  TelnetNegotiator negotiator("xterm-256color", columns, rows);
  negotiator.start();
  return negotiator;
}

const Bytes windowSize80x24{IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE};

TEST(TelnetNegotiator, OpeningRequests) {
  TelnetNegotiator negotiator("xterm-256color", 80, 24);
  EXPECT_EQ(negotiator.start(), (Bytes{255, 251, 24, 255, 251, 31, 255, 253, 3, 255, 253, 1}));
  EXPECT_EQ(negotiator.localPending(), (TelnetNegotiator::Options{TERMINAL_TYPE, NAWS}));
  EXPECT_EQ(negotiator.remotePending(), (TelnetNegotiator::Options{SGA, ECHO}));
}

TEST(TelnetNegotiator, ConfirmationsOfOwnRequestsAreNotAnswered) {
  auto negotiator = opened();
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE}).reply, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE}).reply, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{IAC, WILL, ECHO, IAC, WILL, SGA}).reply, Bytes{});
  EXPECT_EQ(negotiator.remote(), (TelnetNegotiator::Options{ECHO, SGA}));
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, NAWS}).reply, windowSize80x24);
}

TEST(TelnetNegotiator, AnswersPerOption) {
  struct Case {
    Bytes received;
    Bytes reply;
  };
  const Case cases[] = {
      {{IAC, DO, 39}, {IAC, WONT, 39}},
      {{IAC, DO, 39, IAC, DO, 39}, {IAC, WONT, 39, IAC, WONT, 39}},
      {{IAC, WILL, 39}, {IAC, DONT, 39}},
      {{IAC, WILL, TERMINAL_TYPE}, {IAC, DONT, TERMINAL_TYPE}},
      {{IAC, WILL, BINARY}, {IAC, DO, BINARY}},
      {{IAC, DO, BINARY}, {IAC, WILL, BINARY}},
      {{IAC, DO, SGA}, {IAC, WILL, SGA}},
      {{IAC, DO, ECHO}, {IAC, WONT, ECHO}},
      {{IAC, DONT, ECHO}, {}},
      {{IAC, WONT, 39}, {}},
      {{IAC, WILL, BINARY, IAC, WONT, BINARY}, {IAC, DO, BINARY, IAC, DONT, BINARY}},
      {{IAC, DO, BINARY, IAC, DONT, BINARY}, {IAC, WILL, BINARY, IAC, WONT, BINARY}},
      // Refusing a request that is still pending needs no answer.
      {{IAC, WONT, ECHO}, {}},
      {{IAC, DONT, NAWS}, {}},
      // Withdrawing an enabled option is acknowledged.
      {{IAC, WILL, ECHO, IAC, WONT, ECHO}, {IAC, DONT, ECHO}},
  };
  for (const auto& c : cases) {
    auto negotiator = opened();
    EXPECT_EQ(negotiator.receive(c.received).reply, c.reply) << ::testing::PrintToString(c.received);
  }
}

TEST(TelnetNegotiator, DataAndEscapes) {
  struct Case {
    Bytes received;
    Bytes data;
  };
  const Case cases[] = {
      {{65, IAC, IAC, 66}, {65, 255, 66}},
      {{13, 0}, {13}},
      {{13, 10}, {13, 10}},
      {{13, 0, 0}, {13, 0}},
      {{65, IAC, NOP, 66, IAC, 249, 67}, {65, 66, 67}},
      {{65, IAC, SB, 99, 1, 2, IAC, SE, 66}, {65, 66}},
  };
  for (const auto& c : cases) {
    auto negotiator = opened();
    const auto output = negotiator.receive(c.received);
    EXPECT_EQ(output.data, c.data) << ::testing::PrintToString(c.received);
    EXPECT_EQ(output.reply, Bytes{});
  }
}

TEST(TelnetNegotiator, CarriageReturnNulWithBinary) {
  auto negotiator = opened();
  negotiator.receive(Bytes{IAC, WILL, BINARY});
  EXPECT_EQ(negotiator.receive(Bytes{13, 0}).data, (Bytes{13, 0}));
}

TEST(TelnetNegotiator, StateCarriesAcrossChunks) {
  auto negotiator = opened();
  EXPECT_EQ(negotiator.receive(Bytes{65, 13}).data, (Bytes{65, 13}));
  EXPECT_EQ(negotiator.receive(Bytes{0, 66}).data, (Bytes{66}));
  EXPECT_EQ(negotiator.receive(Bytes{IAC}).data, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{IAC}).data, Bytes{255});
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO}).reply, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{39}).reply, (Bytes{IAC, WONT, 39}));
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE, IAC, SB, TERMINAL_TYPE}).reply, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{SEND, IAC}).reply, Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{SE}).reply,
            concat(concat(Bytes{IAC, SB, TERMINAL_TYPE, IS}, bytesOf("XTERM-256COLOR")), Bytes{IAC, SE}));
}

TEST(TelnetNegotiator, TerminalTypeOnlyOnceEnabled) {
  auto negotiator = opened();
  const Bytes ask{IAC, SB, TERMINAL_TYPE, SEND, IAC, SE};
  EXPECT_EQ(negotiator.receive(ask).reply, Bytes{});
  negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE});
  EXPECT_EQ(negotiator.receive(ask).reply,
            concat(concat(Bytes{IAC, SB, TERMINAL_TYPE, IS}, bytesOf("XTERM-256COLOR")), Bytes{IAC, SE}));
}

TEST(TelnetNegotiator, LongTerminalTypeIsCut) {
  const std::string letters(50, 'q');
  TelnetNegotiator negotiator(letters, 80, 24);
  negotiator.start();
  const auto reply =
      negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE, IAC, SB, TERMINAL_TYPE, SEND, IAC, SE}).reply;
  EXPECT_EQ(reply, concat(concat(Bytes{IAC, SB, TERMINAL_TYPE, IS}, Bytes(40, 'Q')), Bytes{IAC, SE}));
}

TEST(TelnetNegotiator, TerminalTypeUpperCasedAsText) {
  // Upper-cased as text first ("ß" becomes "SS"), then cut at 40 bytes.
  TelnetNegotiator negotiator(std::string(36, 'a') + "\xC3\x9F\xC3\xA9", 80, 24);
  negotiator.start();
  const auto reply =
      negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE, IAC, SB, TERMINAL_TYPE, SEND, IAC, SE}).reply;
  EXPECT_EQ(reply,
            concat(concat(Bytes{IAC, SB, TERMINAL_TYPE, IS}, bytesOf(std::string(36, 'A') + "SS\xC3\x89")),
                   Bytes{IAC, SE}));
}

TEST(TelnetNegotiator, SubnegotiationLimitAndMalformedEnd) {
  auto negotiator = opened();
  negotiator.receive(Bytes{IAC, DO, TERMINAL_TYPE});
  Bytes oversized{IAC, SB, TERMINAL_TYPE, SEND};
  oversized.insert(oversized.end(), 2000, 'x');
  oversized.insert(oversized.end(), {IAC, SE});
  // Cut at 1,024 bytes, the request keeps its first two.
  EXPECT_FALSE(negotiator.receive(oversized).reply.empty());
  const auto malformed = negotiator.receive(Bytes{IAC, SB, TERMINAL_TYPE, SEND, IAC, 65, 66});
  EXPECT_EQ(malformed.reply, Bytes{});
  EXPECT_EQ(malformed.data, Bytes{66});
}

TEST(TelnetNegotiator, WindowSizeReports) {
  struct Case {
    std::int64_t columns;
    std::int64_t rows;
    Bytes report;
  };
  const Case cases[] = {
      {80, 24, windowSize80x24},
      {255, 24, {IAC, SB, NAWS, 0, 255, 255, 0, 24, IAC, SE}},
      {0, 100000, {IAC, SB, NAWS, 0, 1, 255, 255, 255, 255, IAC, SE}},
  };
  for (const auto& c : cases) {
    auto negotiator = opened(c.columns, c.rows);
    EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, NAWS}).reply, c.report) << c.columns << "x" << c.rows;
  }
}

TEST(TelnetNegotiator, ResizeBeforeAndAfterNAWS) {
  auto negotiator = opened();
  EXPECT_EQ(negotiator.resize(80, 24), Bytes{});
  EXPECT_EQ(negotiator.resize(100, 30), Bytes{});
  EXPECT_EQ(negotiator.receive(Bytes{IAC, DO, NAWS}).reply, (Bytes{IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));
  EXPECT_EQ(negotiator.resize(100, 30), Bytes{});
  EXPECT_EQ(negotiator.resize(120, 40), (Bytes{IAC, SB, NAWS, 0, 120, 0, 40, IAC, SE}));
}

TEST(TelnetNegotiator, Encoding) {
  struct Case {
    Bytes typed;
    Bytes wire;
  };
  const Case cases[] = {
      {{97, 13}, {97, 13, 0}},
      {{13, 10}, {13, 10}},
      {{255}, {255, 255}},
      {{13, 13, 65}, {13, 0, 13, 0, 65}},
      {{}, {}},
  };
  const auto negotiator = opened();
  for (const auto& c : cases)
    EXPECT_EQ(negotiator.encode(c.typed), c.wire) << ::testing::PrintToString(c.typed);

  auto binary = opened();
  binary.receive(Bytes{IAC, DO, BINARY});
  EXPECT_EQ(binary.encode(Bytes{97, 13}), (Bytes{97, 13}));
  EXPECT_EQ(binary.encode(Bytes{255}), (Bytes{255, 255}));
}

}  // namespace
}  // namespace cvl
