/*
 * Feeds the same bytes to the theme import and the archived colour decoder.
 */
#include <cstddef>
#include <cstdint>

#include "CVLTerminal/Themes/TerminalAppProfile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    cvl::TerminalAppProfile::makeTheme({data, size}, "Fuzz");
  } catch (const cvl::ThemeImportError&) {
  }
  // Outside the try, so any exception here ends the run.
  cvl::TerminalAppProfile::decodeArchivedColor({data, size});
  return 0;
}
