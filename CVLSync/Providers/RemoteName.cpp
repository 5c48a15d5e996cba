#include <string>

#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

bool RemoteName::isValid(std::string_view name) {
  // Only ASCII passes the character test, so counting bytes decides as counting characters does.
  bool valid = !name.empty() && name.size() <= 128 && name.front() != '.';
  for (std::size_t i = 0; valid && i < name.size(); ++i) valid = isNameCharacter(name[i]);
  return valid;
}

void RemoteName::validate(std::string_view name) {
  if (!isValid(name)) throw SyncProviderError::invalidName(std::string(name));
}

}  // namespace cvl
