/*
 * Checks the settings of a serial line and writes them into a termios record. Validation runs
 * first and the changes go into a copy, so a throw leaves the caller's record untouched. A rate
 * missing from the table gets a placeholder speed, which the caller has to replace on the device
 * after setting the attributes.
 */
#include "CVLSSH/Serial/SerialLineConfig.h"

#include <string>

namespace cvl {

namespace {

const char* problemName(SerialLineConfig::Problem::Case value) {
  switch (value) {
    case SerialLineConfig::Problem::Case::baudRate:
      return "baudRate";
    case SerialLineConfig::Problem::Case::dataBits:
      return "dataBits";
    case SerialLineConfig::Problem::Case::stopBits:
      return "stopBits";
  }
  return "";
}

// Relies on validate() having run, because whatever is not 5, 6 or 7 becomes CS8.
tcflag_t characterSize(std::int64_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

SerialLineConfig::Problem::Problem(Case problemCase, std::int64_t value)
    : Error(std::string("serial line setting ") + problemName(problemCase) + " " + std::to_string(value)),
      case_(problemCase),
      value_(value) {}

const std::map<std::int64_t, speed_t>& SerialLineConfig::standardBaudRates() {
  static const std::map<std::int64_t, speed_t> rates{
      {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
      {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
      {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  return rates;
}

bool SerialLineConfig::hasStandardBaudRate() const { return standardBaudRates().contains(baudRate); }

void SerialLineConfig::validate() const {
  // The checks stop at the first failure: rate 0 with 9 data bits reports only the rate.
  if (baudRate < minimumBaudRate || baudRate > maximumBaudRate) throw Problem::baudRate(baudRate);
  if (dataBits < 5 || dataBits > 8) throw Problem::dataBits(dataBits);
  if (stopBits != 1 && stopBits != 2) throw Problem::stopBits(stopBits);
}

void SerialLineConfig::apply(termios& attributes) const {
  validate();
  termios line = attributes;
  ::cfmakeraw(&line);

  // Raw mode leaves the size at CS8, whose bits cover those of CS7, so without clearing CSIZE
  // first a 7-bit line would stay at 8. CLOCAL ignores the modem control lines, and CREAD turns
  // the receiver on.
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CREAD | CLOCAL);
  line.c_cflag |= CLOCAL | CREAD | characterSize(dataBits);

  line.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
  line.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP);
  if (parity == Parity::even) {
    line.c_cflag |= PARENB;
    line.c_iflag |= INPCK;
  } else if (parity == Parity::odd) {
    line.c_cflag |= PARENB | PARODD;
    line.c_iflag |= INPCK;
  }

  line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
  if (stopBits == 2) line.c_cflag |= CSTOPB;

  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (flowControl == FlowControl::rtsCts) {
    line.c_cflag |= CRTSCTS;
  } else if (flowControl == FlowControl::xonXoff) {
    // IXANY stays off, so only the start character resumes paused output.
    line.c_iflag |= IXON | IXOFF;
  }

  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;

  const auto standard = standardBaudRates().find(baudRate);
  // For example, 115200 finds B115200, while 250000 is not in the table and gets B9600 until
  // SerialExactSpeed::set puts the real rate on the device.
  const speed_t speed = standard != standardBaudRates().end() ? standard->second : B9600;
  ::cfsetispeed(&line, speed);
  ::cfsetospeed(&line, speed);
  attributes = line;
}

}  // namespace cvl
