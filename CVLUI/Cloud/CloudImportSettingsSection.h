#pragma once

#include "CVLUI/Widgets/SettingsForm.h"

class QLabel;
class QPushButton;

namespace cvl {

// The "Cloud Import" section of the settings: the way to the cloud accounts and a note on where
// their credentials are kept. It has no fields of its own.
class CloudImportSettingsSection : public SettingsGroup {
  Q_OBJECT

 public:
  explicit CloudImportSettingsSection(QWidget* parent = nullptr);

  // "Cloud Accounts": asks the main window under the settings window for its accounts sheet.
  void openAccounts();

  QPushButton* accountsButton() const { return accounts_; }
  QLabel* note() const { return note_; }

 private:
  QPushButton* accounts_;
  QLabel* note_;
};

}  // namespace cvl
