#include <gtest/gtest.h>

#include <filesystem>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/App/ResourceBundle.h"

namespace cvl {
namespace {

TEST(ResourceBundle, FirstCandidateHoldingTheBundleWins) {
  TemporaryDirectory folder;
  const auto resources = folder.path() / "share";
  const auto application = folder.path() / "bin";
  std::filesystem::create_directories(resources / ResourceBundle::bundleName);
  std::filesystem::create_directories(application / ResourceBundle::bundleName);

  auto bundle = ResourceBundle::find({folder.path() / "missing", resources, application});
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path(), resources / ResourceBundle::bundleName);
  EXPECT_EQ(bundle->translate("Enter a name."), "Enter a name.");
}

TEST(ResourceBundle, NoCandidateGivesNone) {
  TemporaryDirectory folder;
  std::filesystem::create_directories(folder.path() / "empty");
  EXPECT_FALSE(ResourceBundle::find({folder.path() / "empty", folder.path() / "missing"}));
}

TEST(ResourceBundle, TheBuildTreeCarriesOne) {
  EXPECT_TRUE(bundleModule().path().filename() == ResourceBundle::bundleName);
}

}  // namespace
}  // namespace cvl
