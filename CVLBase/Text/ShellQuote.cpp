/*
 * Wraps text in apostrophes, closing and reopening them around each escaped one: it's becomes
 * 'it'\''s'.
 */
#include "CVLBase/Text/ShellQuote.h"

namespace cvl::ShellQuote {

std::string quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace cvl::ShellQuote
