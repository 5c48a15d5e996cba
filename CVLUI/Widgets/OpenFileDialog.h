#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace cvl {

// The open-file panel, in which Ctrl+H shows or hides hidden files, as in the desktop's file dialogs.
namespace OpenFileDialog {

std::optional<QString> chooseFile(QWidget* parent, const QString& caption, const QString& directory);
// Adds the hidden-files key to a dialog of Qt's own kind.
void addHiddenFilesKey(QFileDialog& dialog);

}  // namespace OpenFileDialog
}  // namespace cvl
