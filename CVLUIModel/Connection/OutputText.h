#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The text of remote command output.
struct OutputText {
  // Bytes kept per host: the last ones.
  static constexpr std::size_t maxOutputBytes = 262144;

  // The last maxOutputBytes bytes as UTF-8, ill-formed sequences as U+FFFD.
  static std::string decode(ByteView bytes);
  // Printable characters, tabs and line feeds only: carriage returns, escape sequences
  // and other controls removed.
  static std::string displayText(std::string_view text);
};

}  // namespace cvl
