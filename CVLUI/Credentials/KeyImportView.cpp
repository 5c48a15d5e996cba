#include "CVLUI/Credentials/KeyImportView.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <system_error>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUI/Credentials/KeyCertificateViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// At most one byte more than a key may hold, so a larger file is refused as too large.
SecretBytes readKeyFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::system_error(errno, std::generic_category(), path.filename().string());
  SecretBytes bytes(KeyImportCandidate::maxKeyTextBytes + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  SecretBytes read(ByteView(bytes.data(), static_cast<std::size_t>(file.gcount())));
  return read;
}

QPlainTextEdit* keyEditor(const char* objectName, int height) {
  auto* editor = new QPlainTextEdit;
  editor->setObjectName(objectName);
  editor->setFont(CredentialForm::monospacedCaption());
  editor->setMinimumHeight(height);
  return editor;
}

}  // namespace

KeyImportView::KeyImportView(AppModel& model, QWidget* parent)
    : EditorChrome(uiQText("Import Key"), uiQText("Import"),
                   AsyncAction([this](std::function<void(bool)> finish) { importKey(std::move(finish)); }),
                   parent),
      model_(model),
      name_(new QLineEdit),
      privateKey_(keyEditor("privateKeyField", 110)),
      publicKey_(keyEditor("publicKeyField", 50)),
      certificate_(new KeyImportCertificateSection) {
  setObjectName("keyImportView");
  QFormLayout* rows = nullptr;
  content()->addWidget(CredentialForm::section({}, &rows));
  name_->setObjectName("nameField");
  name_->setPlaceholderText(uiQText("Name"));
  rows->addRow(uiQText("Name"), name_);

  auto* keySection = CredentialForm::section(uiQText("Private Key"), &rows);
  privateKey_->setPlaceholderText("-----BEGIN OPENSSH PRIVATE KEY-----");
  rows->addRow(privateKey_);
  auto* choose = new QPushButton(uiQText("Choose File…"));
  choose->setObjectName("choosePrivateKey");
  choose->setAutoDefault(false);
  connect(choose, &QPushButton::clicked, this, [this] {
    const auto file = QFileDialog::getOpenFileName(this, uiQText("Choose File"));
    if (!file.isEmpty()) loadPrivateKeyFile(std::filesystem::path(file.toStdString()));
  });
  rows->addRow(choose);
  rows->addRow(uiQText("Public Key"), publicKey_);
  publicKey_->setPlaceholderText("ssh-ed25519 AAAA…");
  rows->addRow(CredentialForm::footer(
      uiQText("OpenSSH keys carry their public key. For PEM and PKCS #8 keys, also paste the public key (the .pub "
              "file). An encrypted key asks for its passphrase when it is used.")));
  content()->addWidget(keySection);
  content()->addWidget(certificate_);
  setActionDisabled(true);
  connect(privateKey_, &QPlainTextEdit::textChanged, this,
          [this] { setActionDisabled(privateKey_->document()->isEmpty()); });
}

KeyImportView::~KeyImportView() { privateKey_->clear(); }

void KeyImportView::loadPrivateKeyFile(const std::filesystem::path& path) {
  try {
    auto bytes = readKeyFile(path);
    privateKey_->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())));
    if (name_->text().isEmpty()) name_->setText(QString::fromStdString(path.filename().string()));
    auto publicPath = path;
    publicPath += ".pub";
    if (publicKey_->toPlainText().trimmed().isEmpty() && std::filesystem::is_regular_file(publicPath)) {
      std::ifstream file(publicPath);
      std::string line;
      std::getline(file, line);
      publicKey_->setPlainText(QString::fromStdString(line));
    }
    setError(std::nullopt);
  } catch (...) {
    setError(QString::fromStdString(ErrorText::credentialsMessage(std::current_exception())));
  }
}

void KeyImportView::importKey(std::function<void(bool)> done) {
  NewKey key;
  try {
    auto secret = CredentialForm::secretText(privateKey_->toPlainText());
    const auto candidate = KeyImportCandidate::inspect(secret, publicKey_->toPlainText().toStdString());
    key.name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
    if (key.name.empty()) key.name = candidate.publicKey.comment;
    if (key.name.empty()) key.name = uiText("Imported Key");
    key.keyType = candidate.keyType;
    key.publicKey = candidate.publicKey.line();
    key.secret = std::move(secret);
    key.hasPassphrase = candidate.isEncrypted;
    const auto certificate = certificate_->certificate().trimmed();
    if (!certificate.isEmpty()) key.certificate = certificate.toStdString();
  } catch (...) {
    setError(QString::fromStdString(ErrorText::credentialsMessage(std::current_exception())));
    return done(false);
  }
  model_.secrets().run(
      [database = model_.database(), key = std::move(key)](SecretStore& secrets) mutable {
        return storeNewKey(database, secrets, std::move(key), Date::clock::now());
      },
      [view = QPointer<KeyImportView>(this), done = std::move(done)](TaskResult<SSHKeyRecord> result) {
        if (!view) return;
        if (!result.hasValue()) {
          view->setError(QString::fromStdString(ErrorText::credentialsMessage(result.error())));
          return done(false);
        }
        view->imported_ = result.value();
        view->privateKey_->clear();
        view->setError(std::nullopt);
        done(true);
      });
}

void KeyImportView::done(int result) {
  privateKey_->clear();
  EditorChrome::done(result);
}

}  // namespace cvl
