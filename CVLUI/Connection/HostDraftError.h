#pragma once

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why a host's address or kind settings cannot be stored or used.
class HostDraftError : public Error {
 public:
  enum class Case {
    missingAddress,
    invalidAddress,
    invalidSerialDevice,
    invalidShellPath,
    invalidSerialSettings
  };

  static HostDraftError missingAddress() { return HostDraftError(Case::missingAddress); }
  static HostDraftError invalidAddress() { return HostDraftError(Case::invalidAddress); }
  static HostDraftError invalidSerialDevice() { return HostDraftError(Case::invalidSerialDevice); }
  static HostDraftError invalidShellPath() { return HostDraftError(Case::invalidShellPath); }
  static HostDraftError invalidSerialSettings() { return HostDraftError(Case::invalidSerialSettings); }

  Case errorCase() const { return case_; }
  bool operator==(const HostDraftError& other) const { return case_ == other.case_; }

  static const char* caseName(Case value);

 private:
  explicit HostDraftError(Case value) : Error(caseName(value)), case_(value) {}

  Case case_;
};

}  // namespace cvl
