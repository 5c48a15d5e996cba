#include "CVLCore/Database/Row.h"

#include <strings.h>

namespace cvl {

RowColumns::RowColumns(std::vector<std::string> names) : names_(std::move(names)) {
  for (std::size_t i = 0; i < names_.size(); ++i) exact_.emplace(names_[i], i);
}

std::optional<std::size_t> RowColumns::index(std::string_view name) const {
  if (auto found = exact_.find(name); found != exact_.end()) return found->second;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].size() == name.size() && strncasecmp(names_[i].data(), name.data(), name.size()) == 0) {
      return i;
    }
  }
  return std::nullopt;
}

const DatabaseValue* Row::value(std::string_view column) const {
  auto index = columns_->index(column);
  return index ? &values_[*index] : nullptr;
}

}  // namespace cvl
