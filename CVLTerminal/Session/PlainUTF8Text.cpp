#include "CVLTerminal/Session/PlainUTF8Text.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

std::optional<std::string> plainUTF8Text(ByteView bytes) {
  if (bytes.empty() || bytes.size() > maximumPlainUTF8TextBytes) return std::nullopt;
  if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) return std::nullopt;
  return Text::decodeUTF8Strict(bytes);
}

}  // namespace cvl
