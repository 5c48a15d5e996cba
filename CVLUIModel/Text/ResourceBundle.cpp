/*
 * Finds the resource folder among the candidate folders, loads the current locale's string table
 * from it and answers text lookups, with the English key as the fallback. bundleModule() runs that
 * search once, through require(), and later calls share the one object. A lookup goes through
 * translate() first; text() then puts the values into what came back.
 */
#include "CVLUIModel/Text/ResourceBundle.h"

#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace cvl {

namespace {

std::filesystem::path executableFolder() {
  // The link leads to the running binary whatever the working directory is. On failure the empty
  // path makes candidateFolders() leave out both entries derived from it.
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

ResourceBundle::ResourceBundle(std::filesystem::path path)
    : path_(std::move(path)), translator_(std::make_shared<QTranslator>()) {
  const auto folder = QString::fromStdString((path_ / "translations").string());
  // Qt tries the locale's more specific file names before the shorter ones. Without a match the
  // pointer is cleared, which translate() takes as "English only".
  if (!translator_->load(QLocale(), "CVLUI", "_", folder, ".qm")) translator_.reset();
}

std::vector<std::filesystem::path> ResourceBundle::candidateFolders() {
  std::vector<std::filesystem::path> folders;
  const auto executable = executableFolder();
  // A binary in /opt/app/bin looks in /opt/app/share/CorvelSSH.
  if (!executable.empty()) folders.push_back(executable.parent_path() / "share" / "CorvelSSH");
  // The build tree's bundle, for the tests (ctest sets it); an installed binary reads nothing
  // from where it was built.
  if (const char* folder = std::getenv("CVL_UI_BUNDLE_FOLDER"); folder != nullptr && *folder != '\0')
    folders.emplace_back(folder);
  if (!executable.empty()) folders.push_back(executable);
  return folders;
}

std::optional<ResourceBundle> ResourceBundle::open(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = folder / bundleName;
  // With the error code a missing or unreadable folder counts as no bundle instead of throwing, so
  // find() goes on to the next candidate.
  if (!std::filesystem::is_directory(path, error)) return std::nullopt;
  return ResourceBundle(std::move(path));
}

std::optional<ResourceBundle> ResourceBundle::find(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& folder : candidates) {
    if (auto bundle = open(folder)) return bundle;
  }
  return std::nullopt;
}

QString ResourceBundle::translate(const char* english) const {
  if (translator_) {
    auto translated = translator_->translate("CVLUI", english);
    if (!translated.isEmpty()) return translated;
  }
  return QString::fromUtf8(english);
}

QString ResourceBundle::text(const char* english, std::initializer_list<std::string> values) const {
  const QString pattern = translate(english);
  if (values.size() == 0) return pattern;
  std::vector<QString> inserted;
  for (const auto& value : values) inserted.push_back(QString::fromStdString(value));
  QString result;
  // One pass over the pattern into a separate string, so inserted text is not scanned again. All
  // digits after the percent sign count: "%12" means value 12, not value 1 followed by "2".
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
      qsizetype end = i + 1;
      while (end < pattern.size() && pattern[end].isDigit()) ++end;
      const auto index = pattern.mid(i + 1, end - i - 1).toULongLong();
      // Index 0, an index beyond the values and a number too large to convert (which gives 0) fail
      // here; the placeholder then stays in the text as written.
      if (index >= 1 && index <= inserted.size()) {
        result += inserted[index - 1];
        // Stops on the last digit, because the loop's own increment steps past it.
        i = end - 1;
        continue;
      }
    }
    result += pattern[i];
  }
  return result;
}

ResourceBundle ResourceBundle::require(const std::vector<std::filesystem::path>& candidates) {
  if (auto bundle = find(candidates)) return std::move(*bundle);
  std::fputs("unable to find bundle named CVLKit_CVLUI\n", stderr);
  std::abort();
}

const ResourceBundle& bundleModule() {
  // Initialized at the first call; threads that arrive meanwhile wait for it.
  static const ResourceBundle bundle = ResourceBundle::require(ResourceBundle::candidateFolders());
  return bundle;
}

}  // namespace cvl
