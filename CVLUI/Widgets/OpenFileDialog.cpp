#include "CVLUI/Widgets/OpenFileDialog.h"

#include <QFileDialog>
#include <QShortcut>

namespace cvl::OpenFileDialog {

void addHiddenFilesKey(QFileDialog& dialog) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &dialog);
  QObject::connect(shortcut, &QShortcut::activated, &dialog,
                   [&dialog] { dialog.setFilter(dialog.filter() ^ QDir::Hidden); });
}

std::optional<QString> chooseFile(QWidget* parent, const QString& caption, const QString& directory) {
  QFileDialog dialog(parent, caption, directory);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  addHiddenFilesKey(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace cvl::OpenFileDialog
