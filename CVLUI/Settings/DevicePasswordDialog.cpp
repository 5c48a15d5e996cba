#include "CVLUI/Settings/DevicePasswordDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "CVLUI/App/UIText.h"

namespace cvl {

namespace {

void askSecret(QWidget* parent, const std::string& reason, const QString& fieldLabel,
               std::function<void(std::optional<SecretBytes>)> answer) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(uiQText("Authentication Required"));
  auto* layout = new QFormLayout(dialog);
  auto* label = new QLabel(QString::fromStdString(reason), dialog);
  label->setWordWrap(true);
  layout->addRow(label);
  auto* field = new QLineEdit(dialog);
  field->setEchoMode(QLineEdit::Password);
  layout->addRow(fieldLabel, field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto shared = std::make_shared<std::function<void(std::optional<SecretBytes>)>>(std::move(answer));
  QObject::connect(dialog, &QDialog::finished, dialog, [field, shared](int result) {
    std::optional<SecretBytes> password;
    if (result == QDialog::Accepted) password = SecretBytes(std::string_view(field->text().toStdString()));
    field->clear();
    if (auto handler = std::exchange(*shared, nullptr)) handler(std::move(password));
  });
  dialog->open();
}

}  // namespace

void DevicePasswordDialog::askPassword(QWidget* parent, const std::string& reason,
                                       std::function<void(std::optional<SecretBytes>)> answer) {
  askSecret(parent, reason, uiQText("Password:"), std::move(answer));
}

void DevicePasswordDialog::askPIN(QWidget* parent, const std::string& reason,
                                  std::function<void(std::optional<SecretBytes>)> answer) {
  askSecret(parent, reason, uiQText("App PIN"), std::move(answer));
}

void DevicePasswordDialog::confirm(QWidget* parent, const std::string& reason, std::function<void(bool)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, uiQText("Confirm"), QString::fromStdString(reason),
                              QMessageBox::NoButton, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  auto* allow = box->addButton(uiQText("Allow"), QMessageBox::AcceptRole);
  auto* refuse = box->addButton(uiQText("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
  QObject::connect(box, &QMessageBox::finished, box, [box, allow, shared](int) {
    if (auto handler = std::exchange(*shared, nullptr)) handler(box->clickedButton() == allow);
  });
  box->open();
}

}  // namespace cvl
