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
// A file panel in which what the name field says is what is chosen: a path typed there and
// confirmed chooses that file, or opens that folder, whatever row of the list is still selected.
QFileDialog* makePanel(QWidget* parent, const QString& caption, const QString& directory = {});

}  // namespace OpenFileDialog
}  // namespace cvl
