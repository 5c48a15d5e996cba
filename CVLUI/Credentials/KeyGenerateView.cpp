#include "CVLUI/Credentials/KeyGenerateView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

const std::vector<KeyGenerateView::Choice>& KeyGenerateView::choices() {
  static const std::vector<Choice> list = {
      {"Ed25519", SSHKeyGenerationType::ed25519()},
      {"ECDSA P-256", SSHKeyGenerationType::ecdsaP256()},
      {"ECDSA P-384", SSHKeyGenerationType::ecdsaP384()},
      {"RSA 3072", SSHKeyGenerationType::rsa(3072)},
      {"RSA 4096", SSHKeyGenerationType::rsa(4096)},
  };
  return list;
}

KeyGenerateView::KeyGenerateView(AppModel& model, QWidget* parent)
    : EditorChrome(uiQText("Generate Key"), uiQText("Generate"), [this] { return generate(); }, parent),
      model_(model),
      name_(new QLineEdit),
      type_(new QComboBox),
      passphrase_(new QLineEdit),
      confirmation_(new QLineEdit),
      progress_(new QLabel(uiQText("Generating…"))) {
  setObjectName("keyGenerateView");
  QFormLayout* rows = nullptr;
  content()->addWidget(CredentialForm::section({}, &rows));
  name_->setObjectName("nameField");
  name_->setPlaceholderText(uiQText("Name"));
  rows->addRow(uiQText("Name"), name_);
  type_->setObjectName("typePicker");
  for (const auto& choice : choices()) type_->addItem(choice.title);
  rows->addRow(uiQText("Type"), type_);
  content()->addWidget(CredentialForm::section(uiQText("Passphrase (optional)"), &rows));
  for (auto* field : {passphrase_, confirmation_}) field->setEchoMode(QLineEdit::Password);
  passphrase_->setObjectName("passphraseField");
  confirmation_->setObjectName("confirmationField");
  rows->addRow(uiQText("Passphrase"), passphrase_);
  rows->addRow(uiQText("Confirm"), confirmation_);
  rows->addRow(CredentialForm::footer(uiQText("A key with a passphrase asks for it when it is used.")));
  progress_->setObjectName("progress");
  progress_->hide();
  content()->addWidget(progress_);
}

bool KeyGenerateView::generate() {
  if (generating_) return false;
  const auto name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
  if (name.empty()) {
    setError(uiQText("Enter a name."));
    return false;
  }
  auto passphrase = CredentialForm::takeSecret(*passphrase_);
  const auto confirmation = CredentialForm::takeSecret(*confirmation_);
  if (passphrase.text() != confirmation.text()) {
    setError(uiQText("The passphrases do not match."));
    return false;
  }
  setError(std::nullopt);
  const auto type = choices().at(static_cast<std::size_t>(std::max(0, type_->currentIndex()))).type;
  setGenerating(true);
  // The new key goes to the secret store on the same worker that made it.
  Task::run(
      [type, name, passphrase = std::move(passphrase), database = model_.database(),
       secrets = model_.secrets().workerStore()] {
        const auto given =
            passphrase.empty() ? std::nullopt : std::optional<std::string_view>(passphrase.text());
        auto key = SSHKeyGenerator::generate(type, name, given, rounds);
        NewKey record;
        record.name = name;
        record.keyType = type.kind == SSHKeyGenerationType::Case::ed25519 ? SSHKeyType::ed25519
                         : type.kind == SSHKeyGenerationType::Case::rsa   ? SSHKeyType::rsa
                                                                          : SSHKeyType::ecdsa;
        record.publicKey = key.publicKey.line();
        record.secret = std::move(key.privateKey);
        record.hasPassphrase = given.has_value();
        return storeNewKey(database, *secrets, std::move(record), Date::clock::now());
      },
      [view = QPointer<KeyGenerateView>(this)](TaskResult<SSHKeyRecord> result) {
        if (!view) return;
        try {
          view->generated_ = result.value();
        } catch (...) {
          view->setError(QString::fromStdString(ErrorText::credentialsMessage(std::current_exception())));
        }
        view->setGenerating(false);
        emit view->generationEnded();
        if (view->generated_) view->accept();
      });
  return false;
}

void KeyGenerateView::setGenerating(bool generating) {
  generating_ = generating;
  progress_->setVisible(generating);
  setActionDisabled(generating);
  for (QWidget* field : {static_cast<QWidget*>(name_), static_cast<QWidget*>(type_),
                         static_cast<QWidget*>(passphrase_), static_cast<QWidget*>(confirmation_)}) {
    field->setEnabled(!generating);
  }
}

}  // namespace cvl
