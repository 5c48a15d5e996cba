#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenuBar>

#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

// A serial host on a socat pseudo-terminal pair: the application opens one end, the journey
// plays the device on the other.
class SerialJourney : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(line.ready()) << "socat did not make its pseudo-terminals";
    device = line.a();
  }

  HostEditorView* newSerialHost() {
    auto* list = root().findChild<HostListView*>();
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    click(list->findChild<QAbstractButton*>("newHostButton"));
    auto* editor = waitForWindow<HostEditorView>();
    EXPECT_NE(editor, nullptr);
    if (editor) choose(editor->kindPicker(), "Serial Port");
    return editor;
  }

  // Adds the host by typing its device path, and connects it.
  std::shared_ptr<TerminalSession> connectedHost(const QString& label) {
    auto* editor = newSerialHost();
    if (!editor) return nullptr;
    type(editor->labelField(), label);
    type(editor->devicePathField(), QString::fromStdString(device));
    click(editor->actionButton());
    EXPECT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr; }))
        << editor->error().value_or("").toStdString();
    auto session = openHost(label);
    EXPECT_TRUE(session && waitUntil([&] { return session->isConnected(); }));
    return session;
  }

  // The journey's end of the line writes as the device.
  void deviceSends(const std::string& text) {
    auto excused = ownWork();
    const int fd = ::open(line.b().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // Whether the window's menu command of that title can be chosen now.
  bool menuCommandEnabled(const QString& title) {
    for (auto* entry : window().menuBar()->actions()) {
      auto* menu = entry->menu();
      if (!menu) continue;
      emit menu->aboutToShow();
      for (auto* action : menu->actions()) {
        if (action->text().section('\t', 0, 0).remove('&') == title) return action->isEnabled();
      }
    }
    ADD_FAILURE() << "no menu command " << title.toStdString();
    return false;
  }

  SocatLine line;
  std::string device;
};

TEST_F(SerialJourney, ATypedDevicePathConnectsAndAPathOutsideDevIsRefusedWithItsSentence) {
  auto* editor = newSerialHost();
  ASSERT_NE(editor, nullptr);
  type(editor->labelField(), "console");
  type(editor->devicePathField(), "/tmp/ttyUSB0");
  EXPECT_FALSE(editor->deviceProblem()->isHidden());
  EXPECT_EQ(editor->deviceProblem()->text(),
            "\u201C/tmp/ttyUSB0\u201D is not a device path. Serial devices are under /dev.");
  click(editor->actionButton());
  idle(std::chrono::milliseconds(200));
  ASSERT_EQ(topWindow<HostEditorView>(), editor) << "a path outside /dev was saved";

  type(editor->devicePathField(), QString::fromStdString(device));
  EXPECT_TRUE(editor->deviceProblem()->isHidden());
  EXPECT_EQ(editor->devicePicker()->currentText().toStdString(), device)
      << "a typed device is not called missing";
  click(editor->actionButton());
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr; }))
      << editor->error().value_or("").toStdString();
  auto session = openHost("console");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
  deviceSends("hello from the device\r\n");
  EXPECT_TRUE(waitUntil(
      [&] { return session->recentOutputText().find("hello from the device") != std::string::npos; }));

  // Files need SSH: neither the Session menu nor the session's toolbar offers them here.
  EXPECT_FALSE(menuCommandEnabled("Files (SFTP)"));
  for (auto* action : root().findChildren<QAction*>("files")) EXPECT_FALSE(action->isVisible());
}

TEST_F(SerialJourney, ASpeedChangedWhileConnectedWaitsAndAnUnpluggedDeviceSaysSo) {
  auto session = connectedHost("console");
  ASSERT_NE(session, nullptr);
  deviceSends("\x1b]0;router# \x07");
  ASSERT_TRUE(waitUntil([&] { return session->title() == "router#"; }));

  auto* list = root().findChild<HostListView*>();
  auto* view = list->list();
  ASSERT_NO_FATAL_FAILURE(chooseFromContextMenu(
      view->viewport(), view->visualRect(view->model()->index(0, 0)).center(), "Edit…"));
  auto* editor = waitForWindow<HostEditorView>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->serialChangeNote()->isHidden());
  auto* baud = editor->findChild<QComboBox*>("serialBaudRate");
  ASSERT_NE(baud, nullptr);
  choose(baud, "9600");
  EXPECT_FALSE(editor->serialChangeNote()->isHidden()) << "the change was taken silently";
  EXPECT_EQ(editor->serialChangeNote()->text(),
            "The open session keeps its line settings; the change applies at the next connection.");
  click(editor->actionButton());
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr; }));

  // Unplugged: the session ends saying so, under the host's own name again.
  {
    auto excused = ownWork();
    line.stop();
  }
  ASSERT_TRUE(waitUntil([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
  EXPECT_EQ(session->state().reason, "The serial device " + device + " is not connected.");
  EXPECT_EQ(session->title(), "console");
}

}  // namespace
}  // namespace cvl::testing
