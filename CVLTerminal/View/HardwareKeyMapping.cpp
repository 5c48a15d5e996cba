/*
 * Turns Command with a period, and the backtick key where the caller allows it, into an Escape
 * byte, matching modifiers exactly so that an added Shift leaves the key alone.
 */
#include "CVLTerminal/View/HardwareKeyMapping.h"

namespace cvl {

std::optional<Bytes> HardwareKeyMapping::bytes(std::string_view characters, Modifiers modifiers,
                                               bool backtickSendsEscape) {
  if (characters == "." && modifiers == Modifiers::command()) return Bytes{0x1B};
  if (backtickSendsEscape && characters == "`") {
    if (modifiers.isEmpty()) return Bytes{0x1B};
    if (modifiers == Modifiers::option()) return Bytes{'`'};
  }
  return std::nullopt;
}

}  // namespace cvl
