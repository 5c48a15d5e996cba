#include "CVLUI/MainWindow/RootView.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLUI/Cloud/CloudAccountsView.h"
#include "CVLUI/Credentials/CredentialEditors.h"
#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostLibraryContent.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/MainWindow/DialogTitleRoom.h"
#include "CVLUI/MainWindow/SessionSidePanelHooks.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Snippets/RunInSessionView.h"
#include "CVLUI/Snippets/SnippetEditors.h"
#include "CVLUI/Snippets/SnippetsView.h"
#include "CVLUI/Widgets/AccessibleComboBox.h"
#include "CVLUI/Widgets/EditorSheet.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/ModelPrompter.h"
#include "CVLUIModel/Commands/PaletteAction.h"
#include "CVLUIModel/MainWindow/SyncHooks.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

RootView::RootView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), splitter_(new QSplitter(Qt::Horizontal)), detail_(new QStackedWidget) {
  AccessibleComboBox::install();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  compactBar_ = new QToolBar;
  compactBar_->setObjectName("compactBar");
  compactBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_ = compactBar_->addAction(SymbolIcon::icon("chevron.left"), uiQText("Back"), this, [this] {
    setCompactColumn(compactColumn_ == CompactColumn::detail ? CompactColumn::content : CompactColumn::sidebar);
  });
  toSessions_ = compactBar_->addAction(SymbolIcon::icon("square.stack"), QString(), this,
                                       [this] { setCompactColumn(CompactColumn::detail); });
  layout->addWidget(compactBar_);
  databaseBanner_ = new QLabel;
  databaseBanner_->setObjectName("databaseBanner");
  databaseBanner_->setWordWrap(true);
  databaseBanner_->setTextFormat(Qt::PlainText);
  databaseBanner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  databaseBanner_->setContentsMargins(12, 6, 12, 6);
  databaseBanner_->setStyleSheet("color: #d0342c;");
  layout->addWidget(databaseBanner_);
  layout->addWidget(splitter_);

  auto* sidebar = new SidebarView(model_, state_);
  sidebar_ = sidebar;
  auto* sidebarColumn = new QWidget;
  sidebarColumn->setObjectName("sidebarColumn");
  sidebarColumn->setMinimumWidth(180);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
  sidebarLayout->setContentsMargins(0, 0, 0, 0);
  sidebarLayout->setSpacing(0);
  sidebarTools_ = new QToolBar;
  sidebarTools_->setObjectName("sidebarToolbar");
  sidebarTools_->setAccessibleName(uiQText("Library"));
  // Titles under the symbols, so both items fit the column's ideal width instead of one hiding
  // behind the overflow button.
  sidebarTools_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto* settings = sidebarTools_->addAction(SymbolIcon::icon("gearshape"), uiQText("Settings"), this,
                                            [this] { model_.setShowingSettings(true); });
  settings->setToolTip(uiQText("Settings"));
  auto* palette = sidebarTools_->addAction(SymbolIcon::icon("magnifyingglass"), uiQText("Command Palette"), this, [this] {
    model_.perform(PaletteAction::app(AppAction::commandPalette), false);
  });
  palette->setToolTip(uiQText("Command Palette"));
  sidebarLayout->addWidget(sidebarTools_);
  sidebarLayout->addWidget(sidebar, 1);
  auto* content = new HostLibraryContent(model_, state_, *sidebar);
  libraryContent_ = content;
  registerHostEditors(model_, state_);
  content->setContentView(SidebarItem::Case::identities,
                          [this] { return new IdentitiesView(model_, state_); });
  content->setContentView(SidebarItem::Case::keys, [this] { return new KeysView(model_, state_); });
  content->setContentView(SidebarItem::Case::snippets, [this] { return new SnippetsView(model_, state_); });
  registerSnippetEditors(model_, state_);
  auto* browsers = new SFTPBrowserStore(this);
  openFiles_ = [this, browsers](const UUID& hostID) {
    SFTPBrowserPrompts prompts;
    prompts.prompterFor = [model = &model_](const UUID& id) { return std::make_shared<ModelPrompter>(*model, id); };
    prompts.removePrompts = [model = QPointer<AppModel>(&model_)](const UUID& id) {
      if (model) model->removePrompts(id);
    };
    // The browser's questions show in its own window.
    openHostFiles(*browsers, model_, hostID, window(), prompts, [model = &model_](QWidget* window, const UUID& id) {
      new JobPromptSheets(*model, window, id);
    });
  };
  content->hostList()->setOpenFiles(openFiles_);
  content->setMinimumWidth(240);
  sessionColumn_ = new SessionColumn(model_);
  sessionColumn_->sessionsView()->openFiles = openFiles_;
  sessionColumn_->sessionsView()->showHosts = [this] {
    setCompactColumn(CompactColumn::content);
    libraryContent_->hostList()->setFocus();
  };
  connect(&state_, &MainWindowState::sizeClassChanged, this, [this] {
    sessionColumn_->sessionsView()->setCompact(state_.isCompact());
    updateColumns();
  });
  // Choosing a row, also the one already chosen, brings its content forward.
  connect(sidebar_, &SidebarView::selectionChanged, this, [this] { setCompactColumn(CompactColumn::content); });
  connect(sidebar_->tree(), &QTreeWidget::itemClicked, this, [this] { setCompactColumn(CompactColumn::content); });
  connect(sidebar_->tree(), &QTreeWidget::itemActivated, this, [this] { setCompactColumn(CompactColumn::content); });
  connect(&model_, &AppModel::selectedSessionIDChanged, this, [this] {
    if (model_.selectedSessionID()) setCompactColumn(CompactColumn::detail);
  });
  connect(&model_, &AppModel::sessionsChanged, this, &RootView::updateColumns);
  const auto runSnippet = [this](const Snippet& snippet, const std::shared_ptr<TerminalSession>&) {
    openRunInSession(model_, snippet, window());
  };
  sessionColumn_->sessionsView()->runSnippet = runSnippet;
  sessionColumn_->sidePanel()->runSnippet = runSnippet;
  sidePanelHooks_ = new SessionSidePanelHooks(model_, state_, *sessionColumn_, this);
  lockedDetail_ = new QWidget;
  detail_->setObjectName("detailColumn");
  detail_->addWidget(sessionColumn_);
  detail_->addWidget(lockedDetail_);
  splitter_->addWidget(sidebarColumn);
  splitter_->addWidget(content);
  splitter_->addWidget(detail_);
  splitter_->setStretchFactor(2, 1);
  splitter_->setSizes({220, 300, 700});
  splitter_->setChildrenCollapsible(false);

  overlay_ = SecurityKeyPromptOverlay::attach(this);
  new DialogTitleRoom(this);

  // Prompts are re-evaluated after the answering call has returned, so a sheet is never
  // deleted inside its own button handler.
  connect(&model_, &AppModel::promptsChanged, this, &RootView::updatePromptSheet, Qt::QueuedConnection);
  connect(&model_, &AppModel::lastErrorChanged, this, &RootView::updateErrorAlert);
  connect(&model_, &AppModel::startupErrorChanged, this, &RootView::updateErrorAlert);
  connect(&model_, &AppModel::databaseUnavailableChanged, this, &RootView::updateDatabaseBanner);
  updateDatabaseBanner();
  connect(&state_, &MainWindowState::isLockedChanged, this, &RootView::updateDetail);
  registerCloudEditors(model_, state_);
  connect(&state_, &MainWindowState::editorChanged, this, &RootView::updateEditorSheet);
  registerCredentialEditors(model_, state_);
  updateDetail();
  updateColumns();
}

void RootView::setCompactColumn(CompactColumn column) {
  if (compactColumn_ == column) return;
  compactColumn_ = column;
  updateColumns();
  // Back on the sessions, the keyboard goes to the terminal the user returns to, not to a
  // control of the column that just went.
  if (column != CompactColumn::detail || !state_.isCompact()) return;
  const auto selected = model_.selectedSession();
  if (auto* terminal = selected ? selected->terminalView() : nullptr; terminal && terminal->isVisible())
    terminal->setFocus(Qt::OtherFocusReason);
}

void RootView::updateColumns() {
  const bool compact = state_.isCompact();
  for (int index = 0; index < splitter_->count(); ++index) {
    splitter_->widget(index)->setVisible(!compact || index == static_cast<int>(compactColumn_));
  }
  const auto sessions = model_.sessions().size();
  toSessions_->setText(uiQText("Sessions (%1)", {std::to_string(sessions)}));
  // Open sessions stay one step away from every column, the sidebar's too.
  toSessions_->setVisible(compactColumn_ != CompactColumn::detail && sessions > 0);
  back_->setVisible(compactColumn_ != CompactColumn::sidebar);
  compactBar_->setVisible(compact && (compactColumn_ != CompactColumn::sidebar || sessions > 0));
}

RootView::~RootView() {
  // Sheets answer their pending prompts while the model still stands.
  delete promptSheet_;
  delete editorDialog_;
}

void RootView::setLock(AppLocking* lock, SystemEvents* events) {
  state_.setLock(lock);
  delete lockCover_;
  lockCover_ = lock ? new LockCover(*lock, this) : nullptr;
  events_ = events;
}

void RootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without an app lock there is nothing for the system events to do.
  if (!hooks_.isStarted()) {
    if (state_.lock() && !events_) events_ = DBusSystemEvents::standard(this);
    hooks_.start(model_, state_.lock(), events_);
    hooks_.hideFromCapture = model_.settings().hideFromScreenCapture;
    hooks_.applySharingType();
    connect(&model_, &AppModel::settingsChanged, this, [this] {
      hooks_.hideFromCapture = model_.settings().hideFromScreenCapture;
      hooks_.applySharingType();
    });
  }
  if (!syncHooks_) {
    syncHooks_ = new SyncHooks(model_.sync(), this);
    syncHooks_->followApplication();
  }
  observeAfterFirstPaint();
  updateErrorAlert();
  updatePromptSheet();
}

// The first frame shows no stored record either way (their first fetch takes longer than the
// frame): the observations open their connections and fetch once it is painted, or after a second
// for a window that is not painted yet (one started minimized).
void RootView::observeAfterFirstPaint() {
  if (observationScheduled_) return;
  observationScheduled_ = true;
  class FirstPaint : public QObject {
   public:
    FirstPaint(RootView& root, QWidget& window) : QObject(&root), root_(root) {
      window.installEventFilter(this);
      QTimer::singleShot(std::chrono::seconds(1), this, [this] { start(); });
    }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { start(); });
      }
      return false;
    }

   private:
    void start() {
      root_.model_.startObserving();
      deleteLater();
    }
    RootView& root_;
  };
  new FirstPaint(*this, *window());
}

void RootView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  state_.setSizeClass(sizeClassForWidth(width()));
}

std::optional<PendingPrompt> RootView::presentedPrompt() const {
  for (const auto& prompt : model_.prompts()) {
    if (!model_.backgroundJobIDs.contains(prompt.sessionID)) return prompt;
  }
  return std::nullopt;
}

QWidget* RootView::detailView() const { return detail_->currentWidget(); }

void RootView::updatePromptSheet() {
  const auto presented = presentedPrompt();
  if (promptSheet_ && presented && promptSheet_->prompt().id == presented->id) return;
  if (promptSheet_) {
    // Closing the window's sheet leaves the prompt queued only while it is still asked.
    auto* old = promptSheet_.data();
    promptSheet_ = nullptr;
    old->hide();
    old->deleteLater();
  }
  if (!presented || !isVisible()) return;
  promptSheet_ = new PromptSheet(model_, *presented, window());
  promptSheet_->open();
}

void RootView::updateEditorSheet() {
  const auto& target = state_.editor();
  if (editorDialog_ && target && editorDialogID_ == target->id()) return;
  if (editorDialog_) {
    auto* old = editorDialog_.data();
    editorDialog_ = nullptr;
    old->hide();
    old->deleteLater();
  }
  if (!target) return;
  const auto* factory = state_.editorFactory(*target);
  QDialog* dialog = factory ? (*factory)(*target, window()) : nullptr;
  if (!dialog) dialog = new EditorSheet(*target, window());
  // A modal sheet blocks the main window's overlay, so it carries one of its own.
  SecurityKeyPromptOverlay::attach(dialog);
  editorDialog_ = dialog;
  editorDialogID_ = target->id();
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (editorDialog_ == dialog) state_.setEditor(std::nullopt);
  });
  dialog->open();
}

void RootView::updateDatabaseBanner() {
  const auto& text = model_.databaseUnavailable();
  databaseBanner_->setText(QString::fromStdString(text.value_or("")));
  databaseBanner_->setAccessibleName(databaseBanner_->text());
  databaseBanner_->setVisible(text.has_value());
}

void RootView::updateErrorAlert() {
  // The banner says it for as long as it holds; a dialog would say it once.
  const bool bannerSaysIt = model_.databaseUnavailable().has_value();
  const auto& startup =
      state_.startupErrorAcknowledged || bannerSaysIt ? std::nullopt : model_.startupError();
  const auto& last = model_.lastError();
  if (!startup && !last) {
    closeErrorAlert();
    return;
  }
  if (!isVisible()) return;
  const auto message = QString::fromStdString(startup ? *startup : *last);
  if (errorAlert_) {
    errorAlert_->setText(message);
    return;
  }
  auto* alert = new QMessageBox(QMessageBox::Warning, uiQText("Something went wrong"), message, QMessageBox::NoButton,
                                window());
  alert->setObjectName("errorAlert");
  alert->setWindowModality(Qt::WindowModal);
  alert->setTextFormat(Qt::PlainText);
  alert->setInformativeText({});
  // The title carries the heading as well, since some window managers show no dialog titles.
  alert->setText(message);
  alert->setWindowTitle(uiQText("Something went wrong"));
  auto* ok = alert->addButton(uiQText("OK"), QMessageBox::RejectRole);
  alert->setDefaultButton(ok);
  alert->setEscapeButton(ok);
  errorAlert_ = alert;
  connect(alert, &QDialog::finished, this, [this, alert] {
    if (errorAlert_ == alert) errorAlert_ = nullptr;
    alert->deleteLater();
    state_.startupErrorAcknowledged = true;
    model_.setLastError(std::nullopt);
  });
  alert->open();
}

void RootView::closeErrorAlert() {
  if (!errorAlert_) return;
  auto* alert = errorAlert_.data();
  errorAlert_ = nullptr;
  alert->hide();
  alert->deleteLater();
}

void RootView::updateDetail() {
  // While locked no session content shows.
  detail_->setCurrentWidget(state_.isLocked() ? lockedDetail_ : static_cast<QWidget*>(sessionColumn_));
}

}  // namespace cvl
