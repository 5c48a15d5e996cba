/*
 * Finds the folder that holds the interface's resources and serves translated text from it.
 * bundleModule() searches the candidate folders on first use, keeps the first one that holds the
 * bundle, and ends the process when none does. A missing translation is no error: translate() then
 * gives back the English text it was asked for.
 */
#include "CVLUI/App/ResourceBundle.h"

#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace cvl {

namespace {

// Gives an empty path when the link cannot be read; candidateFolders() then leaves out both
// entries derived from it.
std::filesystem::path executableFolder() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

ResourceBundle::ResourceBundle(std::filesystem::path path)
    : path_(std::move(path)), translator_(std::make_shared<QTranslator>()) {
  const auto folder = QString::fromStdString((path_ / "translations").string());
  // A null translator_ is how translate() knows that no translation was loaded for the locale.
  if (!translator_->load(QLocale(), "CVLUI", "_", folder, ".qm")) translator_.reset();
}

std::vector<std::filesystem::path> ResourceBundle::candidateFolders() {
  std::vector<std::filesystem::path> folders;
  const auto executable = executableFolder();
  // An executable in /opt/x/bin leads to a folder under /opt/x/share. The order is the priority,
  // since find() stops at the first match.
  if (!executable.empty()) folders.push_back(executable.parent_path() / "share" / "CorvelSSH");
#ifdef CVL_UI_BUILD_RESOURCES
  folders.emplace_back(CVL_UI_BUILD_RESOURCES);
#endif
  if (!executable.empty()) folders.push_back(executable);
  return folders;
}

std::optional<ResourceBundle> ResourceBundle::open(const std::filesystem::path& folder) {
  std::error_code error;
  auto path = folder / bundleName;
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

const ResourceBundle& bundleModule() {
  static std::once_flag once;
  static std::optional<ResourceBundle> bundle;
  std::call_once(once, [] { bundle = ResourceBundle::find(ResourceBundle::candidateFolders()); });
  if (!bundle) {
    std::fputs("unable to find bundle named CVLKit_CVLUI\n", stderr);
    std::abort();
  }
  return *bundle;
}

}  // namespace cvl
