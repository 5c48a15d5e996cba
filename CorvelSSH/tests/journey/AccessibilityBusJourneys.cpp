#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/PrivateSessionBus.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Peers/WindowManager.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set in the process that runs the application for the reader: the folder the two sides
// signal each other through with files.
constexpr const char* kHandOverVariable = "CVL_ACCESSIBILITY_BUS_JOURNEY";
const fs::path kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const fs::path kRegistry = "/usr/libexec/at-spi2-registryd";
constexpr const char* kShownLine = "a11y-visible-text-42";
constexpr const char* kLaterLine = "a11y-later-text-42";

// The application side, in a process of its own: the accessibility bridge needs a real display,
// so this side runs on the private X server the screen tests use, with the bridge always on.
// It connects a session, prints a line, and prints another once the reader asks for it.
class ApplicationOnTheBus : public ServerJourney {
 public:
  void SetUp() override {
    // The bridge looks for the accessibility bus on the session bus it finds when it is made:
    // made now, it finds the desktop's, before the journey points the session at its keyring.
    QAccessible::isActive();
    ServerJourney::SetUp();
  }

  void TestBody() override {
    const fs::path folder = std::getenv(kHandOverVariable);
    ASSERT_NO_FATAL_FAILURE(addHost("Spoken", *server, QString::fromStdString(server->password())));
    auto session = openHost("Spoken");
    ASSERT_NE(session, nullptr);
    ASSERT_NO_FATAL_FAILURE(trustHostKey());
    ASSERT_TRUE(shellAnswers(*session)) << server->log();
    // The shell works the line out, so its echo cannot pass for the output.
    ASSERT_TRUE(prints(*session, "echo a11y-visible-text-$((40+2))", kShownLine));
    signal(folder / "shown");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "more"); }, Seconds(180)));
    ASSERT_TRUE(prints(*session, "echo a11y-later-text-$((40+2))", kLaterLine));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "done"); }, Seconds(180)));
  }

 private:
  bool prints(TerminalSession& session, const char* line, const char* answer) {
    QTest::keyClicks(session.terminalView(), line);
    QTest::keyClick(session.terminalView(), Qt::Key_Return);
    return waitUntil([&] { return session.terminalView()->bufferText().find(answer) != std::string::npos; });
  }

  void signal(const fs::path& file) {
    auto work = ownWork();
    writeTextFile(file, "");
  }
};

[[maybe_unused]] const bool applicationSideRegistered = [] {
  if (!std::getenv(kHandOverVariable)) return false;
  ::testing::RegisterTest("AccessibilityBusApplication", "ShowsASessionToTheReader", nullptr, nullptr,
                          __FILE__, __LINE__, []() -> ServerJourney* { return new ApplicationOnTheBus; });
  return true;
}();

// An object on the accessibility bus: the connection that holds it and its path.
struct BusObject {
  QString service;
  QString path;
  bool operator==(const BusObject&) const = default;
};

// Collects the text-changed events the bus delivers, as a screen reader's listener does.
class TextChangeListener : public QObject {
  Q_OBJECT

 public:
  struct Change {
    BusObject source;
    QString kind;
    QString text;
  };
  std::vector<Change> changes;

 public slots:
  void received(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 4) return;
    changes.push_back({{message.service(), message.path()},
                       arguments.at(0).toString(),
                       arguments.at(3).value<QDBusVariant>().variant().toString()});
  }
};

// Reads the tree over the bus as a screen reader does, from outside the application: the
// registry's applications, each object's children and role, a text's characters.
class BusReader {
 public:
  explicit BusReader(QDBusConnection connection) : bus_(std::move(connection)) {}

  std::vector<BusObject> children(const BusObject& of) const {
    const auto reply = call(of, "org.a11y.atspi.Accessible", "GetChildren");
    std::vector<BusObject> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString service;
      QDBusObjectPath path;
      list.beginStructure();
      list >> service >> path;
      list.endStructure();
      found.push_back({service, path.path()});
    }
    list.endArray();
    return found;
  }

  QString roleName(const BusObject& of) const {
    const auto reply = call(of, "org.a11y.atspi.Accessible", "GetRoleName");
    return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
  }

  QString name(const BusObject& of) const {
    return property(of, "org.a11y.atspi.Accessible", "Name").toString();
  }

  QString text(const BusObject& of) const {
    const int count = property(of, "org.a11y.atspi.Text", "CharacterCount").toInt();
    const auto reply = call(of, "org.a11y.atspi.Text", "GetText", {0, count});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
  }

  // The first object of that role below `root`, depth first.
  std::optional<BusObject> find(const BusObject& root, const QString& role, int depth = 0) const {
    if (depth > 64) return std::nullopt;
    for (const auto& child : children(root)) {
      if (roleName(child) == role) return child;
      if (auto found = find(child, role, depth + 1)) return found;
    }
    return std::nullopt;
  }

  // The applications the registry knows.
  std::vector<BusObject> applications() const {
    return children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
  }

 private:
  QDBusMessage call(const BusObject& of, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) const {
    auto message = QDBusMessage::createMethodCall(of.service, of.path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, 10000);
  }

  QVariant property(const BusObject& of, const QString& interface, const QString& name) const {
    const auto reply = call(of, "org.freedesktop.DBus.Properties", "Get", {interface, name});
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().at(0).value<QDBusVariant>().variant();
  }

  QDBusConnection bus_;
};

// A private session bus with at-spi2-core's accessibility bus and registry on it, as a desktop
// session has them, and the application started on a display of its own with its bridge on.
class AccessibilityBusJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBusLauncher) || !fs::exists(kRegistry))
      GTEST_SKIP() << missingPackage("at-spi2-core", "the accessibility bus is not installed");
    if (!XvfbServer::available()) GTEST_SKIP() << missingPackage("xvfb", "the application needs a display");
    if (!WindowManager::available())
      GTEST_SKIP() << missingPackage("openbox", "the display needs a window manager");
    if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
    if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startAccessibilityBus());
  }

  void TearDown() override {
    application.reset();
    for (auto* process : {&registry, &launcher})
      if (*process) (*process)->killTree();
    sessionBus.reset();
    QDBusConnection::disconnectFromBus("cvl-accessibility");
    QDBusConnection::disconnectFromBus("cvl-session");
  }

  ChildProcess::Options daemonOptions(const std::string& log) const {
    ChildProcess::Options options;
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", sessionAddress},
                           {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt}};
    options.stdoutMode = ChildProcess::Stream::file;
    options.stdoutFile = folder / log;
    options.stderrMode = ChildProcess::Stream::file;
    options.stderrFile = folder / log;
    options.dieWithStartingThread = true;
    return options;
  }

  void startSessionBus() {
    ASSERT_NO_THROW(sessionBus = std::make_unique<PrivateSessionBus>(folder.path(), folder / "runtime" / "bus",
                                                                     daemonOptions("dbus-daemon.log")));
    sessionAddress = sessionBus->address();
    ASSERT_TRUE(QDBusConnection::connectToBus(QString::fromStdString(sessionAddress), "cvl-session").isConnected())
        << sessionBus->log();
  }

  // The launcher starts the accessibility bus and tells its address; a screen reader asks it.
  void startAccessibilityBus() {
    launcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{kBusLauncher.string(), "--launch-immediately"},
        daemonOptions("launcher.log"));
    QDBusConnection session(QStringLiteral("cvl-session"));
    ASSERT_TRUE(waitFor([&] {
      const auto reply = session.call(
          QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
          QDBus::Block, 5000);
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
      accessibilityAddress = reply.arguments().at(0).toString().toStdString();
      return !accessibilityAddress.empty();
    })) << "the accessibility bus did not start: "
        << logOf("launcher.log");
    registry = std::make_unique<ChildProcess>(std::vector<std::string>{kRegistry.string()},
                                              daemonOptions("registry.log"));
    std::optional<QDBusConnection> connection;
    ASSERT_TRUE(waitFor([&] {
      if (!connection) {
        connection =
            QDBusConnection::connectToBus(QString::fromStdString(accessibilityAddress), "cvl-accessibility");
        if (!connection->isConnected()) {
          connection.reset();
          QDBusConnection::disconnectFromBus("cvl-accessibility");
          return false;
        }
      }
      return connection->interface()->isServiceRegistered("org.a11y.atspi.Registry").value();
    })) << "the registry did not start: "
        << logOf("registry.log");
    accessibility = connection;
  }

  // As a screen reader registers its listener: the registry tells the applications, which send
  // only the events someone listens to. The registry signals the applications before it answers,
  // so an application has taken the listener in before it answers any later call of the reader.
  void listenForTextChanges() {
    ASSERT_TRUE(accessibility->connect(QString(), QString(), "org.a11y.atspi.Event.Object", "TextChanged",
                                       &listener, SLOT(received(QDBusMessage))));
    auto registration = QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                       "org.a11y.atspi.Registry", "RegisterEvent");
    registration.setArguments({QString("Object:TextChanged"), QStringList(), QString()});
    const auto reply = accessibility->call(registration, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  void startApplication() {
    ChildProcess::Options options;
    options.environment = {
        {kHandOverVariable, folder.path().string()},  {"CVL_TEST_SCREEN", "1"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},    {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", sessionAddress}, {"XDG_RUNTIME_DIR", (folder / "runtime").string()}};
    options.stdoutMode = ChildProcess::Stream::file;
    options.stdoutFile = folder / "application.log";
    options.stderrMode = ChildProcess::Stream::file;
    options.stderrFile = folder / "application.log";
    options.dieWithStartingThread = true;
    application = std::make_unique<ChildProcess>(
        std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=AccessibilityBusApplication.*"},
        options);
  }

  // Runs this side's loop (the bus's signals arrive through it) until `condition` holds.
  bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (application && !application->running()) return condition();
      QEventLoop loop;
      QTimer::singleShot(50, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return true;
  }

  bool applicationSignalled(const char* file) {
    return waitFor([&] { return fs::exists(folder / file); }, 180s);
  }

  std::string logOf(const std::string& log) const {
    return fs::exists(folder / log) ? readTextFile(folder / log) : std::string("(no log)");
  }

  TemporaryDirectory folder{"cvl-atspi"};
  std::string sessionAddress;
  std::string accessibilityAddress;
  std::unique_ptr<PrivateSessionBus> sessionBus;
  std::unique_ptr<ChildProcess> launcher;
  std::unique_ptr<ChildProcess> registry;
  std::unique_ptr<ChildProcess> application;
  std::optional<QDBusConnection> accessibility;
  TextChangeListener listener;
};

TEST_F(AccessibilityBusJourney, AScreenReaderReadsTheTerminalsOutputAndHearsItChange) {
  startApplication();
  ASSERT_TRUE(applicationSignalled("shown")) << logOf("application.log");
  // The reader comes up once the session is there, as a screen reader started later does.
  ASSERT_NO_FATAL_FAILURE(listenForTextChanges());

  BusReader reader(*accessibility);
  std::optional<BusObject> terminal;
  QString text;
  const bool read = waitFor([&] {
    for (const auto& application : reader.applications()) {
      terminal = reader.find(application, "terminal");
      if (terminal && (text = reader.text(*terminal)).contains(kShownLine)) return true;
    }
    return false;
  });
  ASSERT_TRUE(terminal) << "no object of role terminal on the bus; " << reader.applications().size()
                        << " applications\n"
                        << logOf("application.log");
  ASSERT_TRUE(read) << "the terminal reads: " << text.toStdString();
  EXPECT_FALSE(reader.name(*terminal).isEmpty());

  // New output is announced with the text it inserts.
  writeTextFile(folder / "more", "");
  const auto announced = [&] {
    for (const auto& change : listener.changes)
      if (change.source == *terminal && change.kind == "insert" && change.text.contains(kLaterLine))
        return true;
    return false;
  };
  EXPECT_TRUE(waitFor(announced)) << listener.changes.size() << " text changes heard\n"
                                  << logOf("application.log");
  EXPECT_TRUE(reader.text(*terminal).contains(kLaterLine)) << reader.text(*terminal).toStdString();

  writeTextFile(folder / "done", "");
  EXPECT_EQ(application->wait(120s), 0) << logOf("application.log");
}

}  // namespace
}  // namespace cvl::testing

#include "AccessibilityBusJourneys.moc"
