/*
 * Builds the sorted list of fixed-pitch families and the label shown for one of them. The overload
 * without arguments feeds Qt's installed families and pitch test to the other one and keeps the
 * result.
 */
#include "CVLUIModel/Themes/MonospacedFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::vector<std::string> monospacedFontFamilies(const std::vector<std::string>& installed,
                                                const std::function<bool(const std::string&)>& isFixedPitch) {
  // Starting from the default name lists it exactly once, installed or not, since the set drops
  // duplicates.
  std::set<std::string> names{std::string(TerminalTheme::defaultFontName)};
  for (const auto& family : installed) {
    if (isFixedPitch(family)) names.insert(family);
  }
  std::vector<std::string> sorted(names.begin(), names.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return Text::localizedStandardCompare(a, b) < 0;
  });
  return sorted;
}

const std::vector<std::string>& monospacedFontFamilies() {
  // Qt's font database needs the application object, so the first call must come after that
  // exists.
  static const std::vector<std::string> families = [] {
    std::vector<std::string> installed;
    for (const auto& family : QFontDatabase::families()) installed.push_back(family.toStdString());
    return monospacedFontFamilies(installed, [](const std::string& family) {
      return QFontDatabase::isFixedPitch(QString::fromStdString(family));
    });
  }();
  return families;
}

std::string monospacedFontLabel(const std::string& family) {
  if (family != TerminalTheme::defaultFontName) return family;
  // QFontInfo gives the family actually matched, where the QFont would give the requested one.
  const QFontInfo used(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return uiText("System monospace (%1)", {used.family().toStdString()});
}

}  // namespace cvl
