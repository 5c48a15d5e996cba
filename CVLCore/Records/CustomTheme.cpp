/*
 * Converts between a theme's id and its text reference, checking the prefix before the rest is
 * read as a UUID.
 */
#include "CVLCore/Records/CustomTheme.h"

namespace cvl {

std::string CustomTheme::referenceForID(const UUID& id) {
  return std::string(referencePrefix) + id.uuidString();
}

std::optional<UUID> CustomTheme::idFromReference(const std::optional<std::string>& reference) {
  if (!reference || !reference->starts_with(referencePrefix)) return std::nullopt;
  return UUID::fromString(std::string_view(*reference).substr(referencePrefix.size()));
}

}  // namespace cvl
