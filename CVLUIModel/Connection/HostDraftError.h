#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLCore/Remote/HostEnvironment.h"

namespace cvl {

// Why a host or group being edited, its address or kind settings cannot be stored or used.
class HostDraftError : public Error {
 public:
  enum class Case {
    environment,
    missingAddress,
    invalidAddress,
    invalidPort,
    missingName,
    groupCycle,
    missingProxyHost,
    invalidProxyHost,
    invalidProxyPort,
    jumpHostIsSelf,
    jumpHostCycle,
    invalidSerialDevice,
    invalidShellPath,
    invalidSerialSettings,
    refusedLocalVariable
  };

  static HostDraftError environment(HostEnvironment::Problem problem) {
    HostDraftError error(Case::environment);
    error.problem_ = std::move(problem);
    return error;
  }
  static HostDraftError missingAddress() { return HostDraftError(Case::missingAddress); }
  static HostDraftError invalidAddress() { return HostDraftError(Case::invalidAddress); }
  static HostDraftError invalidPort() { return HostDraftError(Case::invalidPort); }
  static HostDraftError missingName() { return HostDraftError(Case::missingName); }
  static HostDraftError groupCycle() { return HostDraftError(Case::groupCycle); }
  static HostDraftError missingProxyHost() { return HostDraftError(Case::missingProxyHost); }
  static HostDraftError invalidProxyHost() { return HostDraftError(Case::invalidProxyHost); }
  static HostDraftError invalidProxyPort() { return HostDraftError(Case::invalidProxyPort); }
  static HostDraftError jumpHostIsSelf() { return HostDraftError(Case::jumpHostIsSelf); }
  static HostDraftError jumpHostCycle() { return HostDraftError(Case::jumpHostCycle); }
  static HostDraftError invalidSerialDevice() { return HostDraftError(Case::invalidSerialDevice); }
  static HostDraftError invalidShellPath() { return HostDraftError(Case::invalidShellPath); }
  static HostDraftError invalidSerialSettings() { return HostDraftError(Case::invalidSerialSettings); }
  // A local host's variable that would let the shell run code unseen.
  static HostDraftError refusedLocalVariable(std::string name) {
    HostDraftError error(Case::refusedLocalVariable);
    error.name_ = std::move(name);
    return error;
  }

  Case errorCase() const { return case_; }
  // The environment problem of the `environment` case.
  const std::optional<HostEnvironment::Problem>& problem() const { return problem_; }
  // The variable of the `refusedLocalVariable` case.
  const std::string& name() const { return name_; }
  bool operator==(const HostDraftError& other) const {
    return case_ == other.case_ && problem_ == other.problem_ && name_ == other.name_;
  }

  static const char* caseName(Case value);

 private:
  explicit HostDraftError(Case value) : Error(caseName(value)), case_(value) {}

  Case case_;
  std::optional<HostEnvironment::Problem> problem_;
  std::string name_;
};

}  // namespace cvl
