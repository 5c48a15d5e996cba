#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVLTerminal/Themes/ThemePreviewSample.h"

namespace cvl {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

TEST(ThemePreviewSample, TenLinesEndingInAPrompt) {
  const auto& text = ThemePreviewSample::text();
  const auto split = lines(text);
  ASSERT_EQ(split.size(), 10u);
  const std::string prompt = "\x1b[1m\x1b[32muser@server\x1b[0m:\x1b[1m\x1b[34m~/project\x1b[0m$ ";
  EXPECT_EQ(split[0], prompt + "ls --color");
  EXPECT_EQ(split[2], prompt + "git status");
  EXPECT_EQ(split[9], prompt);
  EXPECT_EQ(split[1],
            "\x1b[34mdocs\x1b[0m  \x1b[32mbuild.sh\x1b[0m  \x1b[36mlink\x1b[0m  README.md  "
            "\x1b[31marchive.tar.gz\x1b[0m");
  EXPECT_EQ(split[3], "\x1b[32m    modified:   Sources/App.swift\x1b[0m");
  EXPECT_EQ(split[4], "\x1b[31m    deleted:    old.txt\x1b[0m");
  EXPECT_EQ(split[5], "\x1b[33mwarning:\x1b[0m \x1b[1mbold text\x1b[0m and normal text");
  EXPECT_TRUE(split[6].starts_with("\x1b[30mblack   \x1b[0m\x1b[31mred     \x1b[0m")) << split[6];
  EXPECT_TRUE(split[7].starts_with("\x1b[90mblack   \x1b[0m")) << split[7];
  EXPECT_TRUE(split[7].ends_with("\x1b[97mwhite   \x1b[0m")) << split[7];
  EXPECT_EQ(split[8], "\x1b[7m selected \x1b[0m \x1b[4munderlined\x1b[0m");
  EXPECT_TRUE(text.ends_with("\x1b[0m$ "));
}

}  // namespace
}  // namespace cvl
