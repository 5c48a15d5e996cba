#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/App/EditorTarget.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace cvl {

class AppModel;
struct SecurityKeyClient;

// Reads an OpenSSH security-key file ("sk-" key with the credential's handle); throws
// HardwareKeyImportError notASecurityKeyFile for anything else.
SecurityKeyHandle securityKeyHandle(const SecretBytes& keyFile);

// Makes a key on a security key: a new credential for "ssh:" through the client. Blocks;
// throws HardwareKeyImportError securityKeysUnavailable without a client, else what the client
// throws.
SecurityKeyHandle enrolSecurityKey(const SecurityKeyClient& client, SecurityKeyHandle::Algorithm algorithm,
                                   bool requireUserVerification, const std::string& keyName, std::stop_token stop);

// The stored record of a key made in the TPM: its secret is the base64 text of the data
// representation. Blocks on the secret store: off the main thread.
SSHKeyRecord storeSecureEnclaveKey(const AppDatabase& database, SecretStore& secrets, const std::string& name,
                                   const SecretBytes& dataRepresentation, const Bytes& publicKeyBlob,
                                   bool requireUserPresence);

// The stored record of a security key. Blocks on the secret store: off the main thread.
SSHKeyRecord storeSecurityKey(const AppDatabase& database, SecretStore& secrets, const std::string& name,
                              const SecurityKeyHandle& handle);

// The sheet of one hardware-key kind: a new key in this computer's TPM (the sheet first asks the
// TPM off the main thread, and only says why when none can be used), enrolling a new key on a
// security key, or importing a security-key file.
class HardwareKeySheetView : public EditorChrome {
  Q_OBJECT

 public:
  HardwareKeySheetView(AppModel& model, HardwareKeySheet sheet, QWidget* parent = nullptr);
  ~HardwareKeySheetView() override;

  HardwareKeySheet sheet() const { return sheet_; }
  bool perform();
  bool isWorking() const { return working_; }
  const std::optional<SSHKeyRecord>& stored() const { return stored_; }

  QLineEdit* nameField() const { return name_; }
  QComboBox* algorithmPicker() const { return algorithm_; }
  QCheckBox* verificationToggle() const { return verification_; }
  QPlainTextEdit* keyFileField() const { return keyFile_; }

 signals:
  void workEnded();

 private:
  void checkTPM();
  bool generateInTPM();
  bool enrol();
  bool importFile();
  void finish(std::optional<SSHKeyRecord> record, std::exception_ptr error);
  // The completion of a worker that stores the key.
  std::function<void(TaskResult<SSHKeyRecord>)> finishing();

  AppModel& model_;
  const HardwareKeySheet sheet_;
  QLineEdit* name_ = nullptr;
  QComboBox* algorithm_ = nullptr;
  QCheckBox* verification_ = nullptr;
  QPlainTextEdit* keyFile_ = nullptr;
  bool working_ = false;
  std::optional<Task> task_;
  std::optional<SSHKeyRecord> stored_;
};

}  // namespace cvl
