/*
 * Builds the serial port errors through one named function per case, each filling the slots its
 * case does not use with fixed neutral values. The message is composed once, at construction, from
 * the case and its details. Equality relies on those fixed values and compares only what the case
 * carries.
 */
#include "CVLSSH/Serial/SerialPortError.h"

#include <utility>

#include "CVLSSH/Connection/Sockets.h"

namespace cvl {

namespace {

std::string describe(SerialPortError::Case errorCase, const std::string& path, int code,
                     const SerialLineConfig::Problem& problem) {
  switch (errorCase) {
    case SerialPortError::Case::openFailed:
      return "cannot open " + path + ": " + Sockets::systemErrorText(code);
    case SerialPortError::Case::configureFailed:
      return "cannot configure " + path + ": " + Sockets::systemErrorText(code);
    case SerialPortError::Case::invalidSettings:
      return problem.description();
    case SerialPortError::Case::notADevicePath:
      return "not a device path: " + path;
    case SerialPortError::Case::deviceGone:
      return "device gone: " + path;
  }
  return {};
}

// The problem slot of the cases that have none.
const SerialLineConfig::Problem& noProblem() {
  static const auto problem = SerialLineConfig::Problem::baudRate(0);
  return problem;
}

}  // namespace

// The base class is initialised before the members, so describe() still reads the full path and
// problem before they are moved from below.
SerialPortError::SerialPortError(Case errorCase, std::string path, int code,
                                 SerialLineConfig::Problem problem)
    : Error(describe(errorCase, path, code, problem)),
      case_(errorCase),
      path_(std::move(path)),
      code_(code),
      problem_(std::move(problem)) {}

SerialPortError SerialPortError::openFailed(std::string path, int code) {
  return {Case::openFailed, std::move(path), code, noProblem()};
}

SerialPortError SerialPortError::configureFailed(std::string path, int code) {
  return {Case::configureFailed, std::move(path), code, noProblem()};
}

SerialPortError SerialPortError::invalidSettings(SerialLineConfig::Problem problem) {
  return {Case::invalidSettings, {}, 0, std::move(problem)};
}

SerialPortError SerialPortError::notADevicePath(std::string path) {
  return {Case::notADevicePath, std::move(path), 0, noProblem()};
}

SerialPortError SerialPortError::deviceGone(std::string path) {
  return {Case::deviceGone, std::move(path), 0, noProblem()};
}

bool SerialPortError::operator==(const SerialPortError& other) const {
  if (case_ != other.case_) return false;
  // The path is empty and the code 0 in this case, so the problem alone decides.
  if (case_ == Case::invalidSettings) return problem_ == other.problem_;
  return path_ == other.path_ && code_ == other.code_;
}

}  // namespace cvl
