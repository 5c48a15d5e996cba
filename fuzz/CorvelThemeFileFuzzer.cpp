#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"

// Any input either decodes to a theme that survives a second round trip, or gives a ThemeImportError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto theme = cvl::CorvelThemeFile::decode({data, size});
    const auto again = cvl::CorvelThemeFile::decode(cvl::CorvelThemeFile::encode(theme));
    if (!(again == theme)) std::abort();
  } catch (const cvl::ThemeImportError&) {
  }
  return 0;
}
