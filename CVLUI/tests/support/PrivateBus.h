#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl::testing {

// A private dbus-daemon; its address is printed once it listens.
class PrivateBus {
 public:
  // Without activation no service starts on demand: a name is there only when a client owns it.
  explicit PrivateBus(const std::string& name, bool activation = true) {
    std::vector<std::string> arguments{"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
    if (activation) {
      arguments.insert(arguments.end(), {"--session", "--address=unix:path=" + (directory_ / "bus").string()});
    } else {
      writeTextFile(directory_ / "bus.conf",
                    "<busconfig><type>session</type><listen>unix:path=" + (directory_ / "bus").string() +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
      arguments.push_back("--config-file=" + (directory_ / "bus.conf").string());
    }
    ChildProcess::Options options;
    options.stdoutMode = ChildProcess::Stream::file;
    options.stdoutFile = directory_ / "address";
    options.stderrMode = ChildProcess::Stream::null;
    options.dieWithStartingThread = true;
    process_ = std::make_unique<ChildProcess>(arguments, options);
    while (readTextFile(directory_ / "address").find('\n') == std::string::npos) {
      if (!process_->running()) throw std::runtime_error("dbus-daemon did not start");
      QTest::qWait(5);
    }
    address_ = readTextFile(directory_ / "address");
    address_.erase(address_.find('\n'));
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(address_), QString::fromStdString(name)));
  }
  ~PrivateBus() { QDBusConnection::disconnectFromBus(connection_->name()); }

  const std::string& address() const { return address_; }
  // Where the bus listens. A process that ends without destructors (a death test's child)
  // removes it first; the bus and its connections live on until the process ends.
  const std::filesystem::path& folder() const { return directory_.path(); }
  QDBusConnection& connection() { return *connection_; }
  // A further client that owns the name.
  QDBusConnection owner(const QString& service) {
    auto owner = QDBusConnection::connectToBus(QString::fromStdString(address_), service + "-owner");
    owner.registerService(service);
    owners_.push_back(owner.name());
    return owner;
  }
  void disconnectOwners() {
    for (const auto& name : owners_) QDBusConnection::disconnectFromBus(name);
  }
  // Returns once the bus has handled everything sent to it before.
  void roundTrip() {
    connection_->call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId"));
    QCoreApplication::processEvents();
  }

 private:
  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> process_;
  std::string address_;
  std::unique_ptr<QDBusConnection> connection_;
  std::vector<QString> owners_;
};

}  // namespace cvl::testing
