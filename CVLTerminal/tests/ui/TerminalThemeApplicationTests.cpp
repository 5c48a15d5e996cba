#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "CVLTerminal/Themes/TerminalThemeApplication.h"
#include "CVLTerminal/View/TerminalEngineView.h"
#include "CVLTestSupport/Process/MissingPackage.h"

namespace cvl {
namespace {

TerminalTheme themeWithFont(const std::string& name, double size) {
  auto theme = TerminalTheme::clearDark();
  theme.setFontName(name);
  theme.setFontSize(size);
  return theme;
}

TEST(TerminalThemeApplication, InstallsPaletteColoursAndOpacity) {
  TerminalEngineView view;
  const auto& theme = TerminalTheme::clearDark();
  TerminalThemeApplication::apply(theme, view, true);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(view.ansiColor(i), QColor(QString::fromStdString(theme.ansi()[i].hex()))) << i;
  }
  EXPECT_EQ(view.foregroundColor(), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_EQ(view.backgroundColor(), QColor(0x19, 0x1D, 0x27));
  EXPECT_EQ(view.caretColor(), QColor(0x91, 0x91, 0x91));
  EXPECT_EQ(view.selectedTextBackgroundColor(), QColor(0x27, 0x3D, 0x4C));
  EXPECT_DOUBLE_EQ(view.backgroundOpacity(), 0.95);

  TerminalThemeApplication::apply(TerminalTheme::clearLight(), view, false);
  EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
  EXPECT_EQ(view.ansiColor(4), QColor(0x56, 0x85, 0xA8));
  EXPECT_DOUBLE_EQ(view.backgroundOpacity(), 1.0);
}

TEST(TerminalThemeApplication, ColoursWidenToSixteenBits) {
  const QColor color = TerminalThemeApplication::color(TerminalColor{0x12, 0x80, 0xFF}, 0.5);
  EXPECT_EQ(color.rgba64().red(), 0x12 * 257);
  EXPECT_EQ(color.rgba64().green(), 0x80 * 257);
  EXPECT_EQ(color.rgba64().blue(), 0xFFFF);
  EXPECT_NEAR(color.alphaF(), 0.5, 1e-3);
}

TEST(TerminalThemeApplication, ReapplyingKeepsTheViewsFont) {
  TerminalEngineView view;
  const auto& theme = TerminalTheme::clearDark();
  TerminalThemeApplication::apply(theme, view, false);
  QFont marked = view.terminalFont();
  marked.setUnderline(true);
  view.setTerminalFont(marked);
  TerminalThemeApplication::apply(theme, view, false);
  EXPECT_TRUE(view.terminalFont().underline());
  TerminalThemeApplication::apply(themeWithFont("SF Mono", 20), view, false);
  EXPECT_FALSE(view.terminalFont().underline());
  EXPECT_EQ(view.terminalFont().pointSizeF(), 20);
}

TEST(TerminalThemeApplication, ResolvesFonts) {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (const auto& name : {std::string("SF Mono"), std::string(), std::string("No Such Font Anywhere")}) {
    const QFont font = TerminalThemeApplication::font(themeWithFont(name, 15));
    EXPECT_EQ(font.family(), system.family()) << name;
    EXPECT_EQ(font.pointSizeF(), 15) << name;
    EXPECT_EQ(font.weight(), QFont::Normal) << name;
  }
  if (!QFontDatabase::families().contains("DejaVu Sans Mono"))
    GTEST_SKIP() << missingPackage("fonts-dejavu-core", "DejaVu Sans Mono is not installed");
  const QFont family = TerminalThemeApplication::font(themeWithFont("DejaVu Sans Mono", 11));
  EXPECT_EQ(QFontInfo(family).family(), "DejaVu Sans Mono");
  EXPECT_EQ(family.pointSizeF(), 11);
  const QFont face = TerminalThemeApplication::font(themeWithFont("DejaVu Sans Mono Bold", 13));
  EXPECT_EQ(QFontInfo(face).family(), "DejaVu Sans Mono");
  EXPECT_EQ(QFontInfo(face).weight(), QFont::Bold);
  EXPECT_EQ(face.pointSizeF(), 13);
}

}  // namespace
}  // namespace cvl
