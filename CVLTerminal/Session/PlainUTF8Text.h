#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

inline constexpr std::size_t maximumPlainUTF8TextBytes = 0x100000;

// The bytes as text when they are not empty, at most 1 MiB, free of zero bytes and valid UTF-8.
std::optional<std::string> plainUTF8Text(ByteView bytes);

}  // namespace cvl
