#include "CVLTerminal/LocalShell/LocalShellError.h"

#include <utility>

#include "CVLBase/System/SystemErrorText.h"

namespace cvl {

namespace {

std::string describe(LocalShellError::Case errorCase, const std::string& path, int code) {
  if (errorCase == LocalShellError::Case::notExecutable) return "shell not executable: " + path;
  return "cannot start the local shell: " + systemErrorText(code);
}

}  // namespace

LocalShellError::LocalShellError(Case errorCase, std::string path, int code)
    : Error(describe(errorCase, path, code)), case_(errorCase), path_(std::move(path)), code_(code) {}

LocalShellError LocalShellError::notExecutable(std::string path) {
  return {Case::notExecutable, std::move(path), 0};
}

LocalShellError LocalShellError::spawnFailed(int code) { return {Case::spawnFailed, {}, code}; }

}  // namespace cvl
