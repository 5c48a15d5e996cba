#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "CVLCore/Records/AppSettings.h"

class QVBoxLayout;

namespace cvl {

class AppModel;
class PINSetupView;
class SessionLogController;

// The settings sheet: every control writes its one field at once and always shows the model's
// settings. Sections of other parts of the application are added at their fixed places; pages
// are pushed onto the sheet's own navigation stack.
class SettingsView : public QDialog {
  Q_OBJECT

 public:
  // The places of the embedded sections, in form order.
  enum class Slot { sync, vaultBackup, cloudImport, remoteClipboard, keyboardShortcuts, sessionLogs, assistant };

  explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

  // Presents the sheet over `window` while the model's `showingSettings` is set; `configure`
  // adds the embedded sections to each new sheet.
  static void attach(AppModel& model, QWidget* window, std::function<void(SettingsView&)> configure = {});

  // Adds a section at its place; the sheet owns it.
  void addSection(Slot slot, QWidget* section);
  // Browsing logs from the embedded session-log section opens the browser over this sheet.
  void followSessionLogBrowser(SessionLogController& controller);
  // A section with a title and symbol of its own, after the embedded ones.
  void addSection(const QString& title, std::string_view symbol, QWidget* content);

  void push(QWidget* page, const QString& title);
  void pop();
  QWidget* currentPage() const { return stack_->currentWidget(); }

  // Copies the settings, edits one field and stores a changed copy.
  void commit(const std::function<void(AppSettings&)>& edit);
  void setRequireUnlock(bool enabled);
  void chooseDefaultTheme(const std::string& reference);
  void removePIN();
  PINSetupView* openPINSetup();

  static std::string lockIntervalLabel(std::optional<std::int64_t> minutes);
  static std::string appVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build);
  // The stepper: the shown size plus or minus one point becomes the override.
  void stepFontSize(int by);
  double fontSizeValue() const;
  std::string fontSizeLabel() const;

  QCheckBox* requireUnlock() const { return requireUnlock_; }
  // Why the owner could not confirm a change of the lock or the PIN; hidden when nothing failed.
  QLabel* securityProblem() const { return securityProblem_; }
  QComboBox* autoLock() const { return autoLock_; }
  QCheckBox* lockOnBackground() const { return lockOnBackground_; }
  QPushButton* lockNowButton() const { return lockNow_; }
  QPushButton* setPINButton() const { return setPIN_; }
  QPushButton* changePINButton() const { return changePIN_; }
  QPushButton* removePINButton() const { return removePIN_; }
  QCheckBox* hideFromCapture() const { return hideFromCapture_; }
  QComboBox* defaultTheme() const { return defaultTheme_; }
  QCheckBox* minimumContrast() const { return minimumContrast_; }
  QComboBox* font() const { return font_; }
  QPushButton* fontSmaller() const { return fontSmaller_; }
  QPushButton* fontLarger() const { return fontLarger_; }
  QLabel* fontSizeText() const { return fontSizeLabel_; }
  QPushButton* useThemeSize() const { return useThemeSize_; }
  QPushButton* themesLink() const { return themesLink_; }
  QPushButton* keyboardLink() const { return keyboardLink_; }
  QPushButton* knownHostsLink() const { return knownHostsLink_; }
  QPushButton* aboutLink() const { return aboutLink_; }
  QPushButton* backButton() const { return back_; }

 private:
  // Puts the page's sections in the order shown, for assistive technology and the Tab key.
  void followShownOrder();
  void render();
  void showSecurityProblem(const std::optional<std::string>& problem);
  QPushButton* link(const QString& title, QVBoxLayout* into);

  AppModel& model_;
  QStackedWidget* stack_;
  QLabel* title_;
  QPushButton* back_;
  QVBoxLayout* form_;
  std::map<Slot, QVBoxLayout*> slots_;
  QVBoxLayout* extra_;
  QCheckBox* requireUnlock_;
  QLabel* securityProblem_;
  QWidget* lockRows_;
  QComboBox* autoLock_;
  QCheckBox* lockOnBackground_;
  QPushButton* lockNow_;
  QPushButton* setPIN_;
  QPushButton* changePIN_;
  QPushButton* removePIN_;
  QPushButton* knownHostsLink_;
  QCheckBox* hideFromCapture_;
  QComboBox* defaultTheme_;
  QPushButton* themesLink_;
  QCheckBox* minimumContrast_;
  QComboBox* font_;
  QPushButton* fontSmaller_;
  QPushButton* fontLarger_;
  QLabel* fontSizeLabel_;
  QPushButton* useThemeSize_;
  QPushButton* keyboardLink_;
  QPushButton* aboutLink_;
};

}  // namespace cvl
