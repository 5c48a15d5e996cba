/*
 * Checks which serial line settings are accepted and how they are written into a termios record.
 * Rejections are compared as values that problemOf catches, while most flag tests go through
 * applied, which starts from a record with unwanted bits already set. The records live in memory,
 * so no serial device is needed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "CVLSSH/Serial/SerialLineConfig.h"

namespace cvl {
namespace {

using Parity = SerialLineConfig::Parity;
using FlowControl = SerialLineConfig::FlowControl;
using Problem = SerialLineConfig::Problem;

// Turns the exception into a value so that a table can compare it. Only Problem is caught; any
// other exception escapes and fails the test.
std::optional<Problem> problemOf(const SerialLineConfig& config) {
  try {
    config.validate();
  } catch (const Problem& problem) {
    return problem;
  }
  return std::nullopt;
}

TEST(SerialLineConfig, Validation) {
  struct Case {
    SerialLineConfig config;
    std::optional<Problem> problem;
  };
  // Fields are baud rate, data bits, parity, stop bits and flow control. The rates 50 and 4000000
  // are the accepted ends, 49 and 4000001 the first rejected ones. The case with 9 data bits and 3
  // stop bits has two errors and expects the data bits one, which fixes the order of the checks.
  const Case cases[] = {
      {{49, 8, Parity::none, 1, FlowControl::none}, Problem::baudRate(49)},
      {{4000001, 8, Parity::none, 1, FlowControl::none}, Problem::baudRate(4000001)},
      {{50, 8, Parity::none, 1, FlowControl::none}, std::nullopt},
      {{4000000, 5, Parity::none, 2, FlowControl::none}, std::nullopt},
      {{9600, 9, Parity::none, 3, FlowControl::none}, Problem::dataBits(9)},
      {{9600, 4, Parity::none, 1, FlowControl::none}, Problem::dataBits(4)},
      {{9600, 8, Parity::none, 3, FlowControl::none}, Problem::stopBits(3)},
      {{9600, 8, Parity::none, 0, FlowControl::none}, Problem::stopBits(0)},
      {{460800, 8, Parity::none, 1, FlowControl::none}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(problemOf(c.config), c.problem) << c.config.baudRate;
}

TEST(SerialLineConfig, ParityAndFlowControlTexts) {
  EXPECT_EQ(fromRawValue<Parity>("even"), Parity::even);
  // Matching is case-sensitive, and an unknown text gives nullopt instead of a default.
  EXPECT_EQ(fromRawValue<Parity>("Even"), std::nullopt);
  EXPECT_EQ(fromRawValue<FlowControl>("rtsCts"), FlowControl::rtsCts);
  EXPECT_EQ(rawValue(FlowControl::xonXoff), "xonXoff");
}

// Starts with parity, flow control, echo and line editing switched on, so a bit that apply fails
// to clear shows up in the result.
termios applied(const SerialLineConfig& config) {
  termios attributes{};
  attributes.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS;
  attributes.c_iflag = IXON | IXOFF | IXANY | ISTRIP | INPCK;
  attributes.c_lflag = ICANON | ECHO | ISIG;
  config.apply(attributes);
  return attributes;
}

TEST(SerialLineConfig, EightNoneOne) {
  const auto line = applied({115200, 8, Parity::none, 1, FlowControl::none});
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // CSIZE masks a field of several bits, so the whole field is compared with the expected size.
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  // One byte is enough to complete a blocking read, and there is no timeout. The record started
  // zeroed, so the 1 must come from apply.
  EXPECT_EQ(line.c_cc[VMIN], 1);
  EXPECT_EQ(line.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
}

TEST(SerialLineConfig, SevenEvenTwo) {
  const auto line = applied({9600, 7, Parity::even, 2, FlowControl::none});
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  // Even parity is PARENB without PARODD, which was set at the start and has to be cleared; CSTOPB
  // selects two stop bits.
  EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CSTOPB), static_cast<tcflag_t>(PARENB | CSTOPB));
  EXPECT_EQ(line.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
}

TEST(SerialLineConfig, OddWithSoftwareFlowControl) {
  const auto line = applied({9600, 5, Parity::odd, 1, FlowControl::xonXoff});
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS5));
  EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CRTSCTS), static_cast<tcflag_t>(PARENB | PARODD));
  // IXANY is in the mask but not in the expected value: any received character must not restart
  // paused output.
  EXPECT_EQ(line.c_iflag & (INPCK | IXON | IXOFF | IXANY), static_cast<tcflag_t>(INPCK | IXON | IXOFF));
}

TEST(SerialLineConfig, HardwareFlowControl) {
  const auto line = applied({9600, 6, Parity::none, 1, FlowControl::rtsCts});
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS6));
  EXPECT_EQ(line.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  // Choosing hardware flow control must also clear the software flow control bits set at the
  // start.
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
}

TEST(SerialLineConfig, NonStandardRateWritesTheDefaultSpeed) {
  const SerialLineConfig config{460800, 8, Parity::none, 1, FlowControl::none};
  EXPECT_FALSE(config.hasStandardBaudRate());
  const auto line = applied(config);
  // The rate is valid but not in the standard list, so the record holds 9600 and does not carry
  // the requested 460800; hasStandardBaudRate() lets a caller tell.
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
  EXPECT_EQ(SerialLineConfig::standardBaudRates().size(), 18u);
}

TEST(SerialLineConfig, InvalidLeavesTheRecordUntouched) {
  termios attributes{};
  // These values differ from what an 8-bit line without parity would get, so even a partial write
  // before the rate 49 is rejected would show.
  attributes.c_cflag = CS7 | PARENB;
  attributes.c_lflag = ICANON;
  EXPECT_THROW(SerialLineConfig({49, 8, Parity::none, 1, FlowControl::none}).apply(attributes), Problem);
  EXPECT_EQ(attributes.c_cflag, static_cast<tcflag_t>(CS7 | PARENB));
  EXPECT_EQ(attributes.c_lflag, static_cast<tcflag_t>(ICANON));
}

}  // namespace
}  // namespace cvl
