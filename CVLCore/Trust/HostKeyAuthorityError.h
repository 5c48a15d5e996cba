#pragma once

#include <string_view>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why a pasted authority or revoked-key line was refused. `what()` is the user's sentence
// in English.
class HostKeyAuthorityError : public Error {
 public:
  enum class Case {
    invalidLine,
    invalidPatterns,
    unknownMarker,
    certificateNotAllowed,
    markerMismatch,
    hashedPatterns,
    tabSeparated
  };

  static HostKeyAuthorityError invalidLine() { return HostKeyAuthorityError(Case::invalidLine); }
  static HostKeyAuthorityError invalidPatterns() { return HostKeyAuthorityError(Case::invalidPatterns); }
  static HostKeyAuthorityError unknownMarker() { return HostKeyAuthorityError(Case::unknownMarker); }
  static HostKeyAuthorityError certificateNotAllowed() {
    return HostKeyAuthorityError(Case::certificateNotAllowed);
  }
  // A marker line for the other list: a pasted "@cert-authority" line must never turn an
  // intended revocation into trust, nor the reverse.
  static HostKeyAuthorityError markerMismatch() { return HostKeyAuthorityError(Case::markerMismatch); }
  // A hashed known_hosts name ("|1|…") is no pattern: the entry would never apply to a host.
  static HostKeyAuthorityError hashedPatterns() { return HostKeyAuthorityError(Case::hashedPatterns); }
  // A marker line whose fields are separated by tabs, which the line grammar keeps inside a field.
  static HostKeyAuthorityError tabSeparated() { return HostKeyAuthorityError(Case::tabSeparated); }

  Case errorCase() const { return case_; }
  static std::string_view sentence(Case errorCase);

  bool operator==(const HostKeyAuthorityError& other) const { return case_ == other.case_; }

 private:
  explicit HostKeyAuthorityError(Case errorCase)
      : Error(std::string(sentence(errorCase))), case_(errorCase) {}
  Case case_;
};

}  // namespace cvl
