#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"

namespace cvl {

class AppModel;

// How a browser's connection asks the user: a prompter whose questions carry the browser's
// id as their session id, and the withdrawal of those questions when the browser closes.
struct SFTPBrowserPrompts {
  std::function<std::shared_ptr<ConnectPrompter>(const UUID& sessionID)> prompterFor;
  std::function<void(const UUID& sessionID)> removePrompts;
};

// The SFTP browsers of the main window: at most one live browser per host, the presented
// one, and browsers kept in the background until their transfers end. Main thread only.
class SFTPBrowserStore : public QObject {
  Q_OBJECT

 public:
  using Maker = std::function<std::unique_ptr<SFTPBrowserModel>()>;

  explicit SFTPBrowserStore(QObject* parent = nullptr);
  ~SFTPBrowserStore() override;

  std::vector<SFTPBrowserModel*> browsers() const;
  const std::optional<UUID>& presentedID() const { return presentedID_; }
  void setPresentedID(std::optional<UUID> id);

  SFTPBrowserModel* open(const UUID& hostID, const Maker& maker);
  SFTPBrowserModel* presented() const;
  void close(SFTPBrowserModel* browser);
  void releaseIfIdle(const UUID& id);
  void remove(SFTPBrowserModel* browser);

 signals:
  void browsersChanged();
  void presentedIDChanged();

 private:
  std::vector<std::unique_ptr<SFTPBrowserModel>> browsers_;
  std::optional<UUID> presentedID_;
};

// A new browser for a stored host: its connector plans the host, opens its SSH route with the
// prompter of `prompts` and opens the SFTP channel; its id joins the model's background jobs
// until it closes. Made beside the model (App/AppModelSFTP.cpp).
std::unique_ptr<SFTPBrowserModel> makeSFTPBrowser(AppModel& model, const UUID& hostID,
                                                  const SFTPBrowserPrompts& prompts,
                                                  SecurityKeyClient securityKeys);

}  // namespace cvl
