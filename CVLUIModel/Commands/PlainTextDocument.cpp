/*
 * Turns file bytes into UTF-8 text and writes the text back by whole-file replacement; a failed
 * read ends as empty text, a failed write as an exception.
 */
#include "CVLUIModel/Commands/PlainTextDocument.h"

#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Text/UIText.h"

#include <cerrno>
#include <system_error>

using namespace cvl::Text;

namespace cvl {

const std::vector<std::string>& PlainTextDocument::readableContentTypes() {
  static const std::vector<std::string> types = {"text/plain"};
  return types;
}

PlainTextDocument PlainTextDocument::read(const std::optional<Bytes>& contents) {
  if (!contents) return {};
  return {decodeUTF8(ByteView(*contents))};
}

PlainTextDocument PlainTextDocument::readFile(const std::filesystem::path& path, std::int64_t maxBytes) {
  try {
    return read(readRegularFile(path, maxBytes));
  } catch (const std::exception&) {
    // An exception from the read becomes an empty document, so a caller cannot tell a file that
    // could not be read from an empty one.
    return {};
  }
}

void PlainTextDocument::writeFile(const std::filesystem::path& path) const {
  if (!writeFileAtomically(path, text)) {
    throw std::system_error(errno, std::generic_category(),
                            uiText("The file \"%1\" could not be written", {path.string()}));
  }
}

}  // namespace cvl
