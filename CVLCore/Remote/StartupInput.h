#pragma once

#include <optional>
#include <string>

#include "CVLCore/Remote/HostEnvironment.h"

namespace cvl::StartupInput {

// What is typed into a new session: the export line and a CR, then the start-up script as
// keystrokes; none when there is nothing to type.
std::optional<std::string> build(const HostEnvironment::Variables& variables,
                                 const std::optional<std::string>& startupScript);

}  // namespace cvl::StartupInput
