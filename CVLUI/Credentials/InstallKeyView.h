#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class HostRunJob;
class JobPromptSheets;
class PromptSheet;

// Adds the public line of one stored key to the authorized keys of one stored host through a
// one-host background run, then offers to make the key the host's key. Works on the copy of
// the key taken when it opened.
class InstallKeyView : public QDialog {
  Q_OBJECT

 public:
  InstallKeyView(AppModel& model, SSHKeyRecord key, QWidget* parent = nullptr);
  ~InstallKeyView() override;

  // The library's hosts that connect over SSH (ssh and mosh), in library order.
  std::vector<SSHHost> eligibleHosts() const;
  void setHostID(std::optional<UUID> hostID);
  const std::optional<UUID>& hostID() const { return hostID_; }

  void install();
  void stop();
  void useKeyForHost();

  const std::shared_ptr<HostRunJob>& job() const { return job_; }
  const std::optional<std::string>& error() const { return error_; }
  bool keySetOnHost() const { return keySetOnHost_; }

  QComboBox* hostPicker() const { return picker_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }
  // The open question of the job, shown over this sheet.
  PromptSheet* promptSheet() const;

  QSize sizeHint() const override { return {560, 600}; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void renderPicker();
  void renderResult();
  std::optional<SSHHost> chosenHost() const;
  bool isRunning() const;

  AppModel& model_;
  const SSHKeyRecord key_;
  std::optional<UUID> hostID_;
  std::shared_ptr<HostRunJob> job_;
  std::optional<std::string> error_;
  bool keySetOnHost_ = false;

  QComboBox* picker_;
  QVBoxLayout* resultPlace_;
  QVBoxLayout* errorPlace_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  QPointer<JobPromptSheets> prompts_;
};

}  // namespace cvl
