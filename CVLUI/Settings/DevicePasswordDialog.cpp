/*
 * Asks the user for a password, a PIN or a yes or no in window-modal dialogs that open without
 * blocking the caller. Both secret questions share askSecret(), which builds the dialog and hands
 * the typed text to a callback; confirm() does the same with a message box. The dialogs delete
 * themselves on closing, and their finished signal is the single place where the callback is run.
 * Callers must therefore expect the answer after the call has returned.
 */
#include "CVLUI/Settings/DevicePasswordDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "CVLUI/Lock/LockCover.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The active window of the application, where the user is; else the modal window in front, which
// blocks the others; else the given one.
QWidget* hostWindow(QWidget* parent) {
  // An active window that is hidden is not used as a host. The last fallback is returned as given,
  // without a check for visibility or null.
  auto* active = QApplication::activeWindow();
  if (active && active->isVisible()) return active;
  auto* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? modal : parent;
}

// Wide enough that the window manager shows the whole title.
void fitTitle(QDialog* dialog) {
  // Needs the window title to be set already. The application's name is included because Qt can
  // append it to the title on some platforms.
  const auto title = dialog->windowTitle() + " \u2014 " + QApplication::applicationDisplayName();
  // The extra half and the 160 pixels leave room for a title font wider than the dialog's and for
  // the window's buttons. A title measuring 200 pixels gives 200 * 3 / 2 + 160 = 460; one of 100
  // gives 310, so the minimum of 380 applies.
  dialog->setMinimumWidth(std::max(380, dialog->fontMetrics().horizontalAdvance(title) * 3 / 2 + 160));
}

// The callback gets the typed text on OK and none on Cancel, Escape or closing the window. OK with
// an empty field gives an empty secret, which is not the same as none. An empty explanation gets
// no row, whereas the problem line is always there.
void askSecret(QWidget* parent, const QString& heading, const QString& explanation, const QString& problem,
               const QString& fieldLabel, bool uncovered,
               std::function<void(std::optional<SecretBytes>)> answer) {
  auto* dialog = new QDialog(hostWindow(parent));
  // The unlock asks through the password question: the lock's covers leave it usable.
  if (uncovered) dialog->setProperty(LockCover::uncoveredProperty, true);
  // Nobody keeps a pointer to the dialog, so it has to free itself; the finished handler still
  // runs before the deletion.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(uiQText("Authentication Required"));
  fitTitle(dialog);
  auto* layout = new QFormLayout(dialog);
  auto* title = new QLabel(heading, dialog);
  title->setObjectName("reason");
  title->setWordWrap(true);
  auto font = title->font();
  font.setBold(true);
  title->setFont(font);
  layout->addRow(title);
  if (!explanation.isEmpty()) {
    auto* label = new QLabel(explanation, dialog);
    label->setObjectName("explanation");
    label->setWordWrap(true);
    layout->addRow(label);
  }
  auto* field = new QLineEdit(dialog);
  field->setEchoMode(QLineEdit::Password);
  layout->addRow(fieldLabel, field);
  // A refusal shows below the field, in a line every ask keeps, so that asking again moves nothing.
  auto* refusal = new QLabel(problem, dialog);
  refusal->setObjectName("problem");
  refusal->setWordWrap(true);
  refusal->setMinimumHeight(refusal->fontMetrics().lineSpacing());
  auto palette = refusal->palette();
  palette.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
  refusal->setPalette(palette);
  layout->addRow(refusal);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addRow(buttons);
  // Both buttons end in finished, so one handler covers acceptance and refusal.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The handler sits behind a shared pointer so that the lambda, which is not mutable, can still
  // empty it.
  auto shared = std::make_shared<std::function<void(std::optional<SecretBytes>)>>(std::move(answer));
  QObject::connect(dialog, &QDialog::finished, dialog, [field, shared](int result) {
    std::optional<SecretBytes> password;
    if (result == QDialog::Accepted) password = SecretBytes(std::string_view(field->text().toStdString()));
    // The field is emptied before the handler runs, so the text is no longer in the widget while
    // the answer is processed, whatever the result was.
    field->clear();
    // Taking the handler out of its holder limits it to one call and releases what it captured as
    // soon as it returns.
    if (auto handler = std::exchange(*shared, nullptr)) handler(std::move(password));
  });
  // Wrapped labels measure their height at a narrower width than the one the title asks for;
  // sized at its real width, the dialog ends under its buttons.
  const int width = std::max(dialog->minimumWidth(), dialog->sizeHint().width());
  dialog->resize(width, dialog->hasHeightForWidth() ? dialog->heightForWidth(width) : dialog->sizeHint().height());
  // open() shows the dialog and returns at once, with no nested event loop; the answer arrives
  // through finished.
  dialog->open();
  field->setFocus();
}

}  // namespace

void DevicePasswordDialog::askPassword(QWidget* parent, const OwnerPasswordRequest& request,
                                       std::function<void(std::optional<SecretBytes>)> answer) {
  // The true near the end marks the dialog as uncovered, so it stays usable above the lock's
  // covers. A retry differs from a first ask just in the refusal line.
  askSecret(parent, QString::fromStdString(request.reason),
            uiQText("Enter this computer's login password for \"%1\" to allow this.", {request.user}),
            request.isRetry ? uiQText("That password was not accepted. Try again.") : QString(),
            uiQText("Password:"), true, std::move(answer));
}

void DevicePasswordDialog::askPIN(QWidget* parent, const std::string& reason,
                                  std::function<void(std::optional<SecretBytes>)> answer) {
  // Here the dialog is not marked as uncovered, and the problem line stays blank because this
  // question has no retry text.
  askSecret(parent, QString::fromStdString(reason), uiQText("Enter the app PIN to allow this."), {},
            uiQText("App PIN"), false, std::move(answer));
}

// Answers true just for a click on Allow; Cancel, Escape and closing the box all give false.
void DevicePasswordDialog::confirm(QWidget* parent, const std::string& reason, std::function<void(bool)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, uiQText("Confirm"), QString::fromStdString(reason),
                              QMessageBox::NoButton, hostWindow(parent));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  auto* allow = box->addButton(uiQText("Allow"), QMessageBox::AcceptRole);
  auto* refuse = box->addButton(uiQText("Cancel"), QMessageBox::RejectRole);
  // The Enter key meets Cancel first, and Escape is tied to the same button, so a stray key press
  // does not allow anything.
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
  QObject::connect(box, &QMessageBox::finished, box, [box, allow, shared](int) {
    // The result code of a box with custom buttons does not tell them apart, so the clicked button
    // itself is compared.
    if (auto handler = std::exchange(*shared, nullptr)) handler(box->clickedButton() == allow);
  });
  box->open();
}

}  // namespace cvl
