/*
 * Runs the real application inside a throwaway profile and operates it as a user would, with
 * clicks, keys, menus and dialogs. SetUp makes the keyring, the profile and the watchdog before it
 * launches the application, because the application reads its folders from the environment;
 * TearDown goes the other way. The helpers share one pattern: act, then let waitUntil turn the
 * event loop until the effect shows or time runs out. ServerJourney adds an sshd that outlives the
 * application in each test. Helpers that assert end only themselves on failure, so a caller that
 * must stop wraps them in ASSERT_NO_FATAL_FAILURE.
 */
#include "CorvelSSH/tests/journey/Journey.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QListView>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Credentials/InstallKeyView.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"

namespace cvl::testing {
namespace {

namespace fs = std::filesystem;

// One private Secret Service for the whole process: GLib keeps the first bus it sees.
class KeyringEnvironment : public ::testing::Environment {
 public:
  static SecretServiceSession* session() {
    // Made on first use, so a run in which the journeys are skipped starts no keyring.
    if (!session_) session_ = std::make_unique<SecretServiceSession>();
    return session_.get();
  }
  // Once the bus goes, GLib's shared connection (libsecret's, with exit-on-close) raises SIGTERM
  // in this process; every test has ended by then, so the process ignores it and ends as it would.
  void TearDown() override {
    if (session_) std::signal(SIGTERM, SIG_IGN);
    session_.reset();
  }

 private:
  static inline std::unique_ptr<SecretServiceSession> session_;
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registration
// happens during static initialisation, before the tests run.
[[maybe_unused]] auto* const keyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Keeps a variable that is unset apart from one set to an empty text, since the two are restored
// differently.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Qt keeps the folder of its own settings (the file dialog's history) from their first use, so
// it is pointed at the configuration folder of the newest profile alive, and what a dialog saves
// stays inside a folder that is removed with its profile, never in the tester's own.
std::vector<fs::path>& liveConfigFolders() {
  static std::vector<fs::path> folders;
  return folders;
}

void pointQtSettingsAtNewestProfile() {
  // With no profile alive there is no folder to point at, and the path set last stays in force.
  if (liveConfigFolders().empty()) return;
  const auto path = QString::fromStdString(liveConfigFolders().back().string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

// A title without its mnemonic marks and the shortcut a menu shows after a tab.
QString plainTitle(QString title) { return title.section('\t', 0, 0).remove('&'); }

}  // namespace

// home_ is built from folder_, so folder_ has to stay declared before it in the class: members are
// initialised in the order of declaration.
JourneyProfile::JourneyProfile() : folder_("cvl-journey"), home_(folder_ / "home") {
  const std::map<std::string, fs::path> folders = {{"HOME", home_},
                                                   {"XDG_DATA_HOME", folder_ / "data"},
                                                   {"XDG_CONFIG_HOME", folder_ / "config"},
                                                   {"XDG_CACHE_HOME", folder_ / "cache"},
                                                   {"XDG_STATE_HOME", folder_ / "state"}};
  for (const auto& [name, path] : folders) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
    // The old value is noted before the next line overwrites it; the destructor has no other
    // source for it.
    previous_[name] = environmentValue(name.c_str());
    ::setenv(name.c_str(), path.c_str(), 1);
  }
  liveConfigFolders().push_back(folder_ / "config");
  pointQtSettingsAtNewestProfile();
}

// Puts back the values found at construction. With nested profiles this is right only if they end
// in the reverse order of their making, as each one restores what it saw.
JourneyProfile::~JourneyProfile() {
  for (const auto& [name, value] : previous_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // Removed by its path and not as the last entry, so the newest of the remaining profiles is the
  // one Qt's settings go to.
  std::erase(liveConfigFolders(), folder_ / "config");
  pointQtSettingsAtNewestProfile();
}

void Journey::SetUp() {
  // GTEST_SKIP returns from this function alone. The members stay null after it, and TearDown
  // relies on that.
  if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
  if (IsSkipped()) return;
  KeyringEnvironment::session();
  CorvelSSHApp::prepareApplication();
  // The folders must be in the environment before launch(), or the application would open the
  // tester's own data.
  profile_ = std::make_unique<JourneyProfile>();
  watchdog_ = std::make_unique<MainThreadWatchdog>();
  launch();
}

void Journey::TearDown() {
  // GoogleTest calls TearDown after a skipped SetUp too; a null watchdog tells that nothing was
  // started.
  if (!watchdog_) return;
  // Slow turns are collected before quit(), so the time spent on closing down is not held against
  // the test.
  checkWatchdog();
  quit();
  watchdog_.reset();
  profile_.reset();
}

void Journey::checkWatchdog() {
  const auto slow = watchdog_->takeSlowTurns();
  EXPECT_TRUE(slow.empty()) << MainThreadWatchdog::describe(slow, watchdog_->limit());
}

// Holds only while an application is running. After quit(), relaunch() or useFreshProfile() a
// reference taken earlier is dangling and has to be fetched again.
RootView& Journey::root() { return *qobject_cast<RootView*>(window().centralWidget()); }

void Journey::launch() {
  // Start-up runs before the loop turns, as in the entry.
  auto work = ownWork();
  // The application is created and shown in one go; the caller has the profile in place by then.
  app_ = std::make_unique<CorvelSSHApp>();
  // No login password is known here (PAM would ask root's): the device offers no owner
  // authentication, so the owner confirms in a box.
  if (auto local = std::dynamic_pointer_cast<LocalDeviceAuthenticator>(app_->model().authenticator()))
    local->askPassword = nullptr;
  ASSERT_TRUE(app_->show());
  // Mouse events need a window that is really on the screen, so launching ends only once it is
  // exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->window()));
}

void Journey::quit() {
  // Makes a second call harmless, and also a call after a launch that never got as far as an
  // application.
  if (!app_) return;
  {
    auto work = ownWork();
    // Sheets and dialogs left open are closed while the application they refer to still exists;
    // the main window goes with app_.
    for (auto* window : QApplication::topLevelWidgets())
      if (window != &app_->window() && window->isVisible()) window->close();
    app_.reset();
    // Work still running for the old application posts to nothing.
    QtMainExecutor::closeAll();
    // The executor is installed anew after the old one was closed, so that the next launch in this
    // process has one to post to.
    QtMainExecutor::install();
  }
}

// Keeps the profile, so whatever the second application knows has come from storage.
void Journey::relaunch() {
  quit();
  launch();
}

void Journey::useFreshProfile() {
  quit();
  // The old profile must be gone before the new one is made. Assigning directly would build the
  // new one first: it would note the old folders as the previous values, and the old destructor
  // would then set HOME back to the tester's while the new application was about to start.
  profile_.reset();
  profile_ = std::make_unique<JourneyProfile>();
  launch();
}

// The condition is tested before the clock, so one that already holds returns without turning the
// loop, and a timeout of zero still gives it one try. It runs many times and must bear that.
bool Journey::waitUntil(const std::function<bool()>& condition, Seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A loop that really waits, so the watchdog sees where one turn ends.
    QEventLoop loop;
    // Ends this loop after about 10 ms, which is therefore the rhythm at which the condition is
    // tried again.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    // Back at the journey's own level, as the application's loop is between events: what was
    // deleted later (a closed sheet) goes now. A nested loop never deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

void Journey::idle(std::chrono::milliseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  // The clock itself is the condition, so the events go on being handled meanwhile. The 3600
  // seconds only bound the wait; a longer length would be cut there.
  waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, Seconds(3600));
}

QWidgetList Journey::visibleWindows() {
  QWidgetList windows;
  for (auto* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && !widget->isMinimized()) windows.push_back(widget);
  // The active modal window last: it is the one a user sees on top.
  if (auto* modal = QApplication::activeModalWidget()) {
    // Taken out before it is added again, so the modal window appears once and in last place.
    windows.removeAll(modal);
    windows.push_back(modal);
  }
  return windows;
}

QAbstractButton* Journey::waitForButton(QWidget* in, const QString& title, Seconds timeout) {
  QAbstractButton* found = nullptr;
  waitUntil(
      [&] {
        for (auto* button : in->findChildren<QAbstractButton*>()) {
          // Titles are compared whole, without mnemonic marks: "&Save" matches "Save", "Save As"
          // does not. Hidden and disabled buttons are waited for, and null comes back if none is
          // ready in time.
          if (button->isVisible() && button->isEnabled() && plainTitle(button->text()) == title) {
            found = button;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

void Journey::click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  // A user clicks a button once it shows: laid out by its window, scrolled to, on top.
  QPointer<QAbstractButton> target(button);
  const auto reachable = [&] {
    // A button that was destroyed ends the wait at once; the check on target below then reports
    // it.
    if (!target) return true;
    // The walk goes up through the parents, so with one scroll area inside another both are
    // scrolled.
    for (auto* place = target->parentWidget(); place; place = place->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(place)) area->ensureWidgetVisible(target);
    auto* window = target->window();
    // childAt gives the innermost widget at the point. If something lies over the button, that is
    // what is hit, and the wait goes on until it is gone.
    auto* hit = window->childAt(target->mapTo(window, clickPoint(*target)));
    return hit == target || target->isAncestorOf(hit);
  };
  // Read before the wait, because the button may no longer exist when the message needs its title.
  const auto title = plainTitle(button->text()).toStdString();
  ASSERT_TRUE(waitUntil(reachable, Seconds(20))) << "\"" << title << "\" never showed where it could be clicked";
  ASSERT_FALSE(target.isNull()) << "the button went before it could be clicked";
  QTest::mouseClick(target, Qt::LeftButton, {}, clickPoint(*target));
}

QPoint Journey::clickPoint(const QAbstractButton& button) {
  // A check box or radio button stretched across a row takes clicks on its box and title
  // only: a user aims at the box.
  const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
  // In a check box 400 pixels wide the centre is near x = 200, which can be blank space beyond a
  // short title. Other buttons take a click over their whole face, so their centre will do.
  if (!check && !qobject_cast<const QRadioButton*>(&button)) return button.rect().center();
  QStyleOptionButton option;
  // The style works out the indicator's place from this option, so it has to describe the button
  // as it is drawn: state, text and icon.
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  const auto element = check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator;
  return button.style()->subElementRect(element, &option, &button).center();
}

void Journey::clickButton(QWidget* in, const QString& title) {
  auto* button = waitForButton(in, title);
  ASSERT_NE(button, nullptr) << "no button \"" << title.toStdString() << "\" in "
                             << in->metaObject()->className();
  click(button);
}

void Journey::type(QLineEdit* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  field->setFocus();
  // Selecting and deleting clears what the field held, and the text then arrives as key presses,
  // so the field reacts as it does to typing. In an empty field the Backspace changes nothing.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

void Journey::choose(QComboBox* picker, const QString& text) {
  ASSERT_NE(picker, nullptr);
  // The first entry that begins with the text is taken; -1 means there is none.
  const int index = picker->findText(text, Qt::MatchStartsWith);
  ASSERT_GE(index, 0) << "no entry \"" << text.toStdString() << "\" to choose";
  picker->setFocus();
  picker->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so it is
  // emitted by hand for the code that listens to it.
  emit picker->activated(index);
}

void Journey::chooseMenuCommand(const QString& title) {
  QAction* found = nullptr;
  QStringList titles;
  for (auto* entry : window().menuBar()->actions()) {
    auto* menu = entry->menu();
    if (!menu) continue;
    // Opening a menu brings its commands up to date.
    emit menu->aboutToShow();
    for (auto* action : menu->actions()) {
      titles << plainTitle(action->text());
      // A disabled command is still listed in the failure message but not chosen. Only the entries
      // directly in each menu are looked at, not those of submenus.
      if (plainTitle(action->text()) == title && action->isEnabled()) found = action;
    }
    emit menu->aboutToHide();
  }
  ASSERT_NE(found, nullptr) << "no menu command \"" << title.toStdString() << "\" among "
                            << titles.join(", ").toStdString();
  // Triggered after the menus were told they are hiding, so a command that opens a dialog does not
  // run in the middle of the search.
  found->trigger();
}

void Journey::addHost(const QString& label, const SSHTestServer& server, const QString& password,
                      const std::function<void(HostEditorView&)>& more) {
  auto* list = root().findChild<HostListView*>();
  ASSERT_NE(list, nullptr);
  // From another page (Keys, Snippets) a user goes back to the hosts first.
  if (!list->isVisible()) {
    ASSERT_NO_FATAL_FAILURE(showSidebarItem("All Hosts"));
  }
  auto* newHost = list->findChild<QAbstractButton*>("newHostButton");
  ASSERT_NE(newHost, nullptr);
  click(newHost);
  auto* editor = waitForWindow<HostEditorView>();
  ASSERT_NE(editor, nullptr) << "the host editor did not open";
  type(editor->labelField(), label);
  type(editor->addressField(), QString::fromStdString(server.host()));
  type(editor->portField(), QString::number(server.port()));
  type(editor->usernameField(), QString::fromStdString(server.username()));
  if (!password.isEmpty()) type(editor->passwordField(), password);
  // Runs when the usual fields are filled and before the save, so a test can add settings or
  // replace what was typed.
  if (more) more(*editor);
  click(editor->actionButton());
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr; }))
      << "the editor stayed open: " << editor->error().value_or("").toStdString();
  // The closed editor is not enough: openHost needs the host, so the label has to have reached the
  // library as well.
  ASSERT_TRUE(waitUntil([&] {
    const auto& hosts = model().library().hosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const SSHHost& host) { return host.label == label.toStdString(); });
  }));
}

std::shared_ptr<TerminalSession> Journey::openHost(const QString& label) {
  auto* list = root().findChild<HostListView*>();
  // The function returns a value, which rules out the ASSERT macros; it records the failure and
  // returns null for the caller to check.
  EXPECT_NE(list, nullptr);
  if (!list) return nullptr;
  if (!list->isVisible()) showSidebarItem("All Hosts");
  int row = -1;
  waitUntil([&] {
    // The rows are fetched again on each try, since the list fills after the library changes. If
    // two hosts share a label, the later row wins.
    const auto& rows = list->rows();
    for (std::size_t index = 0; index < rows.size(); ++index)
      if (rows[index]->label == label.toStdString()) row = static_cast<int>(index);
    return row >= 0;
  });
  EXPECT_GE(row, 0) << "no host \"" << label.toStdString() << "\" in the list";
  if (row < 0) return nullptr;
  // The host may already have a session. On a second opening before is 1, so the wait ends at 2
  // and back() is the new session, not the old one.
  const auto before = model().sessions().size();
  auto* view = list->list();
  const auto index = view->model()->index(row, 0);
  view->setFocus();
  // visualRect is in the viewport's coordinates, so the click goes to the viewport. It makes the
  // row current, and Return then opens it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  QTest::keyClick(view, Qt::Key_Return);
  if (!waitUntil([&] { return model().sessions().size() > before; })) {
    ADD_FAILURE() << "opening \"" << label.toStdString() << "\" made no session";
    return nullptr;
  }
  return model().sessions().back();
}

PromptSheet* Journey::waitForPrompt(Seconds timeout) {
  PromptSheet* sheet = nullptr;
  // The sheet can be up before its question is in it, so content is waited for too. After a
  // timeout the result is the last one seen: null, or a sheet still without content.
  waitUntil([&] { return (sheet = topWindow<PromptSheet>()) != nullptr && sheet->content(); }, timeout);
  return sheet;
}

void Journey::answerPassword(const std::string& password) {
  // sshd asks through PAM's keyboard-interactive question or for a plain password.
  PromptView* view = nullptr;
  const bool asked = waitUntil([&] {
    if (auto* plain = shownQuestion<PasswordPromptView>()) view = plain;
    if (auto* interactive = shownQuestion<KeyboardInteractivePromptView>()) view = interactive;
    return view != nullptr;
  });
  // Looked up after the wait, so that the failure message can name what the sheet shows in place
  // of a password question.
  auto* sheet = topWindow<PromptSheet>();
  ASSERT_TRUE(asked) << "no password was asked; the sheet shows "
                     << (sheet && sheet->content() ? sheet->content()->metaObject()->className() : "nothing");
  auto* field = view->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  type(field, QString::fromStdString(password));
  QTest::keyClick(field, Qt::Key_Return);
}

// The counterpart of answerPassword for a window that shows its questions inside itself and not in
// a PromptSheet.
void Journey::answerPasswordIn(QWidget* in, const std::string& password) {
  // sshd asks through PAM's keyboard-interactive question or for a plain password.
  PromptView* view = nullptr;
  const bool asked = waitUntil([&] {
    for (auto* shown : in->findChildren<PromptView*>())
      if (shown->isVisible() &&
          (qobject_cast<PasswordPromptView*>(shown) || qobject_cast<KeyboardInteractivePromptView*>(shown)))
        view = shown;
    return view != nullptr;
  });
  ASSERT_TRUE(asked) << "no password was asked in " << in->metaObject()->className();
  auto* field = view->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  type(field, QString::fromStdString(password));
  QTest::keyClick(field, Qt::Key_Return);
}

void Journey::showSidebarItem(const QString& title) {
  auto* sidebar = root().findChild<SidebarView*>();
  ASSERT_NE(sidebar, nullptr);
  auto* tree = sidebar->tree();
  // The recursive match reaches rows nested under a section as well as the top ones.
  const auto items = tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_FALSE(items.isEmpty()) << "no sidebar row \"" << title.toStdString() << "\"";
  tree->scrollToItem(items.front());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(items.front()).center());
  ASSERT_TRUE(waitUntil([&] { return tree->currentItem() == items.front(); }));
}

// Must be called before the menu opens: a menu may run its own event loop and hold up the caller
// until it closes, and this timer is what still works inside that loop. The shared flag outlives a
// caller that has given up waiting.
std::shared_ptr<bool> Journey::pickWhenMenuShows(const QString& title) {
  auto chosen = std::make_shared<bool>(false);
  // Owned by the main window, so a timer whose menu never came goes at the latest with that
  // window.
  auto* poll = new QTimer(&window());
  QObject::connect(poll, &QTimer::timeout, poll, [poll, title, chosen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (auto* action : menu->actions()) {
      if (plainTitle(action->text()) != title || !action->isEnabled()) continue;
      // Stopped before the key press, as the chosen command may turn the loop itself and the timer
      // would fire a second time. It is deleted later because its own signal is being handled
      // here.
      poll->stop();
      poll->deleteLater();
      *chosen = true;
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
  });
  poll->start(20);
  return chosen;
}

void Journey::chooseFromMenu(QAbstractButton* button, const QString& title) {
  ASSERT_NE(button, nullptr);
  // A tool button's own menu: its entry is chosen as the open menu would choose it. Waiting for
  // the popup to show proved unreliable on a loaded machine.
  if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->menu()) {
    for (auto* action : tool->menu()->actions()) {
      if (plainTitle(action->text()) != title) continue;
      ASSERT_TRUE(action->isEnabled()) << "menu entry \"" << title.toStdString() << "\" is disabled";
      // The signal goes out before the trigger because a menu may bring its commands up to date on
      // it.
      emit tool->menu()->aboutToShow();
      action->trigger();
      return;
    }
    FAIL() << "no menu entry \"" << title.toStdString() << "\"";
  }
  auto chosen = pickWhenMenuShows(title);
  // The press may already open the menu and return only when it has closed, so the timer was
  // started on the line before.
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_TRUE(waitUntil([&] { return *chosen; }, Seconds(10))) << "no menu entry \"" << title.toStdString() << "\"";
}

void Journey::chooseFromContextMenu(QWidget* target, const QPoint& position, const QString& title) {
  ASSERT_NE(target, nullptr);
  auto chosen = pickWhenMenuShows(title);
  // The event carries the position twice: in the target's coordinates and on the screen, where a
  // menu is placed.
  QContextMenuEvent event(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
  QApplication::sendEvent(target, &event);
  ASSERT_TRUE(waitUntil([&] { return *chosen; }, Seconds(10))) << "no menu entry \"" << title.toStdString() << "\"";
}

// The dialog is answered from a timer because open() may not return until the dialog has closed.
// The flag and the title are shared pointers, so the timer can still write to them after a failed
// wait.
void Journey::answerFileDialog(const std::filesystem::path& path, const std::function<void()>& open) {
  auto answered = std::make_shared<bool>(false);
  auto title = std::make_shared<QString>();
  auto* poll = new QTimer(&window());
  QObject::connect(poll, &QTimer::timeout, poll, [poll, path, answered, title] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped first, since accepting can turn the loop again and the same dialog must not be
    // answered twice.
    poll->stop();
    poll->deleteLater();
    *answered = true;
    *title = dialog->windowTitle();
    dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
    dialog->selectFile(QString::fromStdString(path.string()));
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start(20);
  open();
  ASSERT_TRUE(waitUntil([&] { return *answered; }, Seconds(20))) << "no file dialog showed";
  // A dialog is titled by what it does, not by the command's "…" that opened it.
  EXPECT_FALSE(title->endsWith(QString::fromUtf8("…"))) << title->toStdString();
}

SettingsView* Journey::openSettings() {
  chooseMenuCommand("Settings…");
  return waitForWindow<SettingsView>();
}

KeysView* Journey::showKeys() {
  showSidebarItem("Keys");
  return waitForView<KeysView>(&window());
}

void Journey::generateKey(const std::string& name) {
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  chooseFromMenu(keys->findChild<QToolButton*>("add"), "Generate Key…");
  auto* generate = waitForWindow<KeyGenerateView>();
  ASSERT_NE(generate, nullptr);
  type(generate->nameField(), QString::fromStdString(name));
  click(generate->actionButton());
  const auto stored = [&] {
    const auto& keys = model().library().keys;
    return std::any_of(keys.begin(), keys.end(), [&](const SSHKeyRecord& key) { return key.name == name; });
  };
  // The error text is read from the sheet only if the wait fails. Once the key is stored the sheet
  // closes and deletes itself in its own time, so generate is not used after this.
  ASSERT_TRUE(waitUntil(stored)) << generate->error().value_or("").toStdString();
  ASSERT_TRUE(waitUntil([&] { return topWindow<KeyGenerateView>() == nullptr; }));
}

void ServerJourney::SetUp() {
  if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
  Journey::SetUp();
  // A skip or fatal failure in the base SetUp returns from that function alone, so it is asked
  // about here before a server is started.
  if (IsSkipped() || HasFatalFailure()) return;
  auto work = ownWork();
  server = std::make_unique<SshdServer>();
}

void ServerJourney::TearDown() {
  // The application goes first, so its connections close while the server is still there to see
  // it.
  Journey::TearDown();
  server.reset();
}

QToolButton* Journey::keyRowMenu(KeysView* keys, const std::string& name) {
  QToolButton* found = nullptr;
  waitUntil([&] {
    for (auto* button : keys->findChildren<QToolButton*>("more")) {
      // The row's button does not carry the key's name; a label beside it under the same parent
      // does. Null comes back if no row shows the name.
      auto* row = button->parentWidget();
      for (auto* label : row->findChildren<QLabel*>())
        if (label->text().toStdString() == name) found = button;
    }
    return found != nullptr;
  });
  return found;
}

void ServerJourney::installKeyOnHost(KeysView* keys, const std::string& key, const QString& host) {
  ASSERT_NO_FATAL_FAILURE(chooseFromMenu(keyRowMenu(keys, key), "Install Public Key on Host…"));
  auto* install = waitForWindow<InstallKeyView>();
  ASSERT_NE(install, nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(install->hostPicker(), host));
  ASSERT_NO_FATAL_FAILURE(click(install->confirmButton()));
  // The install job asks its questions in its own sheet.
  auto* trust = waitForView<HostKeyPromptView>(install);
  ASSERT_NE(trust, nullptr) << "the install sheet did not ask about the host key";
  ASSERT_NO_FATAL_FAILURE(clickButton(trust, "Trust and Connect"));
  ASSERT_NO_FATAL_FAILURE(answerPasswordIn(install, server->password()))
      << "the install sheet did not ask for the password";
  // A job that finishes and an error both end the wait. job() is tested for null first, as there
  // may be none yet.
  ASSERT_TRUE(waitUntil([&] { return (install->job() && install->job()->isComplete()) || install->error(); },
                        Seconds(90)));
  ASSERT_FALSE(install->error()) << *install->error();
  // The result row is made anew on each change of the job.
  const auto resultText = [&] {
    auto* result = install->findChild<QWidget*>("resultRow");
    auto* text = result ? result->findChild<QLabel*>("text") : nullptr;
    return text ? text->text() : QString("no result");
  };
  ASSERT_TRUE(resultText().contains("The key was added.")) << resultText().toStdString();
  ASSERT_NO_FATAL_FAILURE(clickButton(install, "Use This Key for the Host"));
  // Setting the key on the host is confirmed by the sheet before it is closed with Done.
  ASSERT_TRUE(waitUntil([&] { return install->keySetOnHost(); })) << model().lastError().value_or("");
  ASSERT_NO_FATAL_FAILURE(clickButton(install, "Done"));
}

void ServerJourney::trustHostKey() {
  auto* sheet = waitForPrompt();
  ASSERT_NE(sheet, nullptr) << "no question about the unknown host key";
  // The host key has to be the first question; a password prompt at this point means the key was
  // taken without asking.
  ASSERT_NE(qobject_cast<HostKeyPromptView*>(sheet->content()), nullptr)
      << "the first question is a " << sheet->content()->metaObject()->className();
  clickButton(sheet, "Trust and Connect");
}

bool Journey::shellAnswers(TerminalSession& session, Seconds timeout) {
  // The terminal view is needed for typing and may come later than the connection, so both are
  // waited for. The timeout counts for each of the two waits, and a call can take up to twice as
  // long.
  if (!waitUntil([&] { return session.isConnected() && session.terminalView(); }, timeout)) return false;
  auto* view = session.terminalView();
  // The shell's own arithmetic, so the echo of the typed line cannot pass for its answer.
  QTest::keyClicks(view, "echo journey-$((6*7))");
  QTest::keyClick(view, Qt::Key_Return);
  // The typed line reads journey-$((6*7)) and only the shell can turn that into journey-42, so
  // finding it proves that input and output both work.
  return waitUntil([&] { return session.recentOutputText().find("journey-42") != std::string::npos; }, timeout);
}

}  // namespace cvl::testing
