#include <cstddef>
#include <cstdint>

#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeImporter.h"

// Goes through content detection, so every reader is reached from one input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    cvl::ThemeImporter::importTheme({data, size}, "fuzz");
  } catch (const cvl::ThemeImportError&) {
  }
  try {
    cvl::ThemeImporter::importITermColors({data, size}, "fuzz");
  } catch (const cvl::ThemeImportError&) {
  }
  return 0;
}
