#include <gtest/gtest.h>

#include "CVLTerminal/Themes/TerminalColor.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUIModel/Widgets/LegibleColor.h"

namespace cvl {
namespace {

double ratio(const QColor& a, const QColor& b) {
  const auto terminal = [](const QColor& c) {
    return TerminalColor{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                         static_cast<std::uint8_t>(c.blue())};
  };
  return TerminalColor::contrastRatio(terminal(a), terminal(b));
}

TEST(LegibleColorTest, BadgeTextMeetsTheThemesMinimumContrastOnItsSurface) {
  struct Case {
    QColor text;
    QColor background;
    bool kept;
  };
  const Case cases[] = {
      {QColor(0x7f, 0x7f, 0x7f), QColor(0x19, 0x1d, 0x27), false},  // placeholder grey on a dark tab
      {QColor(0x7f, 0x7f, 0x7f), QColor(0xef, 0xef, 0xef), false},  // the same on the light bar
      {QColor(0x2e, 0x9e, 0x44), QColor(0xef, 0xef, 0xef), false},  // the tunnel count's green
      {QColor(0xe0, 0xe0, 0xe0), QColor(0x19, 0x1d, 0x27), true},   // already legible: left alone
      {QColor(0x20, 0x20, 0x20), QColor(0xff, 0xff, 0xff), true},
  };
  for (const auto& c : cases) {
    const QColor shown = legibleOn(c.text, c.background);
    EXPECT_GE(ratio(shown, c.background), TerminalTheme::minimumContrastRatio) << c.text.name().toStdString();
    EXPECT_EQ(shown == c.text, c.kept) << c.text.name().toStdString();
  }
  // Lighter on dark surfaces, darker on light ones.
  EXPECT_GT(legibleOn(QColor(0x7f, 0x7f, 0x7f), QColor(0x19, 0x1d, 0x27)).lightness(), 0x7f);
  EXPECT_LT(legibleOn(QColor(0x7f, 0x7f, 0x7f), QColor(0xef, 0xef, 0xef)).lightness(), 0x7f);
}

}  // namespace
}  // namespace cvl
