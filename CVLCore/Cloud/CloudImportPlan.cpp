#include "CVLCore/Cloud/CloudImportPlan.h"

#include <initializer_list>

namespace cvl {

namespace {

std::vector<CloudImportPlan::Item> itemsWith(const std::vector<CloudImportPlan::Item>& items,
                                             std::initializer_list<CloudImportPlan::Action::Case> cases) {
  std::vector<CloudImportPlan::Item> result;
  for (const auto& item : items) {
    for (auto c : cases) {
      if (item.action.kind == c) {
        result.push_back(item);
        break;
      }
    }
  }
  return result;
}

}  // namespace

using Case = CloudImportPlan::Action::Case;

std::vector<CloudImportPlan::Item> CloudImportPlan::createdItems() const {
  return itemsWith(items, {Case::create});
}

std::vector<CloudImportPlan::Item> CloudImportPlan::updatedItems() const {
  return itemsWith(items, {Case::update});
}

std::vector<CloudImportPlan::Item> CloudImportPlan::unchangedItems() const {
  return itemsWith(items, {Case::unchanged});
}

std::vector<CloudImportPlan::Item> CloudImportPlan::skippedItems() const {
  return itemsWith(items, {Case::skippedNoAddress, Case::skippedStopped, Case::excluded});
}

}  // namespace cvl
