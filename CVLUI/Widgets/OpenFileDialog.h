#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace cvl {

// The open-file panel, in which ⇧⌘. (Shift+Super+period) shows or hides hidden files.
namespace OpenFileDialog {

std::optional<QString> chooseFile(QWidget* parent, const QString& caption, const QString& directory);
// Adds the hidden-files key to a dialog of Qt's own kind.
void addHiddenFilesKey(QFileDialog& dialog);

}  // namespace OpenFileDialog
}  // namespace cvl
