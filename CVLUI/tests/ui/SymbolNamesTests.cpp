#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <set>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {
namespace {

// The symbol names the views and their models pass in their sources: every dotted name
// ("server.rack"), and the first argument of the calls that take one, so single words ("plus")
// count too.
std::set<QString> symbolNamesInSources(const QStringList& roots) {
  static const QRegularExpression dotted(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re"));
  static const QRegularExpression called(QStringLiteral(
      R"re(\b(?:SymbolIcon::icon|sessionLogIcon|symbol|iconLabel|rowIcon|iconButton|EmptyStateView|StatusLabel|setLook|workspaceSymbol)\(\s*"([a-z][a-z0-9.]*)")re"));
  static const QRegularExpression chosen(
      QStringLiteral(R"re(SymbolIcon::icon\([^;]*?\?\s*"([a-z][a-z0-9.]*)"\s*:\s*"([a-z][a-z0-9.]*)")re"));
  static const QRegularExpression tabled(QStringLiteral(R"re(Entry\{"([a-z][a-z0-9.]*)")re"));
  std::set<QString> names;
  for (const auto& root : roots) {
    QDirIterator files(root, {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path.contains("/tests/")) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      for (const auto* pattern : {&dotted, &called, &chosen, &tabled}) {
        for (auto it = pattern->globalMatch(text); it.hasNext();) {
          const auto match = it.next();
          for (int group = 1; group <= match.lastCapturedIndex(); ++group)
            names.insert(match.captured(group));
        }
      }
    }
  }
  // Dotted texts that are not symbols: desktop-file ids, D-Bus names, example hosts.
  std::erase_if(names, [](const QString& name) {
    return name.endsWith(".desktop") || name.startsWith("org.") || name.startsWith("com.") ||
           name.endsWith(".com") || name.endsWith(".net");
  });
  return names;
}

TEST(SymbolNamesTest, EverySymbolTheViewsNameHasAFittingIcon) {
  const QString source = qEnvironmentVariable("CVL_SOURCE_DIR");
  ASSERT_FALSE(source.isEmpty()) << "CVL_SOURCE_DIR names the checkout";
  const auto names = symbolNamesInSources({source + "/CVLUIModel", source + "/CVLUI"});
  ASSERT_GT(names.size(), 50u) << "the sources were not found or not read";
  // The offscreen platform searches only the resources; a desktop's platform searches the XDG data
  // folders, as here.
  QStringList paths = QIcon::themeSearchPaths();
  const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  for (const auto& dir : dirs.split(':', Qt::SkipEmptyParts)) paths << dir + "/icons";
  QIcon::setThemeSearchPaths(paths);
  QStringList without;
  for (const auto& name : names) {
    if (!SymbolIcon::hasFittingIcon(name.toStdString())) without << name;
  }
  EXPECT_TRUE(without.isEmpty()) << "no icon of the theme or of ours for: " << without.join(", ").toStdString();
}

}  // namespace
}  // namespace cvl
