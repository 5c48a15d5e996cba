#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Error.h"

namespace cvl::HostEnvironment {

inline constexpr std::size_t maxVariables = 64;
inline constexpr std::size_t maxNameCharacters = 128;
inline constexpr std::size_t maxValueBytes = 4096;

// Why a host's variables cannot be saved. `what()` is the user's sentence in English.
class Problem : public Error {
 public:
  enum class Case {
    invalidName,
    nameTooLong,
    duplicateName,
    valueTooLong,
    controlCharacterInValue,
    emptyName,
    tooMany
  };

  static Problem invalidName(std::string name);
  static Problem nameTooLong(std::string name);
  static Problem duplicateName(std::string name);
  static Problem valueTooLong(std::string name);
  static Problem controlCharacterInValue(std::string name);
  static Problem emptyName();
  static Problem tooMany();

  Case problemCase() const { return case_; }
  // The variable's name, unchanged; empty for emptyName and tooMany.
  const std::string& name() const { return name_; }

  bool operator==(const Problem& other) const { return case_ == other.case_ && name_ == other.name_; }

 private:
  Problem(Case problemCase, std::string name);
  Case case_;
  std::string name_;
};

using Variables = std::map<std::string, std::string>;

// Not empty, at most 128 characters, an ASCII letter or "_" first, then letters, digits and "_".
bool isValidName(std::string_view name);
std::optional<Problem> validateEntry(std::string_view name, std::string_view value);
// The entries in the editor's order as a dictionary; throws the first Problem.
Variables validate(const std::vector<std::pair<std::string, std::string>>& entries);
// " export A='1' B='2'" over the valid variables by name, at most 64; none when none is valid.
std::optional<std::string> exportCommand(const Variables& variables);

}  // namespace cvl::HostEnvironment
