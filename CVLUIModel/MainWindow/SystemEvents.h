#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace cvl {

// The system events the app lock follows.
class SystemEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  // The machine is about to sleep.
  void willSleep();
  // The screen locked, the screensaver started or the session was switched away from.
  void screenLocked();
};

// The events as the desktop sends them over D-Bus: logind's PrepareForSleep on the system bus,
// the login session's Lock signal and its Active property going false, and the freedesktop
// screensaver's ActiveChanged on the session bus.
class DBusSystemEvents : public SystemEvents {
  Q_OBJECT

 public:
  // `sessionPath` is the logind object of this login session; empty watches no session.
  DBusSystemEvents(QDBusConnection system, QDBusConnection session, const QString& sessionPath,
                   QObject* parent = nullptr);

  // The system and session buses of the process, and the session named by XDG_SESSION_ID.
  static DBusSystemEvents* standard(QObject* parent = nullptr);
  // logind's object path for a session id (bus-path escaping of the id).
  static QString sessionObjectPath(const QString& sessionID);

  // Whether every signal match was registered.
  bool isConnected() const { return connected_; }

 private slots:
  void prepareForSleep(bool start);
  void screenSaverActiveChanged(bool active);
  void sessionLock();
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  bool connected_ = true;
};

}  // namespace cvl
