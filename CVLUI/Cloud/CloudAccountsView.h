#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <variant>

#include "CVLCloud/Import/CloudImporter.h"
#include "CVLUIModel/Cloud/CloudAccountDraft.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"

class QAction;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class MainWindowState;

// Which sheet the accounts list shows: the editor of a draft or the instance chooser of an
// account. Its id keys the presentation.
struct CloudSheet {
  std::variant<CloudAccountDraft, CloudAccount> value;

  // "edit-<UUID>", "edit-<provider>" for a new account, "preview-<UUID>".
  std::string id() const;
};

// How the screen reaches the providers; tests point it at local fakes.
struct CloudConnection {
  CloudHTTP http;
  CloudImporter::ProviderFactory makeProvider = CloudProviders::make;

  // Over the process's one HTTP session.
  static CloudConnection standard();
};

// The accounts, the toolbar, the account sheets and the confirmations, over the screen's
// controller.
class CloudAccountsList : public QWidget {
  Q_OBJECT

 public:
  explicit CloudAccountsList(CloudAccountsController& controller, QWidget* parent = nullptr);

  CloudAccountsController& controller() const { return controller_; }
  const std::optional<CloudSheet>& sheet() const { return sheet_; }
  void setSheet(std::optional<CloudSheet> sheet);
  QDialog* sheetDialog() const { return sheetDialog_; }
  // Reads the stored credentials off the main thread (none when they cannot be read), then
  // opens the editor.
  void edit(const CloudAccount& account);
  void addAccount(CloudProviderKind kind);

  const std::optional<CloudAccount>& deleting() const { return deleting_; }
  void setDeleting(std::optional<CloudAccount> account);
  const std::optional<CloudAccount>& deletingGone() const { return deletingGone_; }
  void setDeletingGone(std::optional<CloudAccount> account);
  QMessageBox* confirmation() const { return confirmation_; }

  QToolButton* addButton() const { return add_; }
  QAction* refreshAllAction() const { return refreshAll_; }

 private:
  void renderRows();
  void update();
  // One confirmation at a time; `choices` pairs each button with its effect.
  void confirm(const QString& title, const QString& message,
               std::vector<std::pair<QString, std::function<void()>>> choices, const QString& destructive,
               std::function<void()> closed);

  CloudAccountsController& controller_;
  std::optional<CloudSheet> sheet_;
  QPointer<QDialog> sheetDialog_;
  std::optional<CloudAccount> deleting_;
  std::optional<CloudAccount> deletingGone_;
  QPointer<QMessageBox> confirmation_;
  QToolButton* add_;
  QAction* refreshAll_;
  QWidget* rows_ = nullptr;
  QVBoxLayout* rowsLayout_;
};

// Owns the screen's controller: made and started on first appearance, stopped when the
// screen goes away. A progress indicator stands in until then.
class CloudAccountsView : public QWidget {
  Q_OBJECT

 public:
  CloudAccountsView(AppModel& model, CloudConnection connection, QWidget* parent = nullptr);

  CloudAccountsController* controller() const { return controller_; }
  CloudAccountsList* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void makeController();

  AppModel& model_;
  CloudConnection connection_;
  QPointer<CloudAccountsController> controller_;
  CloudAccountsList* list_ = nullptr;
  QStackedWidget* stack_;
};

// The sheet of the main window's cloud-accounts target: the accounts view and "Done".
class CloudAccountsSheet : public QDialog {
  Q_OBJECT

 public:
  CloudAccountsSheet(AppModel& model, CloudConnection connection, QWidget* parent = nullptr);

  CloudAccountsView* view() const { return view_; }

 private:
  CloudAccountsView* view_;
};

// Makes the accounts sheet the editor of the cloud-accounts target.
void registerCloudEditors(AppModel& model, MainWindowState& state);

}  // namespace cvl
