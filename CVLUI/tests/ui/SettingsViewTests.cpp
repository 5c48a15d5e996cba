/*
 * Exercises the settings page and its PIN sheet against a SQLite file in a temporary folder, an
 * in-memory secret store and an authenticator whose answer is fixed in advance. Each test builds
 * its model and view through makeModel, then clicks widgets, emits their signals or calls the
 * view's own methods. Results are read from the widgets, from the model and, for stored settings,
 * from the database file through the sqlite3 command. PIN work finishes later than the call that
 * starts it, so those checks wait in the event loop. The remaining tests cover section order,
 * scrolling, focus and the keyboard page with its command history.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/Settings/PINSetupView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Settings/TerminalInputSettingsView.h"
#include "CVLUI/Themes/ThemeListView.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"

namespace cvl {
namespace {

using testing::FixedAuthenticator;

class SettingsViewTest : public ::testing::Test {
 protected:
  SettingsViewTest() { QtMainExecutor::install(); }

  // May be called again within a test, which acts like a restart: the database file and the
  // secrets stay, while the model, device and view are new. Widget pointers taken from the earlier
  // view are invalid afterwards.
  void makeModel(bool canAuthenticate, DeviceAuthResult answer = DeviceAuthResult::success()) {
    // The view holds on to the model, so it goes first. Both are reset explicitly because
    // assigning to a unique_ptr builds the new object before deleting the old one, which would
    // leave two models open on the same file.
    view.reset();
    model.reset();
    device = std::make_shared<FixedAuthenticator>(canAuthenticate, answer);
    model = std::make_unique<AppModel>(AppDatabase::openDatabase(folder.path() / "db.sqlite"), secrets, nullptr,
                                       device);
    // The vault uses the fixture's own secret store, so tests can look up PINVault::hashAccount
    // directly.
    model->lock().setVault(PINVault(secrets, 10));
    view = std::make_unique<SettingsView>(*model);
  }

  // The stored settings row as sqlite3 reads it.
  std::string stored(const std::string& columns) {
    // A separate read-only process sees what reached the file, not what the model holds in memory.
    // The columns go into the query as written, so expressions work too: quote(x) makes a null
    // print as NULL, where a bare column would print nothing.
    const auto result = runCommand({"sqlite3", "-readonly", "-separator", "|",
                                    (folder.path() / "db.sqlite").string(), "SELECT " + columns + " FROM appSetting"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    auto text = result.standardOutput;
    // sqlite3 ends each row with a newline. Dropping the last one lets a single row compare equal
    // to plain text such as "72.0".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  bool setPIN(const std::string& pin) {
    // Empty until the callback runs, which keeps "no answer yet" apart from a refusal. A timeout
    // fails the expectation and then returns false.
    std::optional<bool> done;
    model->setAppPIN(pin, [&](bool ok) { done = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 30000));
    return done.value_or(false);
  }

  // Members are destroyed in reverse order: the view before the model it refers to, and the folder
  // last, once nothing has the database open.
  TemporaryDirectory folder;
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<FixedAuthenticator> device;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, CommitsAreNormalisedAsSqliteShows) {
  makeModel(true);
  // Emitting activated runs the view's handler as a user's choice would, but does not move the
  // combo box by itself. Setting the index from code would move it without emitting this signal.
  view->autoLock()->activated(static_cast<int>(AppSettings::autoLockChoices().size()) - 1);
  EXPECT_EQ(view->autoLock()->currentText(), "Never");
  EXPECT_EQ(stored("quote(autoLockMinutes)"), "NULL");
  QStringList labels;
  for (int i = 0; i < view->autoLock()->count(); ++i) labels << view->autoLock()->itemText(i);
  EXPECT_EQ(labels, (QStringList{"1 minute", "5 minutes", "15 minutes", "1 hour", "Never"}));

  const double themeSize = TerminalTheme::clearDark().fontSize();
  const auto whole = std::to_string(static_cast<int>(themeSize));
  EXPECT_EQ(view->fontSizeLabel(), "Size: theme (" + whole + " pt)");
  // isVisibleTo tells whether the button would show if the page did. The page is never shown in
  // this test, so isVisible would be false whatever the settings say.
  EXPECT_FALSE(view->useThemeSize()->isVisibleTo(view.get()));
  view->fontLarger()->click();
  // With no size stored, the step counts from the theme's size: a 13 point theme would give 14.
  // sqlite3 prints the floating-point column with its ".0", while the label shows whole points.
  EXPECT_EQ(stored("terminalFontSize"), std::to_string(static_cast<int>(themeSize) + 1) + ".0");
  EXPECT_EQ(view->fontSizeLabel(), "Size: " + std::to_string(static_cast<int>(themeSize) + 1) + " pt");
  EXPECT_TRUE(view->useThemeSize()->isVisibleTo(view.get()));
  // Goes past the buttons to reach the limit itself: 100 is stored as 72, so the bound holds for
  // any change made through commit.
  view->commit([](AppSettings& settings) { settings.terminalFontSize = 100; });
  EXPECT_EQ(stored("terminalFontSize"), "72.0");
  view->useThemeSize()->click();
  EXPECT_EQ(stored("quote(terminalFontSize)"), "NULL");

  view->chooseDefaultTheme("Clear Light");
  EXPECT_EQ(stored("defaultThemeRef"), "Clear Light");
  view->chooseDefaultTheme("Clear Dark");
  EXPECT_EQ(stored("quote(defaultThemeRef)"), "NULL") << "the built-in default is stored as none";
  // A reference of 201 characters is dropped altogether, not cut to a shorter one that would name
  // a different theme.
  view->commit([](AppSettings& settings) { settings.defaultThemeRef = std::string(201, 'x'); });
  EXPECT_EQ(stored("quote(defaultThemeRef)"), "NULL");
  // Only the surrounding white space goes; the space inside the name stays.
  view->commit([](AppSettings& settings) { settings.terminalFontName = "  Fira Code \n"; });
  EXPECT_EQ(stored("terminalFontName"), "Fira Code");
}

TEST_F(SettingsViewTest, TheSystemFontShowsTheFontItRendersWithAndStaysStoredByItsName) {
  makeModel(true);
  // QFontInfo gives the family that is really used for drawing, which can differ from the family
  // the QFont asks for.
  const QString used = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
  ASSERT_FALSE(used.isEmpty());
  auto* picker = view->font();
  // Each choice has two names: the item data is what gets stored, the item text is what the user
  // reads. The lookup by data must succeed and the later one by text must fail.
  const int system = picker->findData(QString("SF Mono"));
  ASSERT_GE(system, 0);
  EXPECT_EQ(picker->itemText(system).toStdString(), "System monospace (" + used.toStdString() + ")");
  EXPECT_EQ(picker->findText("SF Mono"), -1) << "no choice names a font this computer lacks";
  picker->activated(system);
  EXPECT_EQ(stored("terminalFontName"), "SF Mono");
  EXPECT_EQ(picker->currentIndex(), system);
}

// Goes through four devices in turn: one whose dialog is cancelled, one that refuses, one that
// accepts and one that cannot authenticate. The last leaves the PIN as the only way to change the
// lock.
TEST_F(SettingsViewTest, RequireUnlockAsksTheDeviceOwnerOrThePIN) {
  makeModel(true, DeviceAuthResult::cancelled());
  EXPECT_FALSE(view->lockNowButton()->isVisibleTo(view.get()));
  view->setRequireUnlock(true);
  EXPECT_FALSE(model->settings().appLockEnabled) << "a cancelled dialog leaves it off";
  EXPECT_FALSE(model->lastError());
  EXPECT_FALSE(view->requireUnlock()->isChecked());
  EXPECT_FALSE(view->securityProblem()->isVisibleTo(view.get()));

  // A refused password leaves the box unticked and says why.
  const auto refused =
      DeviceAuthResult::failed("This computer's login password for \"ana\" was not accepted.");
  makeModel(true, refused);
  view->setRequireUnlock(true);
  EXPECT_FALSE(view->requireUnlock()->isChecked());
  EXPECT_TRUE(view->securityProblem()->isVisibleTo(view.get()));
  EXPECT_EQ(view->securityProblem()->text().toStdString(), refused.message);
  // The same refusal must also reach the PIN sheet, since saving a valid new PIN asks the device
  // owner first.
  auto* sheet = view->openPINSetup();
  sheet->pinField()->setText("123456");
  sheet->confirmationField()->setText("123456");
  sheet->save();
  EXPECT_EQ(sheet->error(), QString::fromStdString(refused.message)) << "the PIN sheet says it too";
  EXPECT_FALSE(sheet->isWorking());
  sheet->reject();

  makeModel(true, DeviceAuthResult::success());
  view->setRequireUnlock(true);
  EXPECT_EQ(stored("appLockEnabled"), "1");
  EXPECT_TRUE(view->lockNowButton()->isVisibleTo(view.get()));
  EXPECT_TRUE(view->autoLock()->isVisibleTo(view.get()));
  // Locks by hand so that the next step turns the requirement off while the app is locked; that
  // has to unlock it as well as store 0.
  view->lockNowButton()->click();
  EXPECT_EQ(model->lock().machine().state, AppLockMachine::State::locked(AppLockReason::manual));
  view->setRequireUnlock(false);
  EXPECT_EQ(stored("appLockEnabled"), "0") << "turning off with device authentication asks nothing";
  EXPECT_FALSE(model->lock().isLocked());

  makeModel(false);
  view->setRequireUnlock(true);
  EXPECT_EQ(model->lastError(), "Set an app PIN first: the login password cannot be checked on this computer.");
  EXPECT_EQ(stored("appLockEnabled"), "0");
  ASSERT_TRUE(setPIN("112233"));
  // Waited for separately, because setPIN returning does not by itself show that the lock already
  // counts the PIN as available.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->lock().pinAvailable(); }, 30000));
  EXPECT_EQ(stored("pinEnabled"), "1");
  EXPECT_TRUE(view->changePINButton()->isVisibleTo(view.get()));
  std::optional<std::string> typed = "000000";
  // Stands in for the PIN prompt. It captures typed by reference, so assigning typed changes the
  // next answer, and nullopt plays the part of Cancel.
  model->lock().askPIN = [&](const std::string&, auto answer) { answer(typed); };
  const auto setLock = [&](bool enabled) {
    // The outer optional says whether the callback has run, the inner one carries the message. A
    // callback that reports no problem therefore still ends the wait.
    std::optional<std::optional<std::string>> problem;
    model->setAppLockEnabled(enabled, [&](std::optional<std::string> said) { problem = std::move(said); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 30000));
    return problem.value_or(std::nullopt);
  };
  EXPECT_EQ(setLock(true), "Wrong PIN.");
  EXPECT_EQ(stored("appLockEnabled"), "0") << "a wrong PIN does not turn the lock on";
  typed = "112233";
  EXPECT_EQ(setLock(true), std::nullopt);
  EXPECT_EQ(stored("appLockEnabled"), "1");
  // Cancel and success both come back as nullopt, so only the setting itself, checked next, tells
  // them apart.
  typed = std::nullopt;
  EXPECT_EQ(setLock(false), std::nullopt) << "the owner's own Cancel says nothing";
  EXPECT_TRUE(model->settings().appLockEnabled) << "without the PIN the lock stays on";

  typed = "112233";
  view->removePIN();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->settings().pinEnabled; }, 30000));
  EXPECT_FALSE(model->settings().appLockEnabled) << "no device authentication and no PIN: the lock goes off";
  // The vault forgets the PIN on a worker, after the settings say it is gone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !secrets->read(PINVault::hashAccount); }, 30000));
}

TEST_F(SettingsViewTest, PINSetupChecksBeforeAnythingIsStored) {
  makeModel(true, DeviceAuthResult::cancelled());
  auto* sheet = view->openPINSetup();
  EXPECT_EQ(sheet->windowTitle(), "Set PIN");
  EXPECT_FALSE(sheet->actionButton()->isEnabled());
  // The rows have 5 digits, 17 digits and a letter, one step outside the 6 to 16 range at either
  // end. "12a" is also too short, yet the digits message is expected, so that check comes before
  // the length.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"12345", "The PIN must have at least 6 digits."},
      {"12345678901234567", "The PIN can have at most 16 digits."},
      {"12a", "The PIN may contain only digits."},
  };
  for (const auto& [pin, error] : rows) {
    sheet->pinField()->setText(QString::fromStdString(pin));
    sheet->confirmationField()->setText(QString::fromStdString(pin));
    // Called directly, so the checks inside save are tested whatever state the action button is
    // in.
    sheet->save();
    EXPECT_EQ(sheet->error(), QString::fromStdString(error));
  }
  sheet->pinField()->setText("123456");
  sheet->confirmationField()->setText("123457");
  sheet->save();
  EXPECT_EQ(sheet->error(), "The PINs do not match.");
  sheet->confirmationField()->setText("123456");
  sheet->save();
  // Five saves have run by now: three malformed PINs, one mismatch and this matching pair. A count
  // of 1 shows that the first four were turned down before the device was asked.
  EXPECT_EQ(device->asked, 1);
  EXPECT_FALSE(sheet->isWorking());
  EXPECT_EQ(sheet->error(), "The PINs do not match.") << "a cancelled dialog shows nothing new";
  EXPECT_FALSE(secrets->read(PINVault::hashAccount));

  makeModel(true, DeviceAuthResult::success());
  sheet = view->openPINSetup();
  // A QPointer becomes null when its object is deleted, so the wait can watch for the sheet going
  // away. A plain pointer would dangle at that moment.
  QPointer<PINSetupView> open(sheet);
  sheet->pinField()->setText("123456");
  sheet->confirmationField()->setText("123456");
  sheet->save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }, 30000)) << "the sheet closes once stored";
  EXPECT_TRUE(model->settings().pinEnabled);
  EXPECT_TRUE(model->lock().vault().hasPIN());
  EXPECT_EQ(view->openPINSetup()->windowTitle(), "Change PIN");
}

// Typed as a user types: the digits go to the first field, Tab leads to the second, and the
// sheet is no taller than what it holds.
TEST_F(SettingsViewTest, PINSheetTakesTheTypingFromItsFirstField) {
  makeModel(true);
  view->show();
  auto* sheet = view->openPINSetup();
  sheet->activateWindow();
  // Without an active window there may be no focus widget to receive the keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  // Keys go to whatever has the focus, not to a named field. If the sheet opened with the focus
  // elsewhere, or Tab led somewhere else, the field texts below would differ.
  const auto type = [](const QString& keys) {
    for (const QChar key : keys) QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
  };
  type("482916");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  type("482916");
  EXPECT_EQ(sheet->pinField()->text(), "482916");
  EXPECT_EQ(sheet->confirmationField()->text(), "482916");
  // The minimum height may exceed what the layout asks for, so the larger of the two is the limit.
  EXPECT_LE(sheet->height(), std::max(sheet->minimumHeight(), sheet->layout()->sizeHint().height()))
      << "no empty band under the fields";
  sheet->reject();
}

TEST_F(SettingsViewTest, HostsSectionsAndPagesAndLooksRight) {
  makeModel(true);
  AICommandController ai(std::make_shared<InMemoryStore>(), AICommandController::defaultProviderFactory());
  AppModelAI assistant(*model, ai);
  auto logs = SessionLogController::makeTemporary();
  view->addSection(SettingsView::Slot::sessionLogs, new SessionLogSettingsSection(*logs));
  view->addSection(SettingsView::Slot::assistant, new AISettingsSection(assistant));
  view->followSessionLogBrowser(*logs);
  view->show();
  QTest::qWait(20);
  // The sections in the order the form shows them.
  std::vector<std::pair<int, QString>> placed;
  // Boxes may sit at different depths, so each position is mapped into the view's coordinates
  // before they are compared. Group boxes that are not shown are left out.
  for (auto* box : view->findChildren<QGroupBox*>())
    if (box->isVisibleTo(view.get())) placed.emplace_back(box->mapTo(view.get(), QPoint(0, 0)).y(), box->title());
  // Compares the vertical position only; boxes at the same height keep the order in which they
  // were found.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList headers;
  for (const auto& [y, title] : placed) headers << title;
  EXPECT_EQ(headers.first(), "Security");
  EXPECT_EQ(headers.last(), "About");
  EXPECT_LT(headers.indexOf("Terminal"), headers.indexOf(view->findChild<SessionLogSettingsSection*>()->title()));
  EXPECT_EQ(SettingsView::appVersionText("1.2", "77"), "1.2 (77)");
  EXPECT_EQ(SettingsView::appVersionText("1.2", std::nullopt), "1.2 (—)");
  QTest::qWait(20);
  testing::MainWindowFixture::saveScreenshot(*view, "settings-window");
  // Every section explains itself in the same secondary text.
  for (auto* label : view->findChildren<QLabel*>()) {
    // Wrapped, visible, non-empty labels are taken to be the explanations; single-line labels such
    // as captions are skipped.
    if (!label->wordWrap() || !label->isVisibleTo(view.get()) || label->text().isEmpty()) continue;
    // The colour has to come from the palette role, with no style sheet on the label, so it
    // follows a palette change.
    EXPECT_EQ(label->foregroundRole(), QPalette::PlaceholderText) << label->text().toStdString();
    EXPECT_TRUE(label->styleSheet().isEmpty()) << label->text().toStdString();
  }

  // The browser is opened through the controller, not by a click, so this relies on
  // followSessionLogBrowser having linked the view to logs. Accepting the dialog must report back
  // and clear the flag.
  logs->setShowingBrowser(true);
  QDialog* browser = nullptr;
  for (auto* dialog : view->findChildren<QDialog*>())
    if (dialog->windowTitle() == "Session Logs") browser = dialog;
  ASSERT_TRUE(browser) << "the log browser opens over the settings";
  browser->accept();
  EXPECT_FALSE(logs->showingBrowser());

  view->themesLink()->click();
  EXPECT_TRUE(qobject_cast<ThemeListView*>(view->currentPage()));
  EXPECT_TRUE(view->backButton()->isVisible());
  view->pop();
  view->keyboardLink()->click();
  ASSERT_TRUE(qobject_cast<TerminalInputSettingsView*>(view->currentPage()));
  view->pop();
  EXPECT_FALSE(view->backButton()->isVisible());

  // The flag is set before attach runs, so attach has to act on the current value and not only on
  // later changes.
  model->setShowingSettings(true);
  QWidget window;
  SettingsView::attach(*model, &window);
  auto* sheet = window.findChild<SettingsView*>();
  ASSERT_TRUE(sheet);
  sheet->accept();
  EXPECT_FALSE(model->showingSettings()) << "closing the sheet ends the showing";
  // Asked again before the closed sheet is deleted, a new one opens.
  model->setShowingSettings(true);
  // The closed sheet may still be among the window's children, so the test looks for a different
  // pointer instead of counting.
  const auto sheets = window.findChildren<SettingsView*>();
  EXPECT_TRUE(std::any_of(sheets.begin(), sheets.end(), [&](SettingsView* other) { return other != sheet; }));
}

TEST_F(SettingsViewTest, PrivacySaysOnlyWhatHoldsHere) {
  makeModel(true);
  QGroupBox* privacy = nullptr;
  for (auto* box : view->findChildren<QGroupBox*>())
    if (box->title() == "Privacy") privacy = box;
  ASSERT_NE(privacy, nullptr);
  QStringList texts;
  for (auto* label : privacy->findChildren<QLabel*>()) texts << label->text();
  // Joined so that the checks do not depend on which label holds which sentence.
  const auto all = texts.join("\n");
  EXPECT_TRUE(all.contains("has no effect")) << all.toStdString();
  EXPECT_FALSE(all.contains("as blank")) << "windows are not hidden from captures here";
}

TEST_F(SettingsViewTest, AButtonThatGoesAwayLeavesThePageWhereItWas) {
  makeModel(true);
  // A section's button near the top that hides once used, and a focusable field far below.
  auto* top = new QWidget;
  auto* topLayout = new QVBoxLayout(top);
  auto* use = new QPushButton("Use Recovery Code");
  topLayout->addWidget(use);
  view->addSection(SettingsView::Slot::sync, top);
  auto* below = new QPushButton("Further down");
  view->addSection(SettingsView::Slot::assistant, below);
  // Kept low so that the page is taller than its viewport and has somewhere to scroll.
  view->resize(600, 320);
  view->show();
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  auto* scroll = view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(0);
  use->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), use);
  scroll->ensureWidgetVisible(use);
  const int reading = scroll->verticalScrollBar()->value();
  // Hiding the focused widget makes Qt pass the focus to the next one in the chain, and a scroll
  // area follows the focus by scrolling to it. Here that would pull the page down, away from what
  // was being read.
  use->hide();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), reading);
}

TEST_F(SettingsViewTest, KeyboardAndAutocompleteStoreEachToggleAndClearTheHistory) {
  makeModel(true);
  std::vector<nlohmann::json> written;
  // The preferences are shared by the whole process. Reading yields nothing and writing only
  // appends to the local vector, so no real preferences are touched.
  TerminalPreferences::setStandardStorage({[] { return std::nullopt; },
                                           [&](const nlohmann::json& value) { written.push_back(value); }});
  TerminalPreferences::current() = TerminalPreferences::defaults();
  // Set away from the default so that a toggle which rebuilt the preferences from its own page's
  // fields would be caught losing it.
  TerminalPreferences::current().backtickSendsEscape = true;
  CommandHistoryStore store(std::nullopt);
  const UUID host;
  store.record("make test", host, Date::clock::now());
  TerminalInputSettingsView page(*model, store);
  // Linux keyboards have Alt where the Option key would be.
  for (const auto* label : page.findChildren<QLabel*>())
    EXPECT_FALSE(label->text().contains("Option")) << label->text().toStdString();
  for (const auto* toggle : page.findChildren<QCheckBox*>())
    EXPECT_FALSE(toggle->text().contains("Option")) << toggle->text().toStdString();
  page.history()->click();
  EXPECT_FALSE(TerminalPreferences::current().historyEnabled);
  EXPECT_TRUE(TerminalPreferences::current().backtickSendsEscape) << "fields not shown travel unchanged";
  page.history()->click();
  // One write for each click, off and on again, so every toggle is stored at once.
  EXPECT_EQ(written.size(), 2u);
  EXPECT_EQ(store.history(host).size(), 1u) << "turning history off keeps it";

  // Returns the open message box without waiting for an answer, which lets the test reject it
  // first and confirm a second one later.
  auto* confirmation = page.confirmClear();
  confirmation->reject();
  EXPECT_EQ(store.history(host).size(), 1u);
  confirmation = page.confirmClear();
  for (auto* button : confirmation->buttons())
    if (button->text() == "Clear History") button->click();
  EXPECT_TRUE(store.history(host).empty());
  // The write function refers to the local vector, so it has to be removed before the test
  // returns. The shared preferences are then reset for whatever runs next.
  TerminalPreferences::setStandardStorage({});
  TerminalPreferences::current() = TerminalPreferences::defaults();
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

// The sections of the page, top to bottom as shown.
std::vector<QWidget*> shownSections(QWidget& page) {
  std::vector<QWidget*> sections;
  // Direct children only, so a widget nested inside a section does not count as a section of its
  // own.
  for (auto* child : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isVisibleTo(&page)) sections.push_back(child);
  }
  // Sorting by y needs a finished layout; before that the positions mean nothing.
  std::sort(sections.begin(), sections.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return sections;
}

TEST_F(SettingsViewTest, ReadingAndFocusOrderFollowTheSectionsShown) {
  makeModel(true);
  // Sections added late, as the app adds them, into slots above the fixed ones at the bottom.
  view->addSection(SettingsView::Slot::assistant, new QCheckBox("late assistant"));
  view->addSection(SettingsView::Slot::sync, new QCheckBox("late sync"));
  view->addSection(QStringLiteral("Extra"), "", new QCheckBox("late extra"));
  view->resize(700, 3000);
  view->show();
  // Lets the pending layout run so that the positions read by shownSections are final.
  QApplication::processEvents();
  auto* scroll = view->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll && scroll->widget());
  QWidget& page = *scroll->widget();
  const auto sections = shownSections(page);
  ASSERT_GE(sections.size(), 4u);

  std::vector<QWidget*> read;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&page);
  // This is the order a screen reader meets the children in. Those that are not shown sections are
  // skipped, and the rest must match the order on screen exactly.
  for (int i = 0; i < accessible->childCount(); ++i) {
    auto* widget = qobject_cast<QWidget*>(accessible->child(i)->object());
    if (std::find(sections.begin(), sections.end(), widget) != sections.end()) read.push_back(widget);
  }
  EXPECT_EQ(read, sections);

  // The Tab key visits the sections top to bottom.
  const auto sectionOf = [&](QWidget* widget) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      // A focusable widget is either the section itself, as with the bare check boxes added above,
      // or something nested in it.
      if (sections[i] == widget || sections[i]->isAncestorOf(widget)) return static_cast<int>(i);
    }
    return -1;
  };
  std::vector<int> visited;
  // The focus chain is a ring that runs through the whole window, so the walk ends on returning to
  // the page. Widgets outside the page, hidden ones and those Tab skips are passed over.
  for (QWidget* at = page.nextInFocusChain(); at != &page; at = at->nextInFocusChain()) {
    if (!page.isAncestorOf(at) || !(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(&page)) continue;
    if (const int section = sectionOf(at); section >= 0) visited.push_back(section);
  }
  ASSERT_FALSE(visited.empty());
  // Several stops within one section are fine: 0, 0, 1, 2 is sorted, while 0, 2, 1 means that Tab
  // jumps back up the page.
  EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end())) << ::testing::PrintToString(visited);
}

}  // namespace
}  // namespace cvl
