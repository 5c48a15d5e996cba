/*
 * Subscribes to D-Bus signals of logind and the screensaver and reduces them to two Qt signals,
 * willSleep and screenLocked. The constructor registers the matches, and the private slots then
 * filter what arrives, passing on the start of an event and not its end.
 */
#include "CVLUIModel/MainWindow/SystemEvents.h"

namespace cvl {
namespace {

const QString kLogin1 = "org.freedesktop.login1";
const QString kLogin1Path = "/org/freedesktop/login1";
const QString kLogin1Manager = "org.freedesktop.login1.Manager";
const QString kLogin1Session = "org.freedesktop.login1.Session";
const QString kScreenSaver = "org.freedesktop.ScreenSaver";

}  // namespace

DBusSystemEvents::DBusSystemEvents(QDBusConnection system, QDBusConnection session, const QString& sessionPath,
                                   QObject* parent)
    : SystemEvents(parent) {
  // Only the owners of the well-known names are listened to: anyone on a bus may emit a signal
  // with these paths and interfaces.
  connected_ &= system.connect(kLogin1, kLogin1Path, kLogin1Manager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
  if (!sessionPath.isEmpty()) {
    // `&=` does not short-circuit, so a match that fails still lets the later ones register.
    connected_ &= system.connect(kLogin1, sessionPath, kLogin1Session, "Lock", this, SLOT(sessionLock()));
    connected_ &= system.connect(kLogin1, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                                 SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
  }
  // The empty path matches the signal from whichever object path the screensaver uses.
  connected_ &= session.connect(kScreenSaver, {}, kScreenSaver, "ActiveChanged", this, SLOT(screenSaverActiveChanged(bool)));
}

DBusSystemEvents* DBusSystemEvents::standard(QObject* parent) {
  const auto id = qEnvironmentVariable("XDG_SESSION_ID");
  return new DBusSystemEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                              id.isEmpty() ? QString() : sessionObjectPath(id), parent);
}

// Letters and digits stay, other UTF-8 bytes become `_` and two hex digits, and so does a digit in
// first place. "31" becomes "_331", "c2" stays "c2" and "a-1" becomes "a_2d1".
QString DBusSystemEvents::sessionObjectPath(const QString& sessionID) {
  QString escaped;
  const auto bytes = sessionID.toUtf8();
  for (int i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum && !(i == 0 && c >= '0' && c <= '9'))
      escaped += QChar(c);
    else
      escaped += QString("_%1").arg(c, 2, 16, QChar('0'));
  }
  return kLogin1Path + "/session/" + escaped;
}

void DBusSystemEvents::prepareForSleep(bool start) {
  // logind sends the same signal with false after waking, which is dropped here.
  if (start) emit willSleep();
}

void DBusSystemEvents::screenSaverActiveChanged(bool active) {
  if (active) emit screenLocked();
}

void DBusSystemEvents::sessionLock() { emit screenLocked(); }

void DBusSystemEvents::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList&) {
  // PropertiesChanged reports on any interface of the object, so the others are skipped.
  if (interface != kLogin1Session) return;
  // Only a sent value of false counts; a change without Active, or a return to true, stays silent.
  if (const auto active = changed.find("Active"); active != changed.end() && !active->toBool()) emit screenLocked();
}

}  // namespace cvl
