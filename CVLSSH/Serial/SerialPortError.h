#pragma once

#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLSSH/Serial/SerialLineConfig.h"

namespace cvl {

// Why a serial device could not be opened, or why an open line ended.
class SerialPortError : public Error {
 public:
  enum class Case { openFailed, configureFailed, invalidSettings, notADevicePath, deviceGone };

  static SerialPortError openFailed(std::string path, int code);
  static SerialPortError configureFailed(std::string path, int code);
  static SerialPortError invalidSettings(SerialLineConfig::Problem problem);
  static SerialPortError notADevicePath(std::string path);
  // The open line ended by itself: the device was unplugged or its far side went.
  static SerialPortError deviceGone(std::string path);

  Case errorCase() const { return case_; }
  // The device path of every case but invalidSettings.
  const std::string& path() const { return path_; }
  // The errno of openFailed and configureFailed, else 0.
  int code() const { return code_; }
  // The problem of invalidSettings.
  const SerialLineConfig::Problem& problem() const { return problem_; }

  bool operator==(const SerialPortError& other) const;

 private:
  SerialPortError(Case errorCase, std::string path, int code, SerialLineConfig::Problem problem);

  Case case_;
  std::string path_;
  int code_;
  SerialLineConfig::Problem problem_;
};

}  // namespace cvl
