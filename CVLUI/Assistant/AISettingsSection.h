#pragma once

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace cvl {

class AppModelAI;

// The "AI Commands" section of the settings: switching the assistant on after consent, the
// model, the API key and the dictation language. Every value comes from the controller.
class AISettingsSection : public QGroupBox {
  Q_OBJECT

 public:
  explicit AISettingsSection(AppModelAI& model, QWidget* parent = nullptr);

  void saveKey();
  void startKeyTest();
  void removeKey();
  void refreshHasKey();

  bool hasKey() const { return hasKey_; }
  // A save, removal or test of the key is under way.
  bool isWorking() const { return working_ > 0; }
  bool editingKey() const { return editingKey_; }
  QMessageBox* consentAlert() const { return consent_; }
  QCheckBox* toggle() const { return toggle_; }
  QComboBox* modelPicker() const { return modelPicker_; }
  QComboBox* dictationPicker() const { return dictationPicker_; }
  QLineEdit* keyField() const { return keyField_; }
  QPushButton* saveKeyButton() const { return saveKey_; }
  QLabel* keyStatus() const { return keyStatus_; }
  QWidget* activeRows() const { return rows_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void askConsent();
  // Counts the key operation while it runs; `done` runs afterwards only while the section lives.
  template <class F>
  auto whileWorking(F done);

  AppModelAI& model_;
  bool hasKey_ = false;
  bool editingKey_ = false;
  int working_ = 0;

  QCheckBox* toggle_ = nullptr;
  QWidget* rows_ = nullptr;
  QLabel* provider_ = nullptr;
  QComboBox* modelPicker_ = nullptr;
  QWidget* savedRows_ = nullptr;
  QPushButton* testKey_ = nullptr;
  QPushButton* removeKey_ = nullptr;
  QProgressBar* testing_ = nullptr;
  QLabel* keyStatus_ = nullptr;
  QWidget* entryRows_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QPushButton* saveKey_ = nullptr;
  QPushButton* cancelKey_ = nullptr;
  QComboBox* dictationPicker_ = nullptr;
  QMessageBox* consent_ = nullptr;
};

}  // namespace cvl
