#pragma once

#include <QPointer>
#include <QWidget>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/SSHKeyRecord.h"

class QVBoxLayout;
class QMenu;

namespace cvl {

class AppModel;
class KeyCertificateView;
class MainWindowState;

// The stored keys, by name, each with its type, fingerprint, storage badges and certificate
// badge. New keys, installing on a host and the certificate sheet start from here.
class KeysView : public QWidget {
  Q_OBJECT

 public:
  KeysView(AppModel& model, MainWindowState& state, QWidget* parent = nullptr);

  // The menu of one key row, as its context menu and its "…" button show it.
  QMenu* makeMenu(const SSHKeyRecord& key, QWidget* parent);
  // Opens the certificate sheet of the key.
  KeyCertificateView* openCertificate(const UUID& keyID);
  void deleteKey(const UUID& keyID);

 private:
  void render();

  AppModel& model_;
  MainWindowState& state_;
  QVBoxLayout* rows_;
  QPointer<KeyCertificateView> certificate_;
};

}  // namespace cvl
