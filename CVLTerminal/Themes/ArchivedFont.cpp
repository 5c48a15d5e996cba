/*
 * Reads an archived font's two fields; a size that cannot be read becomes 0.
 */
#include "CVLTerminal/Themes/ArchivedFont.h"

namespace cvl {

ArchivedFont ArchivedFont::decode(const KeyedArchive& archive, const KeyedArchive::Object& object) {
  return {archive.string(object, "NSName"), archive.real(object, "NSSize").value_or(0)};
}

}  // namespace cvl
