#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cvl {

// The fixed-pitch families both font pickers offer, "SF Mono" always among them (it renders
// with the system's fixed-width font where it is not installed). Enumerated once per process.
const std::vector<std::string>& monospacedFontFamilies();

// The list made from installed families and a test of a family's regular face.
std::vector<std::string> monospacedFontFamilies(const std::vector<std::string>& installed,
                                                const std::function<bool(const std::string&)>& isFixedPitch);

// What a picker shows for a family: "SF Mono" names the font it really renders with, the
// system's fixed-width one; the choice itself stays the family name.
std::string monospacedFontLabel(const std::string& family);

}  // namespace cvl
