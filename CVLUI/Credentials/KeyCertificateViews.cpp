#include "CVLUI/Credentials/KeyCertificateViews.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cerrno>
#include <limits>
#include <system_error>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/CertificateText.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using CredentialForm::Tone;

namespace {

constexpr std::size_t maxCertificateFileBytes = 65536;

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& value : values) {
    if (!text.empty()) text += ", ";
    text += value;
  }
  return text;
}

QLabel* secondaryText(const QString& text) {
  auto* label = new QLabel(text);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// An option with a value is a labelled row; one without is its name alone.
void addOptions(QFormLayout& rows, const std::vector<SSHCertificate::Option>& options, const QString& none) {
  if (options.empty()) {
    rows.addRow(secondaryText(none));
    return;
  }
  for (const auto& option : options) {
    if (option.value) {
      auto* label = new QLabel(QString::fromStdString(option.name));
      label->setTextFormat(Qt::PlainText);
      rows.addRow(label, CredentialForm::codeValue(*option.value));
    } else {
      auto* name = new QLabel(QString::fromStdString(option.name));
      name->setTextFormat(Qt::PlainText);
      name->setFont(CredentialForm::monospacedCaption());
      rows.addRow(name);
    }
  }
}

QPushButton* chooseFileButton(QWidget* owner, const std::function<void(const std::filesystem::path&)>& load) {
  auto* button = new QPushButton(uiQText("Choose File…"));
  button->setObjectName("chooseFile");
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, owner, [owner, load] {
    const auto file = QFileDialog::getOpenFileName(owner, uiQText("Choose File"));
    if (!file.isEmpty()) load(std::filesystem::path(file.toStdString()));
  });
  return button;
}

QPlainTextEdit* certificateEditor() {
  auto* editor = new QPlainTextEdit;
  editor->setObjectName("certificateField");
  editor->setFont(CredentialForm::monospacedCaption());
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  return editor;
}

}  // namespace

std::string readCertificateFile(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), path.filename().string());
  std::string bytes(maxCertificateFileBytes + 1, '\0');
  std::size_t filled = 0;
  // One request of up to 65,537 bytes; short reads of the kernel are completed.
  while (filled < bytes.size()) {
    const auto count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      throw std::system_error(error, std::generic_category(), path.filename().string());
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  bytes.resize(filled);
  if (filled > maxCertificateFileBytes || !Text::decodeUTF8Strict(ByteView(
                                               reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
    throw KeyCertificateError::unreadable(SSHCertificateError::invalidFormat("file too large or not text"));
  }
  return bytes;
}

// --- CertificateStatusSection ---

std::vector<CertificateStatusSection::Row> CertificateStatusSection::rows(
    const SSHCertificate& certificate, const std::optional<std::string>& publicKey, Date now) {
  std::vector<Row> rows;
  const bool signed_ = certificate.hasValidCASignature();
  if (!signed_) {
    rows.push_back({uiText("The CA's signature on this certificate is not valid."), "exclamationmark.triangle.fill",
                    Tone::red});
  }
  const auto validity = certificate.validity(now);
  switch (validity.validityCase) {
    case SSHCertificate::Validity::Case::valid:
      if (signed_) rows.push_back({uiText("Valid now"), "checkmark.seal.fill", Tone::green});
      break;
    case SSHCertificate::Validity::Case::expired:
      rows.push_back({message(UserCertificateProblem::expired(*validity.date)), "exclamationmark.triangle.fill",
                      Tone::orange});
      break;
    case SSHCertificate::Validity::Case::notYetValid:
      rows.push_back({message(UserCertificateProblem::notYetValid(*validity.date)), "clock.badge.exclamationmark",
                      Tone::orange});
      break;
  }
  if (certificate.rawKind != static_cast<std::uint32_t>(SSHCertificate::Kind::user)) {
    rows.push_back({message(UserCertificateProblem::notUserCertificate()), "exclamationmark.triangle.fill",
                    Tone::orange});
  } else if (certificate.principals.empty()) {
    rows.push_back({message(UserCertificateProblem::noPrincipals()), "exclamationmark.triangle.fill", Tone::orange});
  }
  if (publicKey && !certificate.matchesPublicKey(*publicKey)) {
    rows.push_back({message(UserCertificateProblem::keyMismatch()), "exclamationmark.triangle.fill", Tone::red});
  }
  return rows;
}

CertificateStatusSection::CertificateStatusSection(const SSHCertificate& certificate,
                                                   const std::optional<std::string>& publicKey, Date now,
                                                   QWidget* parent)
    : QGroupBox(parent) {
  setObjectName("certificateStatus");
  auto* layout = new QVBoxLayout(this);
  for (const auto& row : rows(certificate, publicKey, now)) {
    layout->addWidget(CredentialForm::symbolRow(QString::fromStdString(row.text), row.symbol, row.tone, "statusRow"));
  }
}

// --- CertificateDetailsSections ---

std::string CertificateDetailsSections::kindText(std::uint32_t rawKind) {
  if (rawKind == 1) return uiText("User certificate");
  if (rawKind == 2) return uiText("Host certificate");
  return uiText("Unknown (%1)", {std::to_string(rawKind)});
}

std::vector<CertificateDetailsSections::Field> CertificateDetailsSections::details(const SSHCertificate& certificate) {
  return {
      {uiText("Type"), certificate.certificateType},
      {uiText("Kind"), kindText(certificate.rawKind), false},
      {uiText("Key ID"), certificate.keyID},
      {uiText("Serial"), std::to_string(certificate.serial)},
      {uiText("Principals"), certificate.principals.empty() ? uiText("(none)") : joined(certificate.principals)},
      {uiText("Valid from"),
       certificate.validAfter == 0 ? uiText("Always") : certificateDateText(certificate.validAfter), false},
      {uiText("Valid until"), certificate.validBefore == std::numeric_limits<std::uint64_t>::max()
                                  ? uiText("Forever")
                                  : certificateDateText(certificate.validBefore),
       false},
      {uiText("Key fingerprint"), certificate.publicKeyFingerprint()},
  };
}

std::vector<CertificateDetailsSections::Field> CertificateDetailsSections::authority(
    const SSHCertificate& certificate) {
  return {
      {uiText("CA key type"), certificate.caKeyAlgorithm().value_or("?")},
      {uiText("CA fingerprint"), certificate.caFingerprint()},
      {uiText("Signature"), certificate.signatureAlgorithm().value_or("?")},
  };
}

CertificateDetailsSections::CertificateDetailsSections(const SSHCertificate& certificate, QWidget* parent)
    : QWidget(parent) {
  setObjectName("certificateDetails");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const auto addFields = [&](const QString& header, const std::vector<Field>& fields) {
    QFormLayout* rows = nullptr;
    layout->addWidget(CredentialForm::section(header, &rows));
    for (const auto& field : fields) {
      auto* label = new QLabel(QString::fromStdString(field.label));
      if (!field.code) {
        auto* value = new QLabel(QString::fromStdString(field.value));
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rows->addRow(label, value);
      } else {
        rows->addRow(label, CredentialForm::codeValue(field.value));
      }
    }
    return rows;
  };
  addFields(uiQText("Details"), details(certificate));
  addFields(uiQText("Certificate Authority"), authority(certificate));
  addOptions(*addFields(uiQText("Critical Options"), {}), certificate.criticalOptions,
             uiQText("None (no restrictions)"));
  addOptions(*addFields(uiQText("Extensions"), {}), certificate.extensions, uiQText("None"));
}

// --- KeyCertificateBadge ---

bool KeyCertificateBadge::isUsable(const SSHKeyRecord& key, Date now) {
  const auto certificate = parsedCertificate(key);
  return certificate && certificate->validity(now) == SSHCertificate::Validity::valid() &&
         certificate->rawKind == static_cast<std::uint32_t>(SSHCertificate::Kind::user) &&
         certificate->hasValidCASignature();
}

KeyCertificateBadge::KeyCertificateBadge(const SSHKeyRecord& key, Date now, QWidget* parent) : QLabel(parent) {
  setObjectName("certificateBadge");
  if (!key.certificate) {
    hide();
    return;
  }
  const bool usable = isUsable(key, now);
  const char* symbol = usable ? "checkmark.seal" : "exclamationmark.triangle";
  setProperty("symbol", symbol);
  setPixmap(SymbolIcon::icon(symbol).pixmap(12, 12));
  setToolTip(usable ? uiQText("Has a certificate") : uiQText("The certificate cannot be used now"));
  setAccessibleName(toolTip());
}

// --- KeyImportCertificateSection ---

KeyImportCertificateSection::KeyImportCertificateSection(QWidget* parent)
    : QGroupBox(uiQText("Certificate (optional)"), parent), field_(certificateEditor()), errorLabel_(new QLabel) {
  setObjectName("certificateSection");
  auto* rows = new QFormLayout(this);
  field_->setPlaceholderText("ssh-ed25519-cert-v01@openssh.com AAAA…");
  const int line = field_->fontMetrics().lineSpacing();
  field_->setMinimumHeight(line + 12);
  field_->setMaximumHeight(line * 4 + 12);
  rows->addRow(uiQText("Certificate"), field_);
  rows->addRow(chooseFileButton(this, [this](const std::filesystem::path& path) { importFile(path); }));
  errorLabel_->setObjectName("certificateFileError");
  errorLabel_->setWordWrap(true);
  auto font = errorLabel_->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  errorLabel_->setFont(font);
  auto palette = errorLabel_->palette();
  palette.setColor(QPalette::WindowText, CredentialForm::color(Tone::red));
  errorLabel_->setPalette(palette);
  errorLabel_->hide();
  rows->addRow(errorLabel_);
  rows->addRow(CredentialForm::footer(
      uiQText("An OpenSSH user certificate for this key (the -cert.pub file), if your servers trust a CA.")));
}

QString KeyImportCertificateSection::certificate() const { return field_->toPlainText(); }

void KeyImportCertificateSection::setCertificate(const QString& text) { field_->setPlainText(text); }

void KeyImportCertificateSection::importFile(const std::filesystem::path& path) {
  try {
    setCertificate(QString::fromStdString(readCertificateFile(path)).trimmed());
  } catch (...) {
    importFailed(std::current_exception());
  }
}

void KeyImportCertificateSection::importFailed(std::exception_ptr error) {
  setError(QString::fromStdString(ErrorText::message(error)));
}

void KeyImportCertificateSection::setError(QString error) {
  error_ = error;
  errorLabel_->setText(error);
  errorLabel_->show();
}

// --- KeyCertificateView ---

KeyCertificateView::KeyCertificateView(AppModel& model, UUID keyID, QWidget* parent)
    : QDialog(parent),
      model_(model),
      keyID_(keyID),
      certificateSections_(new QVBoxLayout),
      pasted_(certificateEditor()),
      attach_(new QPushButton),
      errorPlace_(new QVBoxLayout) {
  setObjectName("keyCertificateView");
  setWindowModality(Qt::WindowModal);
  setMinimumSize(480, 460);
  auto* layout = new QVBoxLayout(this);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* form = new QWidget;
  auto* formLayout = new QVBoxLayout(form);
  certificateSections_->setContentsMargins(0, 0, 0, 0);
  formLayout->addLayout(certificateSections_);
  QFormLayout* rows = nullptr;
  formLayout->addWidget(CredentialForm::section(uiQText("Certificate"), &rows));
  pasted_->setMinimumHeight(90);
  rows->addRow(pasted_);
  rows->addRow(chooseFileButton(this, [this](const std::filesystem::path& path) { importFile(path); }));
  attach_->setObjectName("attachCertificate");
  attach_->setAutoDefault(false);
  connect(attach_, &QPushButton::clicked, this, &KeyCertificateView::attach);
  rows->addRow(attach_);
  rows->addRow(CredentialForm::footer(
      uiQText("Paste the contents of the -cert.pub file made by ssh-keygen -s for this key. Certificates are "
              "public and sync with the key.")));
  errorPlace_->setContentsMargins(0, 0, 0, 0);
  formLayout->addLayout(errorPlace_);
  formLayout->addStretch();
  scroll->setWidget(form);
  layout->addWidget(scroll);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* done = new QPushButton(uiQText("Done"));
  done->setObjectName("done");
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(done);
  layout->addLayout(buttons);
  connect(pasted_, &QPlainTextEdit::textChanged, this,
          [this] { attach_->setEnabled(!pasted_->toPlainText().trimmed().isEmpty()); });
  connect(&model_, &AppModel::libraryChanged, this, &KeyCertificateView::render);
  render();
  resize(sizeHint());
}

void KeyCertificateView::render() {
  while (auto* item = certificateSections_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto* key = model_.library().key(keyID_);
  setWindowTitle(key ? uiQText("Certificate of \"%1\"", {key->name}) : uiQText("Certificate"));
  const bool hasCertificate = key && key->certificate;
  attach_->setText(hasCertificate ? uiQText("Replace Certificate") : uiQText("Attach Certificate"));
  attach_->setEnabled(!pasted_->toPlainText().trimmed().isEmpty());
  if (!hasCertificate) return;
  std::optional<SSHCertificate> certificate;
  try {
    certificate = SSHCertificate::parse(*key->certificate);
  } catch (...) {
  }
  if (certificate) {
    certificateSections_->addWidget(new CertificateStatusSection(*certificate, key->publicKey, Date::clock::now()));
    certificateSections_->addWidget(new CertificateDetailsSections(*certificate));
  } else {
    auto* box = new QGroupBox;
    box->setObjectName("certificateUnreadable");
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(CredentialForm::symbolRow(uiQText("The certificate could not be read."),
                                                   "exclamationmark.triangle", Tone::plain));
    certificateSections_->addWidget(box);
  }
  auto* actions = new QGroupBox;
  actions->setObjectName("certificateActions");
  auto* actionsLayout = new QVBoxLayout(actions);
  auto* copy = new QPushButton(uiQText("Copy Certificate"));
  copy->setObjectName("copyCertificate");
  copy->setAutoDefault(false);
  connect(copy, &QPushButton::clicked, this, &KeyCertificateView::copyCertificate);
  auto* remove = new QPushButton(uiQText("Remove Certificate"));
  remove->setObjectName("removeCertificate");
  remove->setAutoDefault(false);
  auto palette = remove->palette();
  palette.setColor(QPalette::ButtonText, CredentialForm::color(Tone::red));
  remove->setPalette(palette);
  connect(remove, &QPushButton::clicked, this, &KeyCertificateView::remove);
  actionsLayout->addWidget(copy);
  actionsLayout->addWidget(remove);
  certificateSections_->addWidget(actions);
}

void KeyCertificateView::attach() { save(pasted_->toPlainText().toStdString()); }

void KeyCertificateView::save(const std::optional<std::string>& text) {
  try {
    setKeyCertificate(model_.database(), keyID_, text, Date::clock::now());
  } catch (...) {
    setError(ErrorText::message(std::current_exception()));
    return;
  }
  pasted_->clear();
  setError(std::nullopt);
}

void KeyCertificateView::copyCertificate() {
  const auto* key = model_.library().key(keyID_);
  if (key && key->certificate) model_.copyPublic(*key->certificate);
}

void KeyCertificateView::importFile(const std::filesystem::path& path) {
  try {
    pasted_->setPlainText(QString::fromStdString(readCertificateFile(path)));
  } catch (...) {
    importFailed(std::current_exception());
  }
}

void KeyCertificateView::importFailed(std::exception_ptr error) { setError(ErrorText::message(error)); }

void KeyCertificateView::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  delete errorRow_;
  errorRow_ = nullptr;
  if (error_) {
    errorRow_ = CredentialForm::errorRow(QString::fromStdString(*error_));
    errorPlace_->addWidget(errorRow_);
  }
}

}  // namespace cvl
