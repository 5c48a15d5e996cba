#include "CVLCore/Records/MoshSettings.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

bool MoshSettings::isValid() const {
  if (serverPath) {
    if (serverPath->size() > maxServerPathBytes) return false;
    auto characters = Text::characters(*serverPath);
    if (std::any_of(characters.begin(), characters.end(), [](const std::string& character) {
          return Text::isNewline(Text::firstScalar(character));
        })) {
      return false;
    }
  }
  return !portRange || portRange->size() <= maxPortRangeBytes;
}

bool MoshSettings::isEmpty() const {
  return (!serverPath || serverPath->empty()) && (!portRange || portRange->empty());
}

}  // namespace cvl
