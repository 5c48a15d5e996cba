#pragma once

#include <optional>

#include "CVLBase/Core/Error.h"
#include "CVLCore/Records/MoshSettings.h"

namespace cvl {

// Why a host's Mosh settings cannot be saved.
class MoshSettingsError : public Error {
 public:
  enum class Case { invalidServerPath, invalidPortRange };

  static MoshSettingsError invalidServerPath() { return MoshSettingsError(Case::invalidServerPath); }
  static MoshSettingsError invalidPortRange() { return MoshSettingsError(Case::invalidPortRange); }

  Case errorCase() const { return case_; }
  bool operator==(const MoshSettingsError& other) const { return case_ == other.case_; }

 private:
  explicit MoshSettingsError(Case value);

  Case case_;
};

// The settings trimmed of spaces and tabs and checked by the server-start rules; absent when
// both fields end up empty. Throws MoshSettingsError (the server path is checked first).
std::optional<MoshSettings> normalizedMoshSettings(const MoshSettings& settings);

}  // namespace cvl
