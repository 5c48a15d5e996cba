#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalPreferences.h"
#include "CVLTerminal/View/TerminalStrings.h"
#include "CVLTerminal/tests/ui/PtyProgram.h"
#include "CVLTerminal/tests/ui/RecordingTerminalDelegate.h"

namespace {

using namespace cvl;

struct FakeAutocomplete : TerminalAutocompleting {
  std::vector<std::string> commands;
  std::vector<std::string> accepted;
  int updates = 0;
  int dismissals = 0;

  void update() override { ++updates; }
  std::optional<std::string> firstSuggestionCommand() const override {
    if (commands.empty()) return std::nullopt;
    return commands.front();
  }
  void accept(const std::string& command) override { accepted.push_back(command); }
  void dismiss() override {
    ++dismissals;
    commands.clear();
  }
};

QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class CVLTerminalView : public ::testing::Test {
 protected:
  void SetUp() override {
    TerminalPreferences::current() = TerminalPreferences::defaults();
    view = std::make_unique<cvl::CVLTerminalView>();
    delegate = std::make_shared<RecordingTerminalDelegate>();
    view->setDelegate(delegate);
    autocomplete = std::make_shared<FakeAutocomplete>();
    view->autocomplete = autocomplete;
    view->show();
    view->activateWindow();
    view->setFocus();
    QApplication::processEvents();
  }

  void TearDown() override { QApplication::clipboard()->clear(); }

  void feed(std::string_view text) {
    view->feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(view.get(), &press);
  }

  std::unique_ptr<cvl::CVLTerminalView> view;
  std::shared_ptr<RecordingTerminalDelegate> delegate;
  std::shared_ptr<FakeAutocomplete> autocomplete;
};

TEST_F(CVLTerminalView, ContextMenuFollowsTheSharedTexts) {
  QMenu* menu = view->menuForEvent();
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(menu->actions()[0]->text(), "Copy");
  EXPECT_EQ(menu->actions()[1]->text(), "Paste");
  EXPECT_TRUE(menu->actions()[2]->isSeparator());
  EXPECT_EQ(menu->actions()[3]->text(), "Select All");
  const TerminalStrings saved = TerminalStrings::shared();
  TerminalStrings::shared().copy = "Kopieren";
  TerminalStrings::shared().selectAll = "Alles";
  menu = view->menuForEvent();
  EXPECT_EQ(menu->actions()[0]->text(), "Kopieren");
  EXPECT_TRUE(menu->actions()[2]->text().isEmpty());
  EXPECT_EQ(menu->actions()[3]->text(), "Alles");
  TerminalStrings::shared() = saved;
}

TEST_F(CVLTerminalView, PasteRoutesFilesThenTextThenTheEngine) {
  QTemporaryDir folder;
  const QString file = folder.filePath("notes.txt");
  QFile(file).open(QIODevice::WriteOnly);
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(file)});
  mime->setText("typed text");
  QApplication::clipboard()->setMimeData(mime);

  std::vector<TerminalDroppedItem> dropped;
  std::vector<std::string> pasted;
  bool takeFiles = true;
  bool takeText = true;
  view->onFileDrop = [&](const std::vector<TerminalDroppedItem>& items) {
    dropped = items;
    return takeFiles;
  };
  view->onPasteRequest = [&](const std::string& text) {
    pasted.push_back(text);
    return takeText;
  };
  view->paste();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], TerminalDroppedItem::file(file.toStdString(), false));
  EXPECT_TRUE(pasted.empty());

  takeFiles = false;
  view->paste();
  EXPECT_EQ(pasted, std::vector<std::string>{"typed text"});

  takeText = false;
  view->paste();
  EXPECT_TRUE(delegate->sent.empty()) << "the engine's paste leaves one turn later";
  bool marked = false;
  delegate->onSend = [&] { marked = view->isSendingTerminalBytes(); };
  QApplication::processEvents();
  EXPECT_EQ(delegate->sent, "typed text");
  EXPECT_TRUE(marked);
  EXPECT_FALSE(view->isSendingTerminalBytes());
}

TEST_F(CVLTerminalView, DragDecisions) {
  QTemporaryDir folder;
  const QString first = folder.filePath("a.txt");
  const QString second = folder.filePath("b.bin");
  QFile(first).open(QIODevice::WriteOnly);
  QFile(second).open(QIODevice::WriteOnly);
  QMimeData text;
  text.setText("plain");
  QMimeData image;
  image.setData("image/png", pngBytes());
  QMimeData files;
  files.setUrls(
      {QUrl::fromLocalFile(first), QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(second)});

  EXPECT_EQ(view->dragOperation(image), Qt::IgnoreAction) << "no file-drop handler";
  std::vector<TerminalDroppedItem> dropped;
  view->onFileDrop = [&](const std::vector<TerminalDroppedItem>& items) {
    dropped = items;
    return true;
  };
  EXPECT_EQ(view->dragOperation(text), Qt::IgnoreAction);
  EXPECT_EQ(view->dragOperation(image), Qt::CopyAction);
  EXPECT_EQ(view->dragOperation(files), Qt::CopyAction);
  image.setText("a description");
  EXPECT_EQ(view->dragOperation(image), Qt::IgnoreAction);

  EXPECT_TRUE(view->performDrop(files));
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].displayName(), "a.txt");
  EXPECT_EQ(dropped[1].displayName(), "b.bin");
  EXPECT_FALSE(view->performDrop(text));
  EXPECT_EQ(cvl::CVLTerminalView::acceptedDragTypes(),
            (QStringList{"text/uri-list", "image/png", "image/tiff"}));
}

TEST_F(CVLTerminalView, PinchZoomWithinBounds) {
  QFont font = view->terminalFont();
  font.setPointSizeF(12);
  view->setTerminalFont(font);
  std::vector<double> sizes;
  view->onZoom = [&](double size) { sizes.push_back(size); };
  using P = cvl::CVLTerminalView::MagnifyPhase;
  view->magnify(P::began, 0);
  view->magnify(P::changed, 0.25);
  view->magnify(P::changed, 0.25);
  view->magnify(P::ended, 0);
  view->magnify(P::began, 0);
  view->magnify(P::changed, -0.9);
  view->magnify(P::ended, 0);
  EXPECT_EQ(sizes, (std::vector<double>{15, 18, 8}));
  EXPECT_EQ(view->pinchScale, 0);
  EXPECT_EQ(view->pinchBase, 12);

  sizes.clear();
  view->magnify(P::began, 0);
  view->magnify(P::changed, 0.01);
  EXPECT_TRUE(sizes.empty()) << "a size that rounds to the current one calls nothing";

  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.get(), &wheel);
  EXPECT_EQ(sizes, std::vector<double>{13});
  sizes.clear();
  for (int i = 0; i < 2; ++i) {
    QWheelEvent part(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -60), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &part);
  }
  EXPECT_EQ(sizes, std::vector<double>{11}) << "two half notches zoom out one point";

  view->onZoom = nullptr;
  view->magnify(P::began, 0);
  view->magnify(P::changed, 1.0);
  EXPECT_EQ(view->terminalFont().pointSizeF(), 24);
}

TEST_F(CVLTerminalView, OptionAsMetaFollowsPreferences) {
  EXPECT_TRUE(view->optionAsMeta());
  TerminalPreferences::update([](TerminalPreferences& p) { p.optionAsMeta = false; });
  EXPECT_FALSE(view->optionAsMeta());
  EXPECT_EQ(autocomplete->updates, 1);
  TerminalPreferences::update([](TerminalPreferences& p) { p.optionAsMeta = true; });
  EXPECT_TRUE(view->optionAsMeta());
  TerminalPreferences::current() = TerminalPreferences::defaults();
}

TEST_F(CVLTerminalView, EmulatorRepliesLeaveOneTurnLaterMarked) {
  PtyProgram query("printf 'ab\\033[6n'", 80, 24);
  feed(query.readUntil(""));
  EXPECT_TRUE(delegate->sent.empty());
  bool marked = false;
  delegate->onSend = [&] { marked = view->isSendingTerminalBytes(); };
  QApplication::processEvents();
  EXPECT_EQ(delegate->sent, "\x1b[1;3R");
  EXPECT_TRUE(marked);

  delegate->sent.clear();
  key(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(delegate->sent, "a");
  EXPECT_FALSE(marked);

  // Replies still waiting when the view goes are dropped.
  delegate->sent.clear();
  delegate->onSend = nullptr;
  feed("\x1b[6n");
  view.reset();
  QApplication::processEvents();
  EXPECT_TRUE(delegate->sent.empty());
}

TEST_F(CVLTerminalView, SuggestionPopupAndKeys) {
  autocomplete->commands = {"ls -la", "ls -l", "lsblk"};
  view->showSuggestions(autocomplete->commands, "ls");
  SuggestionPopupView* popup = view->suggestionPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(view->hasSuggestionKeyMonitor());
  EXPECT_EQ(popup->hintText(), QString::fromUtf8("Tab \u21E5  +2"));
  EXPECT_EQ(popup->typedPart(), "ls");
  EXPECT_EQ(popup->restPart(), " -la");
  view->showSuggestions({"ls -la"}, "ls");
  EXPECT_EQ(view->suggestionPopup(), popup) << "the same popup is refilled";
  EXPECT_EQ(popup->hintText(), QString::fromUtf8("Tab \u21E5"));

  delegate->sent.clear();
  key(Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(autocomplete->accepted, std::vector<std::string>{"ls -la"});
  EXPECT_TRUE(delegate->sent.empty()) << "Tab was consumed";

  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(delegate->sent, "\x1b[Z") << "Shift+Tab goes to the terminal";
  EXPECT_EQ(autocomplete->accepted.size(), 1u);

  key(Qt::Key_Right);
  EXPECT_EQ(autocomplete->accepted.size(), 2u);

  delegate->sent.clear();
  key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  EXPECT_EQ(autocomplete->dismissals, 1);
  EXPECT_EQ(delegate->sent, "\x1b") << "Escape still reaches the host";

  delegate->sent.clear();
  key(Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(delegate->sent, "\t") << "no suggestion left to accept";

  view->showSuggestions({}, "");
  EXPECT_EQ(view->suggestionPopup(), nullptr);
  EXPECT_FALSE(view->hasSuggestionKeyMonitor());
}

TEST_F(CVLTerminalView, SuggestionClickAccepts) {
  autocomplete->commands = {"git status"};
  view->showSuggestions(autocomplete->commands, "git s");
  QTest::mouseClick(view->suggestionPopup(), Qt::LeftButton);
  EXPECT_EQ(autocomplete->accepted, std::vector<std::string>{"git status"});
  view->showSuggestions({"make"}, "git s");
  EXPECT_EQ(view->suggestionPopup()->typedPart(), "git s");
  EXPECT_TRUE(view->suggestionPopup()->restPart().isEmpty());
}

}  // namespace
