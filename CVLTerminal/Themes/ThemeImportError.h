#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why a theme file could not be imported. `what()` is the user's sentence in English.
class ThemeImportError : public Error {
 public:
  enum class Case {
    tooLarge,
    unsupportedVersion,
    missingColor,
    invalidColor,
    empty,
    unknownFormat,
    notAPropertyList,
    notAProfile,
    invalidJSON,
    invalidTheme
  };

  static ThemeImportError tooLarge(std::uint64_t size, std::uint64_t limit);
  static ThemeImportError unsupportedVersion(std::int64_t version);
  static ThemeImportError missingColor(const std::string& key);
  static ThemeImportError invalidColor(const std::string& key);
  static ThemeImportError empty();
  static ThemeImportError unknownFormat();
  static ThemeImportError notAPropertyList();
  static ThemeImportError notAProfile();
  static ThemeImportError invalidJSON();
  static ThemeImportError invalidTheme();

  Case kind() const { return case_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t limit() const { return limit_; }
  std::int64_t version() const { return version_; }
  const std::string& key() const { return key_; }

  // Cases with a payload compare their payloads.
  bool operator==(const ThemeImportError& other) const {
    return case_ == other.case_ && size_ == other.size_ && limit_ == other.limit_ &&
           version_ == other.version_ && key_ == other.key_;
  }

  // A byte count as file sizes are shown: decimal units, "524 KB".
  static std::string fileStyleByteCount(std::uint64_t bytes);

 private:
  ThemeImportError(Case kind, std::string sentence) : Error(std::move(sentence)), case_(kind) {}
  Case case_;
  std::uint64_t size_ = 0;
  std::uint64_t limit_ = 0;
  std::int64_t version_ = 0;
  std::string key_;
};

}  // namespace cvl
