#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <optional>

#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLUI/Commands/KeyFilter.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using M = KeyShortcut::Modifier;

// A private X server whose keyboard layout the test sets.
class XServer {
 public:
  XServer() {
    if (!XvfbServer::available() || QStandardPaths::findExecutable("setxkbmap").isEmpty()) return;
    server_.emplace("640x480x24");
    layout_ = XkbKeyboardLayout::open(server_->display());
  }
  const std::shared_ptr<XkbKeyboardLayout>& layout() const { return layout_; }
  bool setLayout(const QString& layout) const {
    return QProcess::execute("setxkbmap", {"-display", QString::fromStdString(server_->display()), layout}) ==
           0;
  }

 private:
  std::optional<XvfbServer> server_;
  std::shared_ptr<XkbKeyboardLayout> layout_;
};

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, quint32 keycode, const QString& text = {}) {
  return QKeyEvent(QEvent::KeyPress, key, modifiers, keycode, 0, 0, text);
}

class KeyFilterTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    model->commandServices.canRequest = [](const PaletteAction&) { return true; };
    // ⌥⌘Y (Ctrl+Alt+Shift+Y) for a new host: the Y key sits in different places on the two layouts.
    model->navigation().setShortcut(KeyShortcut("y", {M::option, M::command}), AppAction::newHost, false);
  }
};

TEST_F(KeyFilterTest, KeyShortcutFromEvent) {
  struct Case {
    PressedKey key;
    Qt::KeyboardModifiers modifiers;
    std::optional<KeyShortcut> expected;
  };
  const auto controlShift = Qt::ControlModifier | Qt::ShiftModifier;
  const auto all = controlShift | Qt::AltModifier;
  const std::vector<Case> table = {
      {{Qt::Key_Space, std::nullopt}, Qt::NoModifier, KeyShortcut("space", {})},
      {{Qt::Key_K, std::nullopt}, controlShift, KeyShortcut("k", {M::command})},
      {{Qt::Key_K, std::nullopt}, all, KeyShortcut("k", {M::shift, M::command})},
      {{Qt::Key_K, std::nullopt}, Qt::MetaModifier | controlShift, KeyShortcut("k", {M::command})},
      {{Qt::Key_K, std::nullopt}, Qt::ControlModifier, KeyShortcut("k", {M::control})},
      {{Qt::Key_A, std::nullopt}, controlShift | Qt::KeypadModifier, KeyShortcut("a", {M::command})},
      {{Qt::Key_Comma, std::nullopt}, Qt::ControlModifier, KeyShortcut(",", {M::command})},
      {{Qt::Key_Less, std::nullopt}, controlShift, KeyShortcut(",", {M::shift, M::command})},
      {{Qt::Key_Backspace, std::nullopt},
       Qt::ControlModifier | Qt::AltModifier,
       KeyShortcut("delete", {M::control, M::option})},
      {{Qt::Key_BraceRight, "]"}, all, KeyShortcut("]", {M::shift, M::command})},
      // Without a layout to ask, a shifted symbol is read as its key on a US keyboard.
      {{Qt::Key_BraceRight, std::nullopt}, all, KeyShortcut("]", {M::shift, M::command})},
      {{Qt::Key_Udiaeresis, std::nullopt}, controlShift, std::nullopt},
      {{Qt::Key_F5, std::nullopt}, controlShift, std::nullopt},
      {{Qt::Key_PageDown, std::nullopt}, Qt::ControlModifier, std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(keyShortcutFromEvent(c.key, c.modifiers), c.expected) << c.key.key;

  EXPECT_EQ(keyboardShortcut(KeyShortcut("k", {M::command})), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
  EXPECT_EQ(keyboardShortcut(KeyShortcut("k", {M::command, M::shift})),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_K));
  EXPECT_EQ(keyboardShortcut(KeyShortcut("return", {M::option})), QKeySequence(Qt::ALT | Qt::Key_Return));
  EXPECT_EQ(keyboardShortcut(KeyShortcut::verbatim("Return", {M::command})), std::nullopt);
  EXPECT_EQ(nativeText(KeyShortcut("k", {M::command})), "Ctrl+Shift+K");
  EXPECT_EQ(nativeText(KeyShortcut(",", {M::command})), "Ctrl+,");
  EXPECT_EQ(nativeText(KeyShortcut("l", {M::control, M::command})), "Ctrl+Alt+Shift+L");
}

TEST_F(KeyFilterTest, SameBindingFiresOnBothLayouts) {
  XServer server;
  if (!server.layout()) GTEST_SKIP() << "no Xvfb";
  KeyFilter filter(*model, server.layout());
  const auto shiftCommand = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  const auto optionCommand = shiftCommand;
  const auto command = Qt::ControlModifier | Qt::ShiftModifier;
  struct Case {
    const char* layout;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 keycode;
    std::optional<AppAction> expected;
  };
  // X keycodes: 45 K, 59 comma, 29 Y on us and Z on de, 52 Z on us and Y on de, 35 ] on us.
  const std::vector<Case> table = {
      {"us", Qt::Key_K, shiftCommand, 45, AppAction::quickConnect},
      {"us", Qt::Key_Comma, Qt::ControlModifier, 59, AppAction::settings},
      {"us", Qt::Key_K, command, 45, AppAction::commandPalette},
      {"us", Qt::Key_K, Qt::MetaModifier, 45, std::nullopt},
      {"us", Qt::Key_Y, optionCommand, 29, AppAction::newHost},
      {"us", Qt::Key_Z, optionCommand, 52, std::nullopt},
      {"us", Qt::Key_K, Qt::ControlModifier, 45, std::nullopt},
      {"de", Qt::Key_K, shiftCommand, 45, AppAction::quickConnect},
      {"de", Qt::Key_Comma, Qt::ControlModifier, 59, AppAction::settings},
      {"de", Qt::Key_Y, optionCommand, 52, AppAction::newHost},
      {"de", Qt::Key_Z, optionCommand, 29, std::nullopt},
  };
  for (const char* name : {"us", "de"}) {
    ASSERT_TRUE(server.setLayout(name));
    // The layout's change arrives as an event of the server's; wait for the new map to count.
    const char* yKey = std::string(name) == "us" ? "y" : "z";
    for (int tries = 0; tries < 500 && server.layout()->unshiftedCharacter(29, 0) != yKey; ++tries) {
      QTest::qWait(10);
    }
    ASSERT_EQ(server.layout()->unshiftedCharacter(29, 0), yKey);
    const int reads = server.layout()->mapReads();
    for (const auto& c : table) {
      if (std::string(c.layout) != name) continue;
      const auto event = press(c.key, c.modifiers, c.keycode);
      EXPECT_EQ(filter.action(event), c.expected) << name << " keycode " << c.keycode;
    }
    // Presses reuse the map; a late second notice of the same change may cost one more read.
    EXPECT_LE(server.layout()->mapReads() - reads, 1);
  }
  // Shift turns ] into } on us; the layout's unshifted key still finds ⇧⌘].
  ASSERT_TRUE(server.setLayout("us"));
  auto a = addSession("a");
  auto b = addSession("b");
  model->setSelectedSessionID(a->id());
  auto next = press(Qt::Key_BraceRight, shiftCommand, 35, "}");
  EXPECT_EQ(filter.action(next), AppAction::nextSession);
  QWidget target;
  EXPECT_TRUE(filter.eventFilter(&target, &next));
  EXPECT_EQ(model->selectedSessionID(), b->id());
  for (const auto& session : model->sessions()) session->close();
}

TEST_F(KeyFilterTest, PassesThroughWhileLockedRecordingOrUnbound) {
  KeyFilter filter(*model, nullptr);
  QWidget target;
  auto palette = press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 0);
  bool locked = true;
  model->commandServices.isLocked = [&] { return locked; };
  EXPECT_FALSE(filter.eventFilter(&target, &palette));
  locked = false;
  model->navigation().setRecordingShortcut(true);
  EXPECT_FALSE(filter.eventFilter(&target, &palette));
  model->navigation().setRecordingShortcut(false);
  auto typing = press(Qt::Key_K, Qt::ControlModifier, 0, "\x0b");
  EXPECT_FALSE(filter.eventFilter(&target, &typing));
  EXPECT_FALSE(model->navigation().showingPalette());
  EXPECT_TRUE(filter.eventFilter(&target, &palette));
  EXPECT_TRUE(model->navigation().showingPalette());
}

}  // namespace
}  // namespace cvl
