#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace cvl {

// The "Choose Instances" sheet of one account: what an import would do per listed instance,
// with a choice for each instance that would be new. Nothing is stored before "Import".
class CloudImportPreviewView : public QDialog {
  Q_OBJECT

 public:
  CloudImportPreviewView(CloudAccount account, CloudAccountsController& controller, QWidget* parent = nullptr);

  // Lists the account's instances and plans them; runs when the sheet is first shown.
  void load();
  // Saves the choice and imports off the main thread; closes the sheet when that worked.
  void importSelection();

  const std::optional<CloudAccountsController::Preview>& loaded() const { return loaded_; }
  const std::set<std::string>& selected() const { return selected_; }
  void setSelected(const std::string& instanceID, bool on);
  const std::optional<std::string>& error() const { return error_; }
  bool loading() const { return loading_; }
  bool importing() const { return importing_; }

  // The badge of an item.
  static QString actionText(const CloudImportPlan::Action& action);
  // The items a choice applies to (new, and excluded ones with an address), then the rest;
  // both keep the plan's order.
  static std::pair<std::vector<CloudImportPlan::Item>, std::vector<CloudImportPlan::Item>> splitItems(
      const CloudImportPlan& plan);
  // The non-empty ones of instance id, region and state, joined by " · ".
  static QString detailText(const CloudImportPlan::Item& item);

  QPushButton* importButton() const { return import_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The toggle of a new item, while it is shown.
  QCheckBox* toggle(const std::string& instanceID) const;

 signals:
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  CloudAccount account_;
  QPointer<CloudAccountsController> controller_;
  std::optional<CloudAccountsController::Preview> loaded_;
  std::set<std::string> selected_;
  std::optional<std::string> error_;
  bool loading_ = false;
  bool importing_ = false;
  bool started_ = false;

  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_;
  QPushButton* cancel_;
  QPushButton* import_;
};

}  // namespace cvl
