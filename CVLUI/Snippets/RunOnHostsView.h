#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLUI/Snippets/RunChrome.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class HostRunJob;
class HostRunResultsView;

// Runs one snippet without a terminal on the chosen SSH and Mosh hosts, then shows the run's
// results in its place. Nothing of the input is kept after the sheet closes.
class RunOnHostsView : public SnippetRunSheet {
  Q_OBJECT

 public:
  RunOnHostsView(AppModel& model, Snippet snippet, QWidget* parent = nullptr);

  // The library's SSH and Mosh hosts matching the search, in library order.
  std::vector<SSHHost> offeredHosts() const;
  // The ticked hosts still in the library, in library order.
  std::vector<UUID> chosenHostIDs() const;
  void setQuery(const QString& query);
  void setSelected(const UUID& hostID, bool on);
  const std::set<UUID>& selected() const { return selected_; }
  void selectShown();
  void clearSelection();
  void startRun(const std::optional<std::string>& text);

  const std::shared_ptr<HostRunJob>& job() const { return job_; }
  HostRunResultsView* results() const;
  QPushButton* runButton() const { return run_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* selectShownButton() const { return selectShown_; }
  QLineEdit* searchField() const { return search_; }
  // The host toggles shown, in order.
  std::vector<QCheckBox*> hostToggles() const;

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void renderHosts();
  bool isRunning() const;

  std::set<UUID> selected_;
  std::shared_ptr<HostRunJob> job_;

  QLineEdit* search_;
  QVBoxLayout* hostRows_;
  QPushButton* selectShown_;
  QPushButton* clear_;
  QPushButton* run_;
  QPointer<HostRunResultsView> results_;
};

}  // namespace cvl
