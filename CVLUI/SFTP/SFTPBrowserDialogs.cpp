/*
 * Builds and runs one window-modal dialog at a time for a browser window. A setter stores the
 * value being asked about, textAlert() or confirmation() builds a dialog whose callbacks read or
 * edit that stored value, and show() puts it on screen. Confirming hands the value to the browser
 * model or, for uploads, to the startUpload callback. Accepting, cancelling and closing all end in
 * the dialog's finished signal, which clears the stored value.
 */
#include "CVLUI/SFTP/SFTPBrowserDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using SFTPViewSupport::fromUTF8;

namespace {

QLabel* headingLabel(const QString& title, QWidget* parent) {
  auto* heading = new QLabel(title, parent);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setWordWrap(true);
  return heading;
}

}  // namespace

SFTPBrowserDialogs::SFTPBrowserDialogs(SFTPBrowserModel& browser, QWidget* window, StartUpload startUpload)
    : QObject(window), browser_(browser), window_(window), startUpload_(std::move(startUpload)) {}

// One entry is named, several are counted: a single notes.txt gives Delete “notes.txt”?, three
// entries give Delete 3 items?. An empty list would count 0, but setDeleting() opens no dialog for
// it.
QString SFTPBrowserDialogs::deleteTitle(const std::vector<SFTPEntry>& entries) {
  if (entries.size() == 1) return uiQText("Delete “%1”?", {entries[0].name});
  return uiQText("Delete %1 items?", {std::to_string(entries.size())});
}

// One known directory is enough for the stronger warning. An entry whose mode is absent has no
// type to test and doesn't count as a folder.
QString SFTPBrowserDialogs::deleteMessage(const std::vector<SFTPEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.attributes.mode && entry.attributes.fileType() == SFTPFileType::directory) {
      return uiQText("Folders are deleted with everything in them. This cannot be undone.");
    }
  }
  return uiQText("This cannot be undone.");
}

// Puts the separator before each name but the first, so a.txt and b.txt become a.txt, b.txt.
QString SFTPBrowserDialogs::replaceMessage(const std::vector<std::string>& conflicts) {
  std::string joined;
  for (std::size_t i = 0; i < conflicts.size(); ++i) joined += (i ? ", " : "") + conflicts[i];
  return uiQText("These already exist in this folder: %1", {joined});
}

// Closing the earlier dialog first lets its finished handler run before the new one appears.
// open() returns at once, so answers arrive through the callbacks. The dialog deletes itself on
// close, and current_, a QPointer, then becomes null on its own.
void SFTPBrowserDialogs::show(QDialog* dialog) {
  if (current_) current_->close();
  current_ = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

QDialog* SFTPBrowserDialogs::textAlert(const QString& title, const QString& message,
                                       const QString& placeholder, const QString& text,
                                       const QString& confirm, std::function<void(const std::string&)> typed,
                                       std::function<void()> confirmed, std::function<void()> closed) {
  auto* dialog = new QDialog(window_);
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = headingLabel(title, dialog);
  layout->addWidget(heading);
  if (!message.isEmpty()) {
    auto* label = new QLabel(message, dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  auto* field = new QLineEdit(text, dialog);
  field->setPlaceholderText(placeholder);
  field->setObjectName("field");
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QDialogButtonBox::Cancel)->setText(uiQText("Cancel"));
  QPushButton* ok = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  // textEdited fires for typing, not for text set by code, so the initial text doesn't reach
  // typed; the setters have already stored it.
  connect(field, &QLineEdit::textEdited, dialog,
          [typed](const QString& value) { typed(value.toStdString()); });
  // accept() emits finished, whose handler clears the stored value, so confirmed has to read it
  // before that.
  connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, confirmed] {
    confirmed();
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  connect(dialog, &QDialog::finished, this, [closed] { closed(); });
  return dialog;
}

QDialog* SFTPBrowserDialogs::confirmation(const QString& title, const QString& message,
                                          const QString& confirm, std::function<void()> confirmed,
                                          std::function<void()> closed) {
  auto* dialog = new QDialog(window_);
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = headingLabel(title, dialog);
  layout->addWidget(heading);
  auto* label = new QLabel(message, dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setText(uiQText("Cancel"));
  QPushButton* destructive = buttons->addButton(confirm, QDialogButtonBox::DestructiveRole);
  destructive->setStyleSheet("color: #d0342c;");
  keepSafeDefault(cancel, destructive);
  layout->addWidget(buttons);
  // QDialogButtonBox doesn't emit accepted for a DestructiveRole button, so the button needs its
  // own clicked handler. The action comes before accept() for the same reason as in textAlert().
  connect(destructive, &QPushButton::clicked, dialog, [dialog, confirmed] {
    confirmed();
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  connect(dialog, &QDialog::finished, this, [closed] { closed(); });
  return dialog;
}

// The stored name follows the field while the user types, and Create sends whatever it holds then,
// an empty name included.
void SFTPBrowserDialogs::setNewFolder(std::optional<std::string> name) {
  newFolder_ = std::move(name);
  if (!newFolder_) return;
  show(textAlert(
      uiQText("New Folder"), {}, uiQText("Name"), fromUTF8(*newFolder_), uiQText("Create"),
      [this](const std::string& typed) { newFolder_ = typed; },
      [this] { browser_.newFolder(newFolder_.value_or("")); }, [this] { newFolder_.reset(); }));
}

void SFTPBrowserDialogs::setGoTo(std::optional<std::string> path) {
  goTo_ = std::move(path);
  if (!goTo_) return;
  show(textAlert(
      uiQText("Go to Folder"),
      uiQText("An absolute path, a path relative to this folder, or ~ for your home folder."),
      uiQText("Path"), fromUTF8(*goTo_), uiQText("Go"), [this](const std::string& typed) { goTo_ = typed; },
      [this] { browser_.goTo(goTo_.value_or("")); }, [this] { goTo_.reset(); }));
}

// Typing changes only name; entry stays as it was, so the model gets both the item and its new
// name. The checks cover a renaming_ emptied while the dialog is still up.
void SFTPBrowserDialogs::setRenaming(std::optional<Renaming> renaming) {
  renaming_ = std::move(renaming);
  if (!renaming_) return;
  show(textAlert(
      uiQText("Rename"), {}, uiQText("Name"), fromUTF8(renaming_->name), uiQText("Rename"),
      [this](const std::string& typed) {
        if (renaming_) renaming_->name = typed;
      },
      [this] {
        if (renaming_) browser_.rename(renaming_->entry, renaming_->name);
      },
      [this] { renaming_.reset(); }));
}

// An empty vector plays the part that nullopt has in the other setters.
void SFTPBrowserDialogs::setDeleting(std::vector<SFTPEntry> entries) {
  deleting_ = std::move(entries);
  if (deleting_.empty()) return;
  show(confirmation(
      deleteTitle(deleting_), deleteMessage(deleting_), uiQText("Delete"),
      [this] { browser_.remove(deleting_); }, [this] { deleting_.clear(); }));
}

// urls and scoped wait here until Replace is pressed and are then passed on unchanged; conflicts
// serves the message only. Cancel drops the whole upload, including files without a conflict.
void SFTPBrowserDialogs::setPendingUploads(std::optional<PendingUploads> uploads) {
  pendingUploads_ = std::move(uploads);
  if (!pendingUploads_) return;
  show(confirmation(
      uiQText("Replace existing items?"), replaceMessage(pendingUploads_->conflicts), uiQText("Replace"),
      [this] {
        if (pendingUploads_) startUpload_(pendingUploads_->urls, pendingUploads_->scoped);
      },
      [this] { pendingUploads_.reset(); }));
}

}  // namespace cvl
