#include "CorvelSSH/QtPluginFolder.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdlib>
#include <system_error>

namespace cvl {

std::optional<std::filesystem::path> QtPluginFolder::chosen(const std::filesystem::path& executable) {
  const char* userPaths = std::getenv("QT_PLUGIN_PATH");
  if (userPaths != nullptr && *userPaths != '\0') return std::nullopt;
  const auto folder = executable.parent_path().parent_path() / CVL_QT_PLUGIN_FOLDER;
  std::error_code error;
  if (!std::filesystem::is_directory(folder / "platforms", error)) return std::nullopt;
  return folder;
}

void QtPluginFolder::apply() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  if (const auto folder = chosen(executable))
    QCoreApplication::setLibraryPaths({QString::fromStdString(folder->string())});
}

}  // namespace cvl
