#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why the JSON form of a theme could not be read: a member is missing, has the wrong JSON type,
// or holds a value the theme rejects. `member` names where ("ansi", "name", "ansi[3]" …).
class ThemeDecodingError : public Error {
 public:
  enum class Case { keyNotFound, typeMismatch, dataCorrupted };

  static ThemeDecodingError keyNotFound(const std::string& member);
  static ThemeDecodingError typeMismatch(const std::string& member, const std::string& expected);
  static ThemeDecodingError dataCorrupted(const std::string& member, const std::string& message);

  Case kind() const { return case_; }
  const std::string& member() const { return member_; }
  // The data-corrupted message ("Expected 16 ANSI colors, got 17"), empty for the other cases.
  const std::string& message() const { return message_; }

 private:
  ThemeDecodingError(Case kind, std::string member, std::string message, std::string description);
  Case case_;
  std::string member_;
  std::string message_;
};

}  // namespace cvl
