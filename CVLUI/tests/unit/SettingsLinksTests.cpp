/*
 * Checks that text becomes a link when it is an absolute address, while relative paths, an address
 * without a host and one containing a space are refused.
 */
#include <gtest/gtest.h>

#include "CVLUI/Settings/AboutLicenses.h"

namespace cvl {
namespace {

TEST(SettingsLinks, OnlyAbsoluteAddressesAreLinks) {
  EXPECT_EQ(AppLinks::link("https://corvelssh.example/privacy"), "https://corvelssh.example/privacy");
  for (const std::string text : {"", "not a url", "/privacy", "https://", "http://exa mple.com"})
    EXPECT_FALSE(AppLinks::link(text)) << text;
  EXPECT_EQ(AppLinks::sourceCode(), AppLinks::sourceCode());
}

}  // namespace
}  // namespace cvl
