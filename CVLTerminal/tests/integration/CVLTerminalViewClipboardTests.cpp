/*
 * Checks copy, paste, image paste and middle-click paste of the terminal view against a real X
 * selection, with xclip run as a separate process. One X server and one QApplication serve the
 * whole suite, while each test gets a fresh view. X selections are served by their owner on
 * request, so both helpers keep the Qt event loop turning while they wait. A test that pastes
 * first lets xclip take the selection, waits until Qt sees the expected data, and only then acts
 * on the view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/tests/ui/RecordingTerminalDelegate.h"
#include "CVLTestSupport/Peers/XvfbServer.h"

namespace {

using namespace cvl;

// A private X server with the real clipboard, and xclip as the other application.
class CVLTerminalViewClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!XvfbServer::available()) return;
    try {
      server_ = std::make_unique<XvfbServer>("800x600x24");
    } catch (const std::exception&) {
      // Leaves app_ null, which SetUp turns into a skip of each test instead of a failure.
      return;
    }
    // Both variables must be set before QApplication is constructed, since that is when Qt picks
    // its platform plugin and connects to the display.
    setenv("DISPLAY", server_->display().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // QApplication keeps referring to argc and argv for its whole life, so they are static, not
    // locals of this function.
    static int argc = 1;
    static char name[] = "CVLTerminalIntegrationTests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }

  static void TearDownTestSuite() {
    // The application goes before the server, so its X connection is closed while the other end
    // still runs.
    delete app_;
    app_ = nullptr;
    server_.reset();
  }

  void SetUp() override {
    if (!app_) GTEST_SKIP() << "Xvfb could not be started";
    view = std::make_unique<CVLTerminalView>();
    view->show();
  }

  // Runs xclip to completion while this process keeps serving its own selections.
  static QByteArray xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start("xclip", arguments);
    if (!input.isEmpty()) process.write(input);
    // End of input is what tells xclip -i that it has the whole selection.
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
      // When xclip -o asks for a selection this process owns, the answer comes from this event
      // loop; a plain blocking wait would stall both sides.
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      process.waitForFinished(20);
    }
    return process.readAllStandardOutput();
  }

  // Waits until another client owns the clipboard (xclip -i forks and serves it).
  static void waitForOwner(const QString& type, const QByteArray& expected,
                           QClipboard::Mode mode = QClipboard::Clipboard) {
    QElapsedTimer timer;
    timer.start();
    // Gives up quietly after 10 s; the caller's own expectations then show what did not arrive.
    while (timer.elapsed() < 10000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      const QMimeData* data = QApplication::clipboard()->mimeData(mode);
      if (data && data->data(type) == expected) return;
    }
  }

  std::unique_ptr<CVLTerminalView> view;
  static inline std::unique_ptr<XvfbServer> server_;
  static inline QApplication* app_ = nullptr;
};

TEST_F(CVLTerminalViewClipboard, CopyReachesOtherApplications) {
  view->feed(bytesFromString("copied through X"));
  view->selectAll();
  view->copy();
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "copied through X");
}

TEST_F(CVLTerminalViewClipboard, PastedTextFromAnotherApplicationGoesToThePasteHandler) {
  xclip({"-i", "-selection", "clipboard"}, "echo from xclip");
  waitForOwner("text/plain", "echo from xclip");
  std::vector<std::string> pasted;
  view->onPasteRequest = [&](const std::string& text) {
    pasted.push_back(text);
    return true;
  };
  view->paste();
  EXPECT_EQ(pasted, std::vector<std::string>{"echo from xclip"});
}

TEST_F(CVLTerminalViewClipboard, PastedImageFromAnotherApplicationGoesToTheFileDrop) {
  QImage image(5, 5, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  xclip({"-i", "-selection", "clipboard", "-t", "image/png"}, png);
  waitForOwner("image/png", png);
  std::vector<TerminalDroppedItem> dropped;
  view->onFileDrop = [&](const std::vector<TerminalDroppedItem>& items) {
    dropped = items;
    return true;
  };
  view->paste();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].bytes, Bytes(png.begin(), png.end()));
}

TEST_F(CVLTerminalViewClipboard, MiddleClickPastesThePrimarySelectionThroughTheSameChecks) {
  // The two selections hold different text, so the result shows which one the middle click read.
  xclip({"-i", "-selection", "clipboard"}, "from the clipboard");
  waitForOwner("text/plain", "from the clipboard");
  xclip({"-i", "-selection", "primary"}, "echo selected\nrm -rf tmp");
  waitForOwner("text/plain", "echo selected\nrm -rf tmp", QClipboard::Selection);
  std::vector<std::string> pasted;
  view->onPasteRequest = [&](const std::string& text) {
    pasted.push_back(text);
    return true;
  };
  QTest::mouseClick(view.get(), Qt::MiddleButton, {}, QPoint(20, 20));
  EXPECT_EQ(pasted, std::vector<std::string>{"echo selected\nrm -rf tmp"});

  // Let through by the checks, it is framed for bracketed paste like any paste.
  auto delegate = std::make_shared<RecordingTerminalDelegate>();
  view->setDelegate(delegate);
  // Returning false leaves the paste to the view, which then sends it to the delegate.
  view->onPasteRequest = [](const std::string&) { return false; };
  view->feed(bytesFromString("\x1b[?2004h"));
  QTest::mouseClick(view.get(), Qt::MiddleButton, {}, QPoint(20, 20));
  QElapsedTimer timer;
  timer.start();
  while (delegate->sent.empty() && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // The line feed goes out as a carriage return, between the markers that mode 2004, switched on
  // above, asks for.
  EXPECT_EQ(delegate->sent, "\x1b[200~echo selected\rrm -rf tmp\x1b[201~");
}

}  // namespace
