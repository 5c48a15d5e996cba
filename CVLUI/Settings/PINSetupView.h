#pragma once

#include <QLineEdit>

#include "CVLUI/Widgets/EditorChrome.h"

namespace cvl {

class AppModel;

// Sets or replaces the app PIN: the PIN rule and the confirmation are checked on Save, the
// device owner confirms, then the model stores the hash. Removing the PIN is done elsewhere.
class PINSetupView : public EditorChrome {
  Q_OBJECT

 public:
  explicit PINSetupView(AppModel& model, QWidget* parent = nullptr);

  // Validates, confirms the owner and stores; the sheet closes on success.
  void save();
  bool isWorking() const { return working_; }

  QLineEdit* pinField() const { return pin_; }
  QLineEdit* confirmationField() const { return confirmation_; }

 private:
  void updateSave();
  void setWorking(bool working);

  AppModel& model_;
  QLineEdit* pin_;
  QLineEdit* confirmation_;
  bool working_ = false;
};

}  // namespace cvl
