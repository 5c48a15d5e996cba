#include <gtest/gtest.h>

#include "CVLCore/Cloud/CloudImportPlan.h"

namespace cvl {
namespace {

using Action = CloudImportPlan::Action;
using Case = Action::Case;

TEST(CloudImportPlan, ActionsCompareFieldSetsUnordered) {
  using F = CloudHostField;
  EXPECT_EQ(Action::update({F::label, F::tags}), Action::update({F::tags, F::label}));
  EXPECT_NE(Action::update({F::label, F::tags}), Action::update({F::label}));
  EXPECT_NE(Action::of(Case::create), Action::of(Case::unchanged));
  EXPECT_EQ(fromRawValue<CloudHostField>("group"), CloudHostField::group);
  EXPECT_EQ(fromRawValue<CloudHostField>("groupID"), std::nullopt);
  EXPECT_EQ(fromRawValue<CloudHostField>("Label"), std::nullopt);
}

TEST(CloudImportPlan, DerivedListsSortItemsByAction) {
  CloudImportPlan plan;
  for (auto action :
       {Action::update({CloudHostField::address}), Action::of(Case::create), Action::of(Case::unchanged),
        Action::of(Case::skippedNoAddress), Action::of(Case::skippedStopped), Action::of(Case::excluded),
        Action::of(Case::hostDeleted)}) {
    CloudImportPlan::Item item;
    item.instanceID = std::to_string(plan.items.size());
    item.action = action;
    plan.items.push_back(item);
  }
  EXPECT_EQ(plan.createdItems().size(), 1u);
  EXPECT_EQ(plan.updatedItems().size(), 1u);
  EXPECT_EQ(plan.unchangedItems().size(), 1u);
  ASSERT_EQ(plan.skippedItems().size(), 3u);
  EXPECT_EQ(plan.skippedItems()[0].instanceID, "3");
}

}  // namespace
}  // namespace cvl
