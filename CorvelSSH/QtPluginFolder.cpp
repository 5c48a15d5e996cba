/*
 * Derives the application's plugin folder from the executable's path, sets it as Qt's library path
 * and adds the image formats later. The choice is kept in one function-local static that the later
 * steps read, so apply has to run before them; with no folder chosen they do nothing.
 */
#include "CorvelSSH/QtPluginFolder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <system_error>

namespace cvl {

namespace {

std::optional<std::filesystem::path>& appliedFolder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// Waits for the window's first paint, then adds the image formats once the event loop is back.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // The filter goes at the first paint, so the formats are added once. The zero timer lets
      // this paint finish, and deleteLater keeps the object alive until its filter has returned.
      watched->removeEventFilter(this);
      QTimer::singleShot(0, [] { QtPluginFolder::addImageFormats(); });
      deleteLater();
    }
    return false;
  }
};

}  // namespace

std::optional<std::filesystem::path> QtPluginFolder::chosen(const std::filesystem::path& executable) {
  const char* userPaths = std::getenv("QT_PLUGIN_PATH");
  if (userPaths != nullptr && *userPaths != '\0') return std::nullopt;
  // Two parents up: /usr/bin/app gives /usr, to which the configured folder is appended.
  const auto folder = executable.parent_path().parent_path() / CVL_QT_PLUGIN_FOLDER;
  std::error_code error;
  if (!std::filesystem::is_directory(folder / "platforms", error)) return std::nullopt;
  return folder;
}

std::filesystem::path QtPluginFolder::imageFormats(const std::filesystem::path& chosen) {
  // Three parents up lead from /usr/lib/corvelssh/qt6-plugins back to /usr.
  return chosen.parent_path().parent_path().parent_path() / CVL_QT_IMAGE_PLUGIN_FOLDER;
}

void QtPluginFolder::apply() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) apply(executable);
}

void QtPluginFolder::apply(const std::filesystem::path& executable) {
  appliedFolder() = chosen(executable);
  if (appliedFolder()) QCoreApplication::setLibraryPaths({QString::fromStdString(appliedFolder()->string())});
}

void QtPluginFolder::addImageFormats() {
  if (appliedFolder())
    QCoreApplication::addLibraryPath(QString::fromStdString(imageFormats(*appliedFolder()).string()));
}

void QtPluginFolder::addImageFormatsAfterFirstPaint(QWidget& window) {
  if (appliedFolder()) new FirstPaint(window);
}

}  // namespace cvl
