#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvl {

// The names files get when a paste or drop uploads them: safe to create, free of collisions
// and typed into a shell without surprises.
namespace RemoteUploadName {

inline constexpr std::size_t maxNameLength = 80;

// Letters, numbers, ".", "-" and "_" stay, everything else becomes "_"; leading "." and "-"
// go; at most `maxLength` characters; "file" when nothing is left.
std::string sanitized(std::string_view name, std::size_t maxLength);
// <directory without one trailing "/">/corvel-<tag>-<sanitized name>
std::string path(std::string_view directory, std::string_view name, std::string_view tag);
// The path as typed: unchanged when every character is safe for a shell, else single-quoted.
std::string quotedIfNeeded(std::string_view path);

}  // namespace RemoteUploadName

}  // namespace cvl
