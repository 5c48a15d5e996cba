#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "CVLUI/MainWindow/PlatformHooks.h"
#include "CVLUI/Widgets/EditorSheet.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/App/PendingPrompt.h"

class QAction;
class QLabel;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace cvl {

class AppModel;
class HostLibraryContent;
class LockCover;
class SessionColumn;
class SecurityKeyPromptOverlay;
class SidebarView;
class SessionSidePanelHooks;
class SyncHooks;

// The content of the main window: the sidebar, content and sessions columns in a splitter,
// with the editor sheet, the prompt sheet, the error alert and the security-key overlay.
class RootView : public QWidget, public MainWindowStateOwner {
  Q_OBJECT

 public:
  explicit RootView(AppModel& model, QWidget* parent = nullptr);
  ~RootView() override;

  // Narrower than this, the window is of the compact size class: beside the library's two
  // columns (180 and 240 points at least) the sessions have too little room for their tabs.
  static constexpr int compactWidth = 800;
  static HorizontalSizeClass sizeClassForWidth(int width) {
    return width < compactWidth ? HorizontalSizeClass::compact : HorizontalSizeClass::regular;
  }

  // The one column a compact window shows: the sidebar first, the library's content once a row
  // is chosen, the sessions once one is selected.
  enum class CompactColumn { sidebar, content, detail };
  CompactColumn compactColumn() const { return compactColumn_; }
  void setCompactColumn(CompactColumn column);
  // The compact window's way between its columns: back, and forward to the open sessions.
  QToolBar* compactBar() const { return compactBar_; }

  MainWindowState& state() override { return state_; }
  // The app lock the window follows: its covers, the sessions column and the platform hooks.
  // Set before the window is first shown; the system events default to the desktop's.
  void setLock(AppLocking* lock, SystemEvents* events = nullptr);
  PlatformHooks& hooks() { return hooks_; }
  AppModel& model() const { return model_; }

  // The first queued prompt whose session is not a background job.
  std::optional<PendingPrompt> presentedPrompt() const;

  QSplitter* splitter() const { return splitter_; }
  SidebarView* sidebar() const { return sidebar_; }
  // The sidebar column's items: "Settings" and "Command Palette".
  QToolBar* sidebarToolbar() const { return sidebarTools_; }
  // The middle column; other views take their sidebar items' places through it.
  HostLibraryContent* libraryContent() const { return libraryContent_; }
  QWidget* detailView() const;
  SessionColumn* sessionColumn() const { return sessionColumn_; }
  PromptSheet* promptSheet() const { return promptSheet_; }
  // The SFTP browser of a saved host, opened from the host list, the toolbar or a request.
  void openFiles(const UUID& hostID) { openFiles_(hostID); }
  SessionSidePanelHooks* sidePanelHooks() const { return sidePanelHooks_; }
  SyncHooks* syncHooks() const { return syncHooks_; }
  // The open editor: a registered editor's dialog, or the shared empty sheet.
  QDialog* editorDialog() const { return editorDialog_; }
  std::optional<std::string> editorDialogID() const { return editorDialog_ ? editorDialogID_ : std::nullopt; }
  EditorSheet* editorSheet() const { return qobject_cast<EditorSheet*>(editorDialog_.data()); }
  QMessageBox* errorAlert() const { return errorAlert_; }
  // Over the columns while the database file cannot be opened, saying what that means.
  QLabel* databaseBanner() const { return databaseBanner_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void observeAfterFirstPaint();
  void updatePromptSheet();
  void updateEditorSheet();
  void updateErrorAlert();
  void updateDetail();
  void updateColumns();
  void closeErrorAlert();
  void updateDatabaseBanner();

  AppModel& model_;
  MainWindowState state_;
  QSplitter* splitter_;
  QToolBar* compactBar_;
  QAction* back_;
  QAction* toSessions_;
  CompactColumn compactColumn_ = CompactColumn::sidebar;
  SidebarView* sidebar_ = nullptr;
  QToolBar* sidebarTools_ = nullptr;
  HostLibraryContent* libraryContent_ = nullptr;
  QStackedWidget* detail_;
  QWidget* lockedDetail_;
  SessionColumn* sessionColumn_;
  QPointer<PromptSheet> promptSheet_;
  QPointer<QDialog> editorDialog_;
  std::optional<std::string> editorDialogID_;
  QPointer<QMessageBox> errorAlert_;
  QLabel* databaseBanner_;
  SecurityKeyPromptOverlay* overlay_;
  PlatformHooks hooks_;
  LockCover* lockCover_ = nullptr;
  SystemEvents* events_ = nullptr;
  std::function<void(const UUID&)> openFiles_;
  SessionSidePanelHooks* sidePanelHooks_ = nullptr;
  SyncHooks* syncHooks_ = nullptr;
  bool observationScheduled_ = false;
};

}  // namespace cvl
