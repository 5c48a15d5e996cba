#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLUI/Widgets/EditorChrome.h"

class QLineEdit;
class QPlainTextEdit;

namespace cvl {

class AppModel;
class KeyImportCertificateSection;

// Imports a private key (OpenSSH, PEM or PKCS #8, plain or encrypted) with its public line and
// an optional user certificate. The key text never leaves secret bytes and the field is
// emptied once the key is stored or the sheet closes.
class KeyImportView : public EditorChrome {
  Q_OBJECT

 public:
  explicit KeyImportView(AppModel& model, QWidget* parent = nullptr);
  ~KeyImportView() override;

  // True when the key was stored; otherwise the error row says why.
  // Checks the key at once, then stores it off the main thread; `done` gets whether it was stored.
  void importKey(std::function<void(bool)> done);
  // Loads a private key file into the field (and its .pub neighbour when there is one).
  void loadPrivateKeyFile(const std::filesystem::path& path);

  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* privateKeyField() const { return privateKey_; }
  QPlainTextEdit* publicKeyField() const { return publicKey_; }
  KeyImportCertificateSection* certificateSection() const { return certificate_; }
  const std::optional<SSHKeyRecord>& imported() const { return imported_; }

  void done(int result) override;

 private:
  AppModel& model_;
  QLineEdit* name_;
  QPlainTextEdit* privateKey_;
  QPlainTextEdit* publicKey_;
  KeyImportCertificateSection* certificate_;
  std::optional<SSHKeyRecord> imported_;
};

}  // namespace cvl
