#include "CVLUI/Widgets/OpenFileDialog.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>

namespace cvl::OpenFileDialog {

namespace {

// Qt's panel treats keys that reach its name field before the field has the focus (typing that
// starts while the panel opens) as if the list were in use: the rows the typed text names stay
// selected as the text goes on, and the name of a selected file replaces the typed path; the
// panel then chooses the selected rows, so a typed path and Return opened the root folder or a
// file of the folder shown instead of choosing the typed file. Here the field keeps what the
// user typed, and a path in it wins over any selection; bare names keep the rows of the folder
// shown, which is what a click there selects.
class TypedPathPanel : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    auto* list = findChild<QAbstractItemView*>("listView");
    auto* selection = list ? list->selectionModel() : nullptr;
    const QString typed = field_ ? field_->text().trimmed() : QString();
    if (selection && !typed.isEmpty()) {
      if (typed.contains(u'/')) {
        selection->clearSelection();
      } else {
        for (const QModelIndex& row : selection->selectedRows()) {
          if (row.parent() != list->rootIndex())
            selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
      }
    }
    QFileDialog::accept();
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (field_ || !(field_ = findChild<QLineEdit*>("fileNameEdit"))) return;
    // An edit announces itself before the panel reacts to the change, so a name the panel sets
    // while reacting is recognised and the user's text put back.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { edited_ = text; });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (!edited_ || text != *edited_) return;
      edited_.reset();
      if (field_->text() != text) field_->setText(text);
    });
  }

 private:
  QPointer<QLineEdit> field_;
  std::optional<QString> edited_;
};

}  // namespace

void addHiddenFilesKey(QFileDialog& dialog) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &dialog);
  QObject::connect(shortcut, &QShortcut::activated, &dialog,
                   [&dialog] { dialog.setFilter(dialog.filter() ^ QDir::Hidden); });
}

QFileDialog* makePanel(QWidget* parent, const QString& caption, const QString& directory) {
  return new TypedPathPanel(parent, caption, directory);
}

std::optional<QString> chooseFile(QWidget* parent, const QString& caption, const QString& directory) {
  TypedPathPanel dialog(parent, caption, directory);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  addHiddenFilesKey(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace cvl::OpenFileDialog
