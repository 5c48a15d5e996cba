/*
 * Lets the user type a new app PIN twice and saves it in a chain of callbacks: local checks,
 * confirmation by the device owner, then storage by the model. The working flag spans the whole
 * chain and disables Save, so two saves cannot overlap. The sheet may be closed while the chain
 * runs, so the callbacks hold guarded pointers.
 */
#include "CVLUI/Settings/PINSetupView.h"

#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Lock/PINVault.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

QString sheetTitle(const AppModel& model) {
  return model.settings().pinEnabled ? uiQText("Change PIN") : uiQText("Set PIN");
}

}  // namespace

PINSetupView::PINSetupView(AppModel& model, QWidget* parent)
    : EditorChrome(
          sheetTitle(model), uiQText("Save"),
          [this] {
            save();
            // The save is not finished at this point, so the action does not report success;
            // accept() closes the sheet later, once the PIN is stored.
            return false;
          },
          parent),
      model_(model) {
  setObjectName("pinSetup");
  setMinimumSize(420, 300);
  auto* form = new QFormLayout;
  pin_ = new QLineEdit;
  pin_->setEchoMode(QLineEdit::Password);
  confirmation_ = new QLineEdit;
  confirmation_->setEchoMode(QLineEdit::Password);
  form->addRow(uiQText("New PIN"), pin_);
  form->addRow(uiQText("Confirm PIN"), confirmation_);
  content()->addLayout(form);
  auto* footer = new QLabel(uiQText(
      "%1 to %2 digits. Only a salted hash is stored, in this computer's keyring; it is never synced. After 3 wrong "
      "tries the PIN is blocked for 30 seconds, then for twice as long after each further wrong try.",
      {std::to_string(PINVault::minimumLength), std::to_string(PINVault::maximumLength)}));
  footer->setWordWrap(true);
  footer->setForegroundRole(QPalette::PlaceholderText);
  content()->addWidget(footer);
  connect(pin_, &QLineEdit::textChanged, this, &PINSetupView::updateSave);
  updateSave();
  // Two fields need less than an editor's sheet.
  resize(minimumSize().expandedTo(layout()->sizeHint()));
}

// Looks at the first field alone; the PIN rule and a differing confirmation are reported by save()
// as messages.
void PINSetupView::updateSave() { setActionDisabled(pin_->text().isEmpty() || working_); }

void PINSetupView::setWorking(bool working) {
  // The flag has to change before updateSave(), which reads it.
  working_ = working;
  updateSave();
}

void PINSetupView::save() {
  // Repeats the button's condition, because save() is public and can be called without the button.
  if (pin_->text().isEmpty() || working_) return;
  const auto pin = pin_->text().toStdString();
  try {
    // Runs before the comparison, so a PIN that breaks the rule and also differs from its
    // confirmation gets the rule's message.
    PINVault::validate(pin);
  } catch (const PINError& error) {
    setError(QString::fromStdString(ErrorText::message(error)));
    return;
  }
  if (pin_->text() != confirmation_->text()) {
    setError(QString::fromStdString(ErrorText::message(PINError::mismatch())));
    return;
  }
  setWorking(true);
  // Either object may be destroyed before the owner answers; QPointer then turns null instead of
  // dangling.
  QPointer<PINSetupView> self(this);
  QPointer<AppModel> model(&model_);
  model_.lock().confirmDeviceOwner(uiText("Change the app PIN"), [self, model,
                                                                  pin](const DeviceAuthResult& result) {
    // Without the model there is nowhere to store the PIN, whereas a missing sheet just means that
    // nothing is shown.
    if (!model) return;
    if (result.kind != DeviceAuthResult::Case::success) {
      if (!self) return;
      // Each way back to an open sheet clears the flag first, or Save would stay disabled and the
      // user could not try again.
      self->setWorking(false);
      // The owner's own Cancel says nothing; a refusal says why nothing changed.
      if (result.kind == DeviceAuthResult::Case::failed)
        self->setError(QString::fromStdString(result.message));
      if (result.kind == DeviceAuthResult::Case::unavailable)
        self->setError(uiQText("The login password cannot be checked on this computer. Use the app PIN."));
      return;
    }
    // A sheet closed meanwhile does not stop the save.
    model->setAppPIN(pin, [self, model](bool stored) {
      if (!self) return;
      // On failure the sheet stays open with both fields filled, and the model's last error, if
      // there is one, is shown.
      self->setWorking(false);
      if (stored)
        self->accept();
      else if (model && model->lastError())
        self->setError(QString::fromStdString(*model->lastError()));
    });
  });
}

}  // namespace cvl
