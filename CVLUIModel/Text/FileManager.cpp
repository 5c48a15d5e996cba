/*
 * Asks the desktop's file manager over D-Bus to show a file selected in its folder, and opens the
 * folder alone if that fails. The call returns at once; the outcome arrives later through the
 * event loop.
 */
#include "CVLUIModel/Text/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace cvl {

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool selected)> shown) {
  const QString path = QString::fromStdString(file.string());
  const QString folder = QString::fromStdString(file.parent_path().string());
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  // Waits at most 3000 ms for the reply, without blocking. The application object owns the watcher
  // until it deletes itself on completion.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000),
                                              QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder, shown = std::move(shown)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     // An error reply, including a timeout or no such service, leads to the
                     // fallback. The callback then gets false even if the folder opens, because
                     // the file is not selected.
                     const bool selected = !finished->isError();
                     if (!selected) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                     // An empty callback is allowed; calling it untested would throw
                     // std::bad_function_call.
                     if (shown) shown(selected);
                   });
}

}  // namespace cvl
