#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CorvelSSH/CorvelSSHApp.h"
#include "CorvelSSH/tests/journey/MainThreadWatchdog.h"

namespace cvl {
class HostEditorView;
class KeysView;
class SettingsView;
class SshdServer;
class RootView;
class SSHTestServer;
class TerminalSession;
}

class QToolButton;

namespace cvl::testing {

// A profile of its own: HOME and the XDG folders the application reads point into a fresh
// folder while it lives; the previous values come back when it goes.
class JourneyProfile {
 public:
  JourneyProfile();
  ~JourneyProfile();
  JourneyProfile(const JourneyProfile&) = delete;
  JourneyProfile& operator=(const JourneyProfile&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path dataFolder() const { return folder_ / "data" / "CorvelSSH"; }

 private:
  TemporaryDirectory folder_;
  std::filesystem::path home_;
  std::map<std::string, std::optional<std::string>> previous_;
};

// The assembled application as the entry builds it, over the real Secret Service of a private
// session (one per test process), driven through its widgets. Each journey starts from an empty
// profile; a watchdog fails it when a turn of the main thread's loop passes its limit.
class Journey : public ::testing::Test {
 protected:
  using Seconds = std::chrono::seconds;

  void SetUp() override;
  void TearDown() override;

  CorvelSSHApp& app() { return *app_; }
  AppModel& model() { return app_->model(); }
  QMainWindow& window() { return app_->window(); }
  RootView& root();
  MainThreadWatchdog& watchdog() { return *watchdog_; }
  JourneyProfile& profile() { return *profile_; }

  // Starts the application on the current profile, as the entry does.
  void launch();
  // Quits the application (its model, windows and services go); the profile stays.
  void quit();
  // Quits and starts again on the same database, preferences and keyring.
  void relaunch();
  // Quits and moves to a new, empty profile.
  void useFreshProfile();

  // Runs the event loop until `condition` holds; false after `timeout`.
  bool waitUntil(const std::function<bool()>& condition, Seconds timeout = Seconds(60));
  // Lets the loop run for a while, as a user who waits before answering.
  void idle(std::chrono::milliseconds length);

  // Visible top-level windows and dialogs of the application, the most recently shown last.
  static QWidgetList visibleWindows();
  // The visible top-level widget of that type (the last shown), waiting for it.
  template <typename W>
  W* waitForWindow(Seconds timeout = Seconds(60)) {
    W* found = nullptr;
    waitUntil([&] { return (found = topWindow<W>()) != nullptr; }, timeout);
    return found;
  }
  template <typename W>
  static W* topWindow() {
    const auto windows = visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (auto* typed = qobject_cast<W*>(*it)) return typed;
    return nullptr;
  }
  // The visible, enabled button titled `title` ("&" ignored) inside `in`, waiting for it.
  QAbstractButton* waitForButton(QWidget* in, const QString& title, Seconds timeout = Seconds(60));
  // Clicks it with the mouse, as a user does.
  void click(QAbstractButton* button);
  // Where a user clicks the button.
  static QPoint clickPoint(const QAbstractButton& button);
  void clickButton(QWidget* in, const QString& title);
  // Replaces a field's text by typing.
  static void type(QLineEdit* field, const QString& text);
  // Triggers the window's menu command of that title.
  void chooseMenuCommand(const QString& title);

  // Types a line into the session's terminal that the shell must work out; true once its
  // answer shows.
  bool shellAnswers(TerminalSession& session, Seconds timeout = Seconds(60));

  // Through the host list: "New Host", the editor's fields, "Save". An empty password leaves
  // the field alone; `more` fills further fields before saving.
  void addHost(const QString& label, const SSHTestServer& server, const QString& password = {},
               const std::function<void(HostEditorView&)>& more = {});
  // Selects the sidebar's row of that title (Keys, Snippets…).
  void showSidebarItem(const QString& title);
  // Presses a button that opens a menu (which runs until closed) and picks the entry titled
  // `title` from it once it shows.
  void chooseFromMenu(QAbstractButton* button, const QString& title);
  // Right-clicks `target` at `position` and picks the entry titled `title` from its menu.
  void chooseFromContextMenu(QWidget* target, const QPoint& position, const QString& title);
  // Answers the next file dialog with `path` once it shows, then runs `open` (which shows it).
  void answerFileDialog(const std::filesystem::path& path, const std::function<void()>& open);
  // The visible view of that type in or under `in` (any window when null), waiting for it.
  template <typename View>
  View* waitForView(QWidget* in = nullptr, Seconds timeout = Seconds(60)) {
    View* found = nullptr;
    waitUntil(
        [&] {
          const QWidgetList places = in ? QWidgetList{in} : visibleWindows();
          for (auto* place : places) {
            if (auto* itself = qobject_cast<View*>(place)) found = itself;
            for (auto* view : place->findChildren<View*>())
              if (view->isVisible()) found = view;
          }
          return found != nullptr;
        },
        timeout);
    return found;
  }
  // Opens the host of that label from the list (select, Return) and returns its new session.
  std::shared_ptr<TerminalSession> openHost(const QString& label);
  // The question the main window's prompt sheet shows, waiting for it.
  PromptSheet* waitForPrompt(Seconds timeout = Seconds(60));
  // The question of that kind the main window's prompt sheet shows now, if any.
  template <typename View>
  View* shownQuestion() {
    auto* sheet = topWindow<PromptSheet>();
    return sheet ? qobject_cast<View*>(sheet->content()) : nullptr;
  }
  // Picks an entry of a pop-up list by its text, as a user choosing it.
  static void choose(QComboBox* picker, const QString& text);
  // Waits for the sheet to ask for a password and answers it.
  void answerPassword(const std::string& password);
  // The same for a question shown in or under `in` (a browser's window, a job's sheet).
  void answerPasswordIn(QWidget* in, const std::string& password);

  // Settings through the application menu.
  SettingsView* openSettings();
  // The sidebar's Keys.
  KeysView* showKeys();
  // Keys → Add Key → Generate Key…: an Ed25519 key without passphrase, saved under `name`.
  void generateKey(const std::string& name);
  // The "more" button of the key row titled `name`.
  QToolButton* keyRowMenu(KeysView* keys, const std::string& name);

  // Test work of its own on the main thread (servers, files) that the watchdog leaves out.
  MainThreadWatchdog::Excused ownWork() { return MainThreadWatchdog::Excused(*watchdog_); }

 private:
  void checkWatchdog();
  std::shared_ptr<bool> pickWhenMenuShows(const QString& title);

  std::unique_ptr<JourneyProfile> profile_;
  std::unique_ptr<MainThreadWatchdog> watchdog_;
  std::unique_ptr<CorvelSSHApp> app_;
};

// A journey with a real OpenSSH server of its own, started before the journey's first step.
class ServerJourney : public Journey {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The key row's "Install Public Key on Host…" onto the host labelled `host` (the server's),
  // trusting its host key and logging in with its password, then "Use This Key for the Host".
  void installKeyOnHost(KeysView* keys, const std::string& key, const QString& host);
  // Trusts the unknown host key the main window's sheet asks about.
  void trustHostKey();

  std::unique_ptr<SshdServer> server;
};

}  // namespace cvl::testing
