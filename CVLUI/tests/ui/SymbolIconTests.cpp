/*
 * Checks which picture a symbol name yields when no icon theme can be found: the style's own icon
 * for some, a drawn one for keys, locks and shields. Icons are rendered to images of one size and
 * format and compared pixel by pixel. The fixture empties Qt's global theme settings for each test
 * and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

// No icon theme at all, as on a desktop without one installed.
class SymbolIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QString());
  }
  // These settings belong to the whole process, so later tests would run without a theme if they
  // were not restored.
  void TearDown() override {
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackSearchPaths(fallbackPaths);
    QIcon::setThemeName(theme);
  }

  // A fixed size, a pixel ratio of 1.0 and one format make the images comparable with ==.
  static QImage image(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  }
  // Adds one for each pixel with alpha above 128, so faint edges do not count.
  static int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128;
    return count;
  }

  // Initialised when the fixture is constructed, which is before SetUp() clears the settings, so
  // these hold the values to restore.
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
  const QString theme = QIcon::themeName();
};

// Without a theme's icon a symbol shows the style's, when asked again too.
TEST_F(SymbolIconTest, AFallbackIsTheStylesIconEachTime) {
  const QImage expected = image(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
  EXPECT_EQ(image(SymbolIcon::icon("server.rack")), expected);
  EXPECT_EQ(image(SymbolIcon::icon("server.rack")), expected);
}

TEST_F(SymbolIconTest, KeyLockAndShieldSymbolsAreDrawnRatherThanTheInformationMark) {
  const QImage information = image(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
  const std::vector<std::string_view> drawn = {"key", "key.fill", "key.horizontal", "key.icloud", "person.badge.key",
                                               "lock", "lock.fill", "lock.shield", "checkmark.shield"};
  for (const auto symbol : drawn) {
    const QImage picture = image(SymbolIcon::icon(symbol));
    // Being different from the information mark is not enough, as a blank picture would be too;
    // hence the check for more than 40 of the 1024 pixels.
    EXPECT_NE(picture, information) << symbol;
    EXPECT_GT(opaquePixels(picture), 40) << symbol;
    EXPECT_FALSE(SymbolIcon::themeName(symbol).isEmpty()) << symbol << ": the theme is still asked first";
  }
  EXPECT_NE(image(SymbolIcon::icon("key")), image(SymbolIcon::icon("lock")));
  // The others keep the style's pixmaps; an unknown symbol still shows something.
  EXPECT_EQ(image(SymbolIcon::icon("trash")), image(QApplication::style()->standardIcon(QStyle::SP_TrashIcon)));
  EXPECT_GT(opaquePixels(image(SymbolIcon::icon("no.such.symbol"))), 0);

  // A sheet of the sidebar's and toolbar's symbols, to look at.
  const std::vector<std::string_view> shown = {"server.rack", "folder", "tag", "person.crop.circle", "key",
                                               "checkmark.shield", "curlybraces.square", "lock", "lock.fill",
                                               "key.horizontal", "plus", "gearshape"};
  // One column of 40 pixels for each symbol, so twelve make 480. The upper row holds the 32 pixel
  // icons, the lower one the disabled icons at 16 pixels.
  QImage sheet(static_cast<int>(shown.size()) * 40, 80, QImage::Format_ARGB32);
  // A new QImage has undefined contents, so it must be filled before anything is painted on it.
  sheet.fill(QApplication::palette().color(QPalette::Window));
  QPainter painter(&sheet);
  for (std::size_t index = 0; index < shown.size(); ++index) {
    const int x = static_cast<int>(index) * 40 + 4;
    SymbolIcon::icon(shown[index]).paint(&painter, QRect(x, 4, 32, 32));
    // The shift by 8 centres the small icon under the large one: for index 2, x is 84 and the
    // small icon covers 92 to 107.
    SymbolIcon::icon(shown[index]).paint(&painter, QRect(x + 8, 48, 16, 16), Qt::AlignCenter, QIcon::Disabled);
  }
  // Ends the painting before the image is saved.
  painter.end();
  sheet.save(qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath()) + "/symbol-icons-without-theme.png");
}

}  // namespace
}  // namespace cvl
