/*
 * Names the theme file types, reads a picked file within the size limit and writes theme bytes
 * out. An import is checked by path first and again by readRegularFile, whose refusals become the
 * same ThemeImportError cases.
 */
#include "CVLUIModel/Themes/ThemeDocument.h"

#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/System/RegularFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string ThemeDocument::themeContentType() { return AppIdentifier::bundleIdentifier() + ".theme"; }

QStringList ThemeDocument::importContentTypes() {
  return {uiQText("CorvelSSH themes (*.corvel-theme)"), uiQText("Terminal profiles (*.terminal)"),
          uiQText("iTerm2 color presets (*.itermcolors)"), uiQText("Property lists (*.plist)"),
          uiQText("JSON files (*.json)")};
}

Bytes ThemeDocument::readImportFile(const std::filesystem::path& path) {
  // A missing file passes this test, and its size query fails quietly, so readRegularFile reports
  // it.
  const auto status = std::filesystem::status(path);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw ThemeImportError::notAProfile();
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // 524288 bytes still pass; 524289 are refused with the real size.
  if (!error && size > static_cast<std::uintmax_t>(importLimit)) throw ThemeImportError::tooLarge(size, importLimit);
  try {
    return readRegularFile(path, importLimit);
  } catch (const RegularFileError& failure) {
    if (failure.errorCase() == RegularFileError::Case::notRegularFile) throw ThemeImportError::notAProfile();
    // Reached when the size check above let the file through, for instance because it grew since.
    // Its size is not known here, so the smallest refused one, 524289, is reported.
    if (failure.errorCase() == RegularFileError::Case::tooLarge)
      throw ThemeImportError::tooLarge(importLimit + 1, importLimit);
    throw;
  }
}

bool ThemeDocument::write(const std::filesystem::path& path) const {
  return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace cvl
