#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why a local shell could not be started.
class LocalShellError : public Error {
 public:
  enum class Case { notExecutable, spawnFailed };

  static LocalShellError notExecutable(std::string path);
  static LocalShellError spawnFailed(int code);

  Case errorCase() const { return case_; }
  // The shell path of notExecutable; empty for spawnFailed.
  const std::string& path() const { return path_; }
  // The errno of spawnFailed; 0 for notExecutable.
  int code() const { return code_; }

  bool operator==(const LocalShellError& other) const {
    return case_ == other.case_ && path_ == other.path_ && code_ == other.code_;
  }

 private:
  LocalShellError(Case errorCase, std::string path, int code);

  Case case_;
  std::string path_;
  int code_;
};

}  // namespace cvl
