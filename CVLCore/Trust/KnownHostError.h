/*
 * Defines a closed set of known-host failures as one exception type that stores just a case. The
 * constructor is private, so an error is built through one of the static factories, and failures
 * are told apart through errorCase() or ==.
 */
#pragma once

#include <string_view>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failures of presented host keys and of the known-host writes. It carries no text; the
// connection flow shows the case name.
class KnownHostError : public Error {
 public:
  enum class Case {
    invalidHost,
    invalidPort,
    invalidAlgorithm,
    invalidKey,
    mismatchRequiresExplicitReplacement,
    staleReplacement
  };

  static KnownHostError invalidHost() { return KnownHostError(Case::invalidHost); }
  static KnownHostError invalidPort() { return KnownHostError(Case::invalidPort); }
  static KnownHostError invalidAlgorithm() { return KnownHostError(Case::invalidAlgorithm); }
  static KnownHostError invalidKey() { return KnownHostError(Case::invalidKey); }
  static KnownHostError mismatchRequiresExplicitReplacement() {
    return KnownHostError(Case::mismatchRequiresExplicitReplacement);
  }
  static KnownHostError staleReplacement() { return KnownHostError(Case::staleReplacement); }

  Case errorCase() const { return case_; }
  static std::string_view caseName(Case errorCase);

  bool operator==(const KnownHostError& other) const { return case_ == other.case_; }

 private:
  // caseName can run before case_ is set, because it is static and reads just its argument. The
  // base class is initialised first.
  explicit KnownHostError(Case errorCase) : Error(std::string(caseName(errorCase))), case_(errorCase) {}
  Case case_;
};

}  // namespace cvl
