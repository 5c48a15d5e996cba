#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCloud/Provider/CloudProvider.h"
#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/Cloud/CloudAccountDraft.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QScrollArea;

namespace cvl {

class CloudAccountsController;
class ProgressRow;
class StatusLabel;

// The sheet that creates or changes one cloud account: name, credentials with a connection
// test, the scopes to import and the import options. Only "Save" stores anything.
class CloudAccountEditorView : public EditorChrome {
  Q_OBJECT

 public:
  CloudAccountEditorView(CloudAccountDraft draft, CloudAccountsController& controller, QWidget* parent = nullptr);

  const CloudAccountDraft& draft() const { return draft_; }
  bool testing() const { return testing_; }
  const std::optional<std::string>& testResult() const { return testResult_; }
  bool testFailed() const { return testFailed_; }
  const std::vector<CloudScope>& available() const { return available_; }

  // "regions", or "subscriptions" for Azure.
  QString scopeWord() const;
  // The listed scopes in their order, then chosen ids the listing lacks, sorted, named by id.
  static std::vector<CloudScope> shownScopes(const std::vector<CloudScope>& available,
                                             const std::set<std::string>& chosen);
  // The name, or "name · id" when they differ.
  static QString scopeLabel(const CloudScope& scope);

  // Starts the save; the sheet closes when it has worked, else the error row tells why.
  bool saveCloudAccount();
  bool saving() const { return saving_; }
  // Tests the typed credentials off the main thread; the outcome comes back as testResult.
  void runTest();

  QLineEdit* nameField() const { return name_; }
  // The credential field of a draft member, by object name ("accessKeyID", "token" …).
  QLineEdit* credentialField(const char* name) const;
  QPushButton* testButton() const { return test_; }
  StatusLabel* testResultLabel() const { return testLabel_; }
  QGroupBox* scopeSection() const { return scopes_; }
  QCheckBox* scopeToggle(const std::string& id) const;
  QComboBox* addressPicker() const { return address_; }
  QCheckBox* fallbackToggle() const { return fallback_; }
  QLineEdit* usernameField() const { return username_; }

 signals:
  void stateChanged();

 private:
  QGroupBox* makeCredentials();
  QGroupBox* makeImportOptions();
  void finishTest(TaskResult<std::vector<CloudScope>> result);
  void renderScopes();
  void update();

  CloudAccountDraft draft_;
  QPointer<CloudAccountsController> controller_;
  bool saving_ = false;
  bool testing_ = false;
  std::optional<std::string> testResult_;
  bool testFailed_ = false;
  std::vector<CloudScope> available_;

  QLineEdit* name_;
  QPushButton* test_;
  ProgressRow* testProgress_;
  StatusLabel* testLabel_;
  QGroupBox* scopes_;
  QScrollArea* scopeScroll_;
  QWidget* scopeList_;
  QComboBox* address_ = nullptr;
  QCheckBox* fallback_ = nullptr;
  QLineEdit* username_ = nullptr;
};

}  // namespace cvl
