#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLUI/Widgets/EditorChrome.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace cvl {

class AppModel;

// Makes a new Ed25519, ECDSA or RSA key in the background and stores it, encrypted with the
// passphrase when one is given. The passphrase fields are emptied when generation starts.
class KeyGenerateView : public EditorChrome {
  Q_OBJECT

 public:
  struct Choice {
    QString title;
    SSHKeyGenerationType type;
  };
  static const std::vector<Choice>& choices();
  static constexpr std::int64_t rounds = 16;

  explicit KeyGenerateView(AppModel& model, QWidget* parent = nullptr);

  // Starts generating; false while it runs or when the input is refused. The sheet closes
  // itself once the key is stored.
  bool generate();
  bool isGenerating() const { return generating_; }
  const std::optional<SSHKeyRecord>& generated() const { return generated_; }

  QLineEdit* nameField() const { return name_; }
  QComboBox* typePicker() const { return type_; }
  QLineEdit* passphraseField() const { return passphrase_; }
  QLineEdit* confirmationField() const { return confirmation_; }

 signals:
  void generationEnded();

 private:
  void setGenerating(bool generating);

  AppModel& model_;
  QLineEdit* name_;
  QComboBox* type_;
  QLineEdit* passphrase_;
  QLineEdit* confirmation_;
  QLabel* progress_;
  bool generating_ = false;
  std::optional<SSHKeyRecord> generated_;
};

}  // namespace cvl
