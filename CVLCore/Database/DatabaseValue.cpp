/*
 * Converts an owned value to a borrowed view or to SQL text, by asking for each kind in turn.
 */
#include "CVLCore/Database/DatabaseValue.h"

#include <fmt/format.h>

#include "CVLBase/Core/Encoding.h"

namespace cvl {

DatabaseValueView DatabaseValue::view() const {
  if (auto value = integer()) return DatabaseValueView(*value);
  if (auto value = real()) return DatabaseValueView(*value);
  // Borrows this object's characters, so the view ends when the value is changed or destroyed.
  if (auto value = text()) return DatabaseValueView(std::string_view(*value));
  if (auto value = blob()) return DatabaseValueView(ByteView(*value));
  return DatabaseValueView();
}

std::string DatabaseValue::sqlLiteral() const {
  if (isNull()) return "NULL";
  if (auto value = integer()) return std::to_string(*value);
  if (auto value = real()) return fmt::format("{}", *value);
  if (auto value = text()) {
    std::string quoted = "'";
    for (char c : *value) {
      quoted += c;
      // A quote inside the text is doubled: it's becomes 'it''s'.
      if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
  }
  return "X'" + hexEncode(*blob(), true) + "'";
}

}  // namespace cvl
