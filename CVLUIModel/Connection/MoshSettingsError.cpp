/*
 * Cleans and checks the Mosh settings of a host before they are kept, with an error that names the
 * field at fault.
 */
#include "CVLUIModel/Connection/MoshSettingsError.h"

#include "CVLSSH/Mosh/MoshBootstrap.h"

namespace cvl {

MoshSettingsError::MoshSettingsError(Case value)
    : Error(value == Case::invalidServerPath ? "MoshSettingsError.invalidServerPath"
                                             : "MoshSettingsError.invalidPortRange"),
      case_(value) {}

std::optional<MoshSettings> normalizedMoshSettings(const MoshSettings& settings) {
  const std::string path = MoshBootstrap::trimmedNarrowly(settings.serverPath.value_or(""));
  const std::string range = MoshBootstrap::trimmedNarrowly(settings.portRange.value_or(""));
  // Blank fields skip the checks, because blank means not set: a path of two spaces with a valid
  // range gives a result holding only portRange.
  if (!path.empty() && !MoshBootstrap::isValidServerPath(path)) throw MoshSettingsError::invalidServerPath();
  if (!range.empty() && !MoshBootstrap::parsePortRange(range)) throw MoshSettingsError::invalidPortRange();
  if (path.empty() && range.empty()) return std::nullopt;
  MoshSettings result;
  if (!path.empty()) result.serverPath = path;
  if (!range.empty()) result.portRange = range;
  return result;
}

}  // namespace cvl
