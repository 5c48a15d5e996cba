#pragma once

#include <QFrame>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <optional>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Cloud/CloudImportPlan.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace cvl {

class CloudAccountsController;
class ProgressRow;
class StatusLabel;

// One cloud account in the accounts list: its provider, imported and gone hosts, last refresh
// and outcome, and its actions. Everything shown is read from the account and the controller.
class CloudAccountRow : public QFrame {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> edit;
    std::function<void()> preview;
    std::function<void()> remove;
    // Asks before the hosts of gone instances are deleted.
    std::function<void()> deleteGoneHosts;
  };

  CloudAccountRow(CloudAccount account, CloudAccountsController& controller, Actions actions,
                  QWidget* parent = nullptr);

  const CloudAccount& account() const { return account_; }
  bool isRefreshing() const;
  bool progressVisible() const;
  bool knownProvider() const { return account_.providerKind().has_value(); }
  QString providerName() const;

  // "12 imported hosts · last refresh 5 minutes ago · 2 gone".
  static QString summaryText(std::size_t importedCount, const std::optional<Date>& lastRefreshAt,
                             std::size_t goneCount, Date now);
  static QString lastResultText(const CloudImportPlan& plan);
  // The refresh time in words, relative to now ("yesterday", "5 minutes ago").
  static QString relativeDateText(Date date, Date now);

  // Starts a refresh of the account; it runs to its end even when the row goes away.
  void refresh();

  QLabel* summaryLabel() const { return summary_; }
  QLabel* lastResultLabel() const { return lastResult_; }
  StatusLabel* errorLabel() const { return error_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* chooseButton() const { return choose_; }
  QMenu* moreMenu() const { return menu_; }

 private:
  void update();
  void rebuildMenu();

  CloudAccount account_;
  QPointer<CloudAccountsController> controller_;
  Actions actions_;
  QLabel* summary_;
  QLabel* lastResult_;
  StatusLabel* error_;
  ProgressRow* progress_;
  QPushButton* refresh_;
  QPushButton* choose_;
  QToolButton* more_;
  QMenu* menu_;
};

}  // namespace cvl
