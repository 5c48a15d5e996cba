#pragma once

#include <string_view>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/HostKeyAuthority.h"

namespace cvl {

// Stores the pasted line as a trusted CA or revoked key: the line without surrounding white
// space and line breaks, the patterns without surrounding spaces and tabs (none when nothing is
// left). A line with its own marker brings its own patterns. Throws HostKeyAuthorityError for a
// refused line, or the database's error.
void addAuthorityLine(const AppDatabase& database, std::string_view keyLine, HostKeyAuthority::Marker marker,
                      std::string_view patterns, Date now);

}  // namespace cvl
