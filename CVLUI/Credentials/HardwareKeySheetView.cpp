#include "CVLUI/Credentials/HardwareKeySheetView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

QString titleOf(HardwareKeySheet sheet) {
  switch (sheet) {
    case HardwareKeySheet::generateSecureEnclave:
      return uiQText("New TPM Key");
    case HardwareKeySheet::generateSecurityKey:
      return uiQText("New Security Key");
    case HardwareKeySheet::importSecurityKey:
      return uiQText("Import Security Key");
  }
  return {};
}

QLineEdit* nameRow(QFormLayout& rows) {
  auto* field = new QLineEdit;
  field->setObjectName("nameField");
  rows.addRow(uiQText("Name"), field);
  return field;
}

QString actionOf(HardwareKeySheet sheet) {
  return sheet == HardwareKeySheet::importSecurityKey ? uiQText("Import") : uiQText("Create");
}

}  // namespace

SecurityKeyHandle securityKeyHandle(const SecretBytes& keyFile) {
  try {
    return SecurityKeyHandle::parseKeyFile(Text::trimmingWhitespaceAndNewlines(keyFile.text()), std::nullopt);
  } catch (const SSHKeyError&) {
    throw HardwareKeyImportError::notASecurityKeyFile();
  }
}

SecurityKeyHandle enrolSecurityKey(const SecurityKeyClient& client, SecurityKeyHandle::Algorithm algorithm,
                                   bool requireUserVerification, const std::string& keyName, std::stop_token stop) {
  if (!client.connector || !client.interaction) throw HardwareKeyImportError::securityKeysUnavailable();
  auto handle = client.makeCredential(algorithm, "ssh:", requireUserVerification, false, keyName, std::move(stop));
  handle.comment = keyName;
  return handle;
}

SSHKeyRecord storeSecureEnclaveKey(const AppDatabase& database, SecretStore& secrets, const std::string& name,
                                   const SecretBytes& dataRepresentation, const Bytes& publicKeyBlob,
                                   bool requireUserPresence) {
  NewKey key;
  key.name = name;
  key.keyType = SSHKeyType::ecdsa;
  key.publicKey = "ecdsa-sha2-nistp256 " + base64Encode(publicKeyBlob) + " " + name;
  key.secret = SecretBytes(std::string_view(base64Encode(dataRepresentation.view())));
  key.storage = SSHKeyStorage::secureEnclave;
  key.userVerification = requireUserPresence;
  return storeNewKey(database, secrets, std::move(key), Date::clock::now());
}

SSHKeyRecord storeSecurityKey(const AppDatabase& database, SecretStore& secrets, const std::string& name,
                              const SecurityKeyHandle& handle) {
  NewKey key;
  key.name = name;
  key.keyType =
      handle.algorithm == SecurityKeyHandle::Algorithm::ed25519 ? SSHKeyType::ed25519 : SSHKeyType::ecdsa;
  key.publicKey = handle.publicKeyLine();
  key.secret = SecretBytes(std::string_view(handle.keyFileText()));
  key.storage = SSHKeyStorage::securityKey;
  key.userVerification = handle.requiresUserVerification();
  return storeNewKey(database, secrets, std::move(key), Date::clock::now());
}

HardwareKeySheetView::HardwareKeySheetView(AppModel& model, HardwareKeySheet sheet, QWidget* parent)
    : EditorChrome(titleOf(sheet), actionOf(sheet), [this] { return perform(); }, parent),
      model_(model),
      sheet_(sheet) {
  setObjectName("hardwareKeySheet");
  QFormLayout* rows = nullptr;
  switch (sheet) {
    case HardwareKeySheet::generateSecureEnclave:
      content()->addWidget(CredentialForm::section({}, &rows));
      name_ = nameRow(*rows);
      verification_ = new QCheckBox(uiQText("Require Login Password"));
      verification_->setObjectName("verificationToggle");
      rows->addRow(verification_);
      rows->addRow(CredentialForm::footer(
          uiQText("The key is made inside this computer's TPM and never leaves it: it works only on this computer.")));
      checkTPM();
      break;
    case HardwareKeySheet::generateSecurityKey:
      content()->addWidget(CredentialForm::section({}, &rows));
      name_ = nameRow(*rows);
      algorithm_ = new QComboBox;
      algorithm_->setObjectName("algorithmPicker");
      algorithm_->addItem("Ed25519");
      algorithm_->addItem("ECDSA P-256");
      rows->addRow(uiQText("Type"), algorithm_);
      verification_ = new QCheckBox(uiQText("Require PIN"));
      verification_->setObjectName("verificationToggle");
      rows->addRow(verification_);
      rows->addRow(CredentialForm::footer(
          uiQText("Plug in the security key and touch it when it blinks. The private key never leaves it.")));
      break;
    case HardwareKeySheet::importSecurityKey:
      content()->addWidget(CredentialForm::section({}, &rows));
      name_ = nameRow(*rows);
      keyFile_ = new QPlainTextEdit;
      keyFile_->setObjectName("keyFileField");
      keyFile_->setFont(CredentialForm::monospacedCaption());
      keyFile_->setMinimumHeight(110);
      keyFile_->setPlaceholderText("-----BEGIN OPENSSH PRIVATE KEY-----");
      rows->addRow(keyFile_);
      rows->addRow(CredentialForm::footer(
          uiQText("The id_ecdsa_sk or id_ed25519_sk file made by ssh-keygen -t ecdsa-sk or ed25519-sk.")));
      break;
  }
}

HardwareKeySheetView::~HardwareKeySheetView() {
  if (task_) task_->cancel();
  if (keyFile_) keyFile_->clear();
}

bool HardwareKeySheetView::perform() {
  if (working_) return false;
  switch (sheet_) {
    case HardwareKeySheet::generateSecureEnclave:
      return generateInTPM();
    case HardwareKeySheet::generateSecurityKey:
      return enrol();
    case HardwareKeySheet::importSecurityKey:
      return importFile();
  }
  return false;
}

void HardwareKeySheetView::checkTPM() {
  working_ = true;
  setActionDisabled(true);
  task_ = Task::run([] { SecureEnclaveSigner::checkAvailable(); },
                    [view = QPointer<HardwareKeySheetView>(this)](TaskResult<void> result) {
                      if (!view) return;
                      view->working_ = false;
                      view->task_.reset();
                      if (result.hasValue()) {
                        view->setActionDisabled(false);
                      } else {
                        // Nothing can be made here: the sheet only says why.
                        view->setError(QString::fromStdString(ErrorText::credentialsMessage(result.error())));
                        view->actionButton()->hide();
                        view->cancelButton()->setText(uiQText("Done"));
                      }
                      emit view->workEnded();
                    });
}

bool HardwareKeySheetView::generateInTPM() {
  auto name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
  if (name.empty()) name = uiText("TPM Key");
  const bool presence = verification_->isChecked();
  working_ = true;
  setActionDisabled(true);
  setError(std::nullopt);
  task_ = Task::run(
      [presence, name, database = model_.database(), secrets = model_.secrets().workerStore()] {
        const auto [data, blob] = SecureEnclaveSigner::generateKey(presence);
        return storeSecureEnclaveKey(database, *secrets, name, data, blob, presence);
      },
      finishing());
  return false;
}

bool HardwareKeySheetView::enrol() {
  auto name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
  if (name.empty()) name = uiText("Security Key");
  const auto algorithm = algorithm_->currentIndex() == 1 ? SecurityKeyHandle::Algorithm::ecdsaP256
                                                         : SecurityKeyHandle::Algorithm::ed25519;
  const bool verify = verification_->isChecked();
  working_ = true;
  setActionDisabled(true);
  setError(std::nullopt);
  task_ = Task::run(
      [client = model_.securityKeys, algorithm, verify, name, database = model_.database(),
       secrets = model_.secrets().workerStore()](std::stop_token stop) {
        return storeSecurityKey(database, *secrets, name,
                                enrolSecurityKey(client, algorithm, verify, name, std::move(stop)));
      },
      finishing());
  return false;
}

std::function<void(TaskResult<SSHKeyRecord>)> HardwareKeySheetView::finishing() {
  return [view = QPointer<HardwareKeySheetView>(this)](TaskResult<SSHKeyRecord> result) {
    if (!view) return;
    if (!result.hasValue()) return view->finish(std::nullopt, result.error());
    view->finish(result.value(), nullptr);
  };
}

bool HardwareKeySheetView::importFile() {
  std::optional<SecurityKeyHandle> handle;
  std::string name;
  try {
    handle = securityKeyHandle(CredentialForm::takeSecret(*keyFile_));
    name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
    if (name.empty()) name = handle->comment.empty() ? uiText("Security Key") : handle->comment;
  } catch (...) {
    setError(QString::fromStdString(ErrorText::credentialsMessage(std::current_exception())));
    return false;
  }
  working_ = true;
  setActionDisabled(true);
  setError(std::nullopt);
  task_ = Task::run(
      [handle = *handle, name, database = model_.database(), secrets = model_.secrets().workerStore()] {
        return storeSecurityKey(database, *secrets, name, handle);
      },
      finishing());
  return false;
}

void HardwareKeySheetView::finish(std::optional<SSHKeyRecord> record, std::exception_ptr error) {
  working_ = false;
  task_.reset();
  setActionDisabled(false);
  stored_ = std::move(record);
  if (error) setError(QString::fromStdString(ErrorText::credentialsMessage(error)));
  emit workEnded();
  if (stored_) accept();
}

}  // namespace cvl
