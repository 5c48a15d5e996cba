#pragma once

// Qt's `forever` keyword would replace the certificate's member of that name.
#pragma push_macro("forever")
#undef forever
#include "CVLCore/Trust/KeyCertificates.h"
#include "CVLCore/Trust/SSHCertificate.h"
#pragma pop_macro("forever")

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLUI/Credentials/CredentialForm.h"

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;

// The text of a certificate file the user picked: at most 64 KiB of UTF-8, unchanged. A file
// that cannot be opened or read throws std::system_error; a larger or non-text file throws
// KeyCertificateError unreadable (invalid format).
std::string readCertificateFile(const std::filesystem::path& path);

// One to four coloured rows: whether the CA's signature holds, whether the certificate is valid
// now, whether it is a user certificate with principals, and whether it certifies the key.
class CertificateStatusSection : public QGroupBox {
  Q_OBJECT

 public:
  struct Row {
    std::string text;
    std::string symbol;
    CredentialForm::Tone tone;
    bool operator==(const Row&) const = default;
  };

  CertificateStatusSection(const SSHCertificate& certificate, const std::optional<std::string>& publicKey,
                           Date now, QWidget* parent = nullptr);

  static std::vector<Row> rows(const SSHCertificate& certificate, const std::optional<std::string>& publicKey,
                               Date now);
};

// Every field a user may need to check, in four sections: details, certificate authority,
// critical options and extensions.
class CertificateDetailsSections : public QWidget {
  Q_OBJECT

 public:
  explicit CertificateDetailsSections(const SSHCertificate& certificate, QWidget* parent = nullptr);

  struct Field {
    std::string label;
    std::string value;
    // Code values are monospaced and selectable; the others are plain.
    bool code = true;
    bool operator==(const Field&) const = default;
  };
  static std::string kindText(std::uint32_t rawKind);
  static std::vector<Field> details(const SSHCertificate& certificate);
  static std::vector<Field> authority(const SSHCertificate& certificate);
};

// The small symbol a key row shows for its certificate; empty without one.
class KeyCertificateBadge : public QLabel {
  Q_OBJECT

 public:
  KeyCertificateBadge(const SSHKeyRecord& key, Date now, QWidget* parent = nullptr);

  // A stored certificate that parses, is valid now, is a user certificate and carries a good
  // CA signature.
  static bool isUsable(const SSHKeyRecord& key, Date now);
};

// The optional certificate of the key import sheet: a paste field and a file button. It checks
// nothing; the import sheet owns the text.
class KeyImportCertificateSection : public QGroupBox {
  Q_OBJECT

 public:
  explicit KeyImportCertificateSection(QWidget* parent = nullptr);

  QString certificate() const;
  void setCertificate(const QString& text);
  std::optional<QString> error() const { return error_; }
  // Loads the file, trimmed, into the field; a failure only sets the error line.
  void importFile(const std::filesystem::path& path);
  void importFailed(std::exception_ptr error);

  QPlainTextEdit* field() const { return field_; }

 private:
  void setError(QString error);

  QPlainTextEdit* field_;
  QLabel* errorLabel_;
  std::optional<QString> error_;
};

// Attaches, shows, copies, replaces and removes the user certificate of one stored key. It
// reads the key from the library on every change and writes through the database only.
class KeyCertificateView : public QDialog {
  Q_OBJECT

 public:
  KeyCertificateView(AppModel& model, UUID keyID, QWidget* parent = nullptr);

  void save(const std::optional<std::string>& text);
  void attach();
  void remove() { save(std::nullopt); }
  void copyCertificate();
  void importFile(const std::filesystem::path& path);
  void importFailed(std::exception_ptr error);

  const std::optional<std::string>& error() const { return error_; }
  QPlainTextEdit* pasteField() const { return pasted_; }
  QPushButton* attachButton() const { return attach_; }

  QSize sizeHint() const override { return {540, 620}; }

 private:
  void render();
  void setError(std::optional<std::string> error);

  AppModel& model_;
  const UUID keyID_;
  std::optional<std::string> error_;
  QVBoxLayout* certificateSections_;
  QPlainTextEdit* pasted_;
  QPushButton* attach_;
  QWidget* errorRow_ = nullptr;
  QVBoxLayout* errorPlace_;
};

}  // namespace cvl
