#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// Whether a password may protect a vault file, and the bytes key derivation hashes.
// Lengths count user-perceived characters.
class PasswordPolicy {
 public:
  PasswordPolicy() = delete;

  static constexpr std::size_t minimumLength = 12;
  static constexpr std::size_t maximumLength = 1024;
  static constexpr std::size_t minimumDistinctCharacters = 5;

  class Violation : public cvl::Error {
   public:
    enum class Case {
      tooShort,
      tooLong,
      tooFewDistinctCharacters,
      repeatedPattern,
      sequence,
      commonPassword
    };

    static Violation tooShort(int minimum) { return Violation(Case::tooShort, minimum); }
    static Violation tooLong(int maximum) { return Violation(Case::tooLong, maximum); }
    static Violation tooFewDistinctCharacters(int minimum) {
      return Violation(Case::tooFewDistinctCharacters, minimum);
    }
    static Violation repeatedPattern() { return Violation(Case::repeatedPattern, 0); }
    static Violation sequence() { return Violation(Case::sequence, 0); }
    static Violation commonPassword() { return Violation(Case::commonPassword, 0); }

    Case violationCase() const { return case_; }
    // The minimum or maximum of the length cases; 0 for the others.
    int limit() const { return limit_; }
    bool operator==(const Violation& other) const { return case_ == other.case_ && limit_ == other.limit_; }

   private:
    Violation(Case violationCase, int limit);
    Case case_;
    int limit_;
  };

  static const std::set<std::string>& commonWords();
  static const std::map<std::string, std::string>& substitutions();
  static const std::vector<std::string>& keyboardRows();

  // Throws the first Violation found.
  static void validate(std::string_view password);
  static bool isAcceptable(std::string_view password);
  // UTF-8 of the canonical composition (NFC); applies no policy.
  static SecretBytes passwordBytes(std::string_view password);

  // The steps of validate, on lowercased characters.
  static bool isRepeatedPattern(const std::vector<std::string>& characters);
  static bool isSequence(const std::vector<std::string>& characters);
  static bool isNumericRun(const std::vector<std::string>& characters);
  static bool isCommonPassword(const std::vector<std::string>& characters);
};

}  // namespace cvl
