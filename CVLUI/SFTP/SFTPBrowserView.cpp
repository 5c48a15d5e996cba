/*
 * Shows one file browser: toolbar and path bar on top, a stack of pages for the connection phase,
 * then strips for edits, the message and transfers. User actions go to the browser model, some
 * after a question or a file dialog, and the model's signals bring the results back into the
 * widgets. presentSFTPBrowser() wraps the view in a window-modal dialog tied to the store's
 * presented id, so closing the window and closing the browser in the store bring each other about.
 * openHostFiles() comes before that and opens or reuses the browser.
 */
#include "CVLUI/SFTP/SFTPBrowserView.h"

#include <QActionGroup>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLUI/SFTP/SFTPBrowserDialogs.h"
#include "CVLUI/SFTP/SFTPEditsBar.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUI/SFTP/SFTPPathBar.h"
#include "CVLUI/SFTP/SFTPTransfersView.h"
#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUI/Widgets/OpenFileDialog.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUIModel/Connection/SecurityKeyPrompts.h"
#include "CVLUIModel/SFTP/SFTPLocalApplications.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using namespace SFTPViewSupport;
using Simple = SFTPBrowserModel::Phase::Simple;

namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Doubles as the key by which openHostFiles() finds a window already open for this browser, so
// both take the name from here.
QString windowName(const UUID& browserID) { return "sftp-browser-" + fromUTF8(browserID.uuidString()); }

std::vector<std::filesystem::path> paths(const QStringList& files) {
  std::vector<std::filesystem::path> result;
  for (const QString& file : files) result.emplace_back(file.toStdString());
  return result;
}

}  // namespace

// Members initialise in the order the class declares them, so connecting_, banner_ and
// transfersPanel_ must be declared before the widgets that take them as parent. The upload
// callback given to the dialogs runs only once a replacement is confirmed, so it can capture this
// although construction hasn't finished.
SFTPBrowserView::SFTPBrowserView(SFTPBrowserStore& store, SFTPBrowserModel& browser, QWidget* parent)
    : QWidget(parent),
      store_(store),
      browser_(browser),
      dialogs_(new SFTPBrowserDialogs(browser, this,
                                      [this](const auto& urls, bool scoped) { startUpload(urls, scoped); })),
      pathBar_(new SFTPPathBar(browser, this)),
      pathDivider_(divider(this)),
      pages_(new QStackedWidget(this)),
      connecting_(new QWidget(this)),
      connectingLabel_(new QLabel(connecting_)),
      fileList_(nullptr),
      closed_(new EmptyState(uiQText("Closed"), "xmark.circle", {}, this)),
      failed_(new EmptyState(uiQText("Not Connected"), "bolt.horizontal.circle", {}, this)),
      editsDivider_(divider(this)),
      editsBar_(new SFTPEditsBar(browser.edits(), this)),
      banner_(new QWidget(this)),
      bannerText_(new QLabel(banner_)),
      transfersDivider_(divider(this)),
      transfersPanel_(new QWidget(this)),
      transfersView_(new SFTPTransfersView(browser.transfers(), transfersPanel_)) {
  setMinimumSize(760, 520);
  resize(900, 640);
  setWindowTitle(fromUTF8(browser_.title()));

  // The list reports what the user wants and the view decides whether a question comes first: open
  // goes straight to the model, rename and remove pass through dialogs_, and download goes through
  // a file dialog.
  SFTPListActions actions;
  actions.open = [this](const SFTPEntry& entry) { browser_.openEntry(entry); };
  actions.download = [this](const std::vector<SFTPEntry>& entries) { requestDownload(entries); };
  actions.rename = [this](const SFTPEntry& entry) {
    dialogs_->setRenaming(SFTPBrowserDialogs::Renaming{entry, entry.name});
  };
  actions.remove = [this](const std::vector<SFTPEntry>& entries) { dialogs_->setDeleting(entries); };
  // Dropped files pass scoped as false, files picked in a dialog pass true; the flag travels
  // unchanged to upload().
  actions.drop = [this](const std::vector<std::filesystem::path>& urls) { requestUpload(urls, false); };
  actions.edit = [this](const SFTPEntry& entry, bool choose) { edit(entry, choose); };
  fileList_ = new SFTPFileListView(browser_, actions, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new QToolBar(this);
  toolbar->setAccessibleName(uiQText("File Actions"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  buildToolbar(toolbar);
  layout->addWidget(toolbar);
  layout->addWidget(pathBar_);
  layout->addWidget(pathDivider_);

  auto* connectingLayout = new QVBoxLayout(connecting_);
  auto* spinner = new QProgressBar(connecting_);
  // A range of 0 to 0 makes Qt draw a busy indicator, as there is no progress to measure.
  spinner->setRange(0, 0);
  spinner->setMaximumWidth(200);
  spinner->setTextVisible(false);
  connectingLayout->addStretch();
  connectingLayout->addWidget(spinner, 0, Qt::AlignCenter);
  connectingLabel_->setText(uiQText("Connecting to %1…", {browser_.title()}));
  connectingLabel_->setAlignment(Qt::AlignCenter);
  connectingLayout->addWidget(connectingLabel_);
  connectingLayout->addStretch();
  auto* reconnect = new QPushButton(uiQText("Reconnect"), failed_);
  reconnect->setDefault(true);
  static_cast<QVBoxLayout*>(failed_->layout())->insertWidget(4, reconnect, 0, Qt::AlignCenter);
  connect(reconnect, &QPushButton::clicked, this, [this] { browser_.connect(); });
  for (QWidget* page : std::initializer_list<QWidget*>{connecting_, fileList_, closed_, failed_})
    pages_->addWidget(page);
  layout->addWidget(pages_, 1);

  layout->addWidget(editsDivider_);
  layout->addWidget(editsBar_);

  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(12, 6, 12, 6);
  auto* warning = new QLabel(banner_);
  warning->setPixmap(symbol("exclamationmark.triangle.fill").pixmap(16, 16));
  bannerText_->setStyleSheet("color: #d0342c;");
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerText_->setWordWrap(true);
  auto* dismiss = new QToolButton(banner_);
  dismiss->setIcon(symbol("xmark"));
  dismiss->setToolTip(uiQText("Dismiss"));
  dismiss->setAutoRaise(true);
  // Clears the message in the model rather than hiding the banner, which then follows through
  // messageChanged like any other change.
  connect(dismiss, &QToolButton::clicked, this, [this] { browser_.setMessage(std::nullopt); });
  bannerLayout->addWidget(warning);
  bannerLayout->addWidget(bannerText_, 1);
  bannerLayout->addWidget(dismiss);
  banner_->setAutoFillBackground(true);
  banner_->setBackgroundRole(QPalette::Window);
  layout->addWidget(banner_);

  layout->addWidget(transfersDivider_);
  auto* panelLayout = new QVBoxLayout(transfersPanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 6, 12, 6);
  auto* heading = new QLabel(uiQText("Transfers"), transfersPanel_);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  header->addWidget(heading);
  header->addStretch();
  header->addWidget(new SFTPTransfersControls(browser_.transfers(), transfersPanel_));
  panelLayout->addLayout(header);
  panelLayout->addWidget(transfersView_, 1);
  transfersPanel_->setFixedHeight(220);
  layout->addWidget(transfersPanel_);

  connect(&browser_, &SFTPBrowserModel::phaseChanged, this, &SFTPBrowserView::updatePhase);
  connect(&browser_, &SFTPBrowserModel::pathChanged, this,
          [this] { up_->setEnabled(browser_.path() != "/"); });
  connect(&browser_, &SFTPBrowserModel::messageChanged, this, [this] {
    banner_->setVisible(browser_.message().has_value());
    bannerText_->setText(fromUTF8(browser_.message().value_or("")));
  });
  connect(&browser_.transfers(), &SFTPTransferQueue::itemsChanged, this,
          &SFTPBrowserView::updateTransfersToggle);
  connect(&browser_.edits(), &SFTPExternalEditor::filesChanged, this,
          [this] { editsDivider_->setVisible(!browser_.edits().files().empty()); });
  // The signals report later changes only, so the same state is applied once by hand. These lines
  // use up_ and the transfers button, so buildToolbar() has to run before them.
  editsDivider_->setVisible(!browser_.edits().files().empty());
  banner_->setVisible(browser_.message().has_value());
  bannerText_->setText(fromUTF8(browser_.message().value_or("")));
  up_->setEnabled(browser_.path() != "/");
  setShowingTransfers(false);
  updatePhase();
  updateTransfersToggle();
}

void SFTPBrowserView::buildToolbar(QToolBar* toolbar) {
  close_ = toolbar->addAction(uiQText("Close"), this, [this] { closeBrowser(); });
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  up_ = toolbar->addAction(symbol("chevron.up"), uiQText("Enclosing Folder"), this,
                           [this] { browser_.goUp(); });
  up_->setToolTip(uiQText("Enclosing Folder"));

  auto* uploadMenu = new QMenu(this);
  // The dialog outlives this handler: open() returns at once, the choice arrives through
  // filesSelected, and the dialog deletes itself on close.
  uploadMenu->addAction(uiQText("Upload Folder…"), this, [this] {
    auto* dialog = OpenFileDialog::makePanel(this, uiQText("Upload Folder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& files) { requestUpload(paths(files), true); });
    dialog->open();
  });
  upload_ = toolbar->addAction(symbol("square.and.arrow.up"), uiQText("Upload…"), this,
                               &SFTPBrowserView::chooseUploads);
  upload_->setToolTip(uiQText("Upload…"));
  upload_->setMenu(uploadMenu);
  // Splits the button: a click on it chooses files, while its arrow opens the menu with the folder
  // upload.
  if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(upload_))) {
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }

  more_ = new QMenu(this);
  more_->addAction(symbol("folder.badge.plus"), uiQText("New Folder…"), this,
                   [this] { dialogs_->setNewFolder(""); });
  more_->addAction(symbol("arrow.right.circle"), uiQText("Go to Folder…"), this,
                   [this] { dialogs_->setGoTo(browser_.path()); });
  more_->addAction(symbol("house"), uiQText("Home Folder"), this, [this] { browser_.goHome(); });
  more_->addAction(symbol("arrow.clockwise"), uiQText("Refresh"), this, [this] { browser_.refresh(); });
  more_->addSeparator();
  QAction* hidden = more_->addAction(uiQText("Show Hidden Files"));
  hidden->setCheckable(true);
  connect(hidden, &QAction::toggled, this, [this](bool on) { browser_.setShowHidden(on); });
  // The menu item and the model update each other. The loop ends because setChecked() emits
  // toggled only when the state really changes.
  connect(&browser_, &SFTPBrowserModel::showHiddenChanged, hidden,
          [this, hidden] { hidden->setChecked(browser_.showHidden()); });
  QMenu* sortBy = more_->addMenu(uiQText("Sort By"));
  auto* keys = new QActionGroup(sortBy);
  const std::vector<std::pair<const char*, SFTPListing::SortKey>> options = {
      {"Name", SFTPListing::SortKey::name},
      {"Size", SFTPListing::SortKey::size},
      {"Modified", SFTPListing::SortKey::modified}};
  for (const auto& [label, key] : options) {
    QAction* option = sortBy->addAction(uiQText(label));
    option->setCheckable(true);
    option->setChecked(browser_.sortKey() == key);
    keys->addAction(option);
    // Unlike toggled, triggered isn't emitted by setChecked(), so an update from sortKeyChanged
    // doesn't set the key a second time.
    connect(option, &QAction::triggered, this, [this, key = key] { browser_.setSortKey(key); });
    connect(&browser_, &SFTPBrowserModel::sortKeyChanged, option,
            [this, option, key = key] { option->setChecked(browser_.sortKey() == key); });
  }
  QAction* ascending = more_->addAction(uiQText("Ascending"));
  ascending->setCheckable(true);
  ascending->setChecked(browser_.ascending());
  connect(ascending, &QAction::toggled, this, [this](bool on) { browser_.setAscending(on); });
  connect(&browser_, &SFTPBrowserModel::ascendingChanged, ascending,
          [this, ascending] { ascending->setChecked(browser_.ascending()); });
  moreAction_ = toolbar->addAction(symbol("ellipsis.circle"), uiQText("More"));
  moreAction_->setMenu(more_);
  // The action has no handler of its own, so a click anywhere on the button opens the menu.
  if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(moreAction_))) {
    button->setPopupMode(QToolButton::InstantPopup);
  }
  transfersToggle_ =
      toolbar->addAction(uiQText("Transfers"), this, [this] { setShowingTransfers(!showingTransfers_); });
  transfersToggle_->setToolTip(uiQText("Transfers"));
}

// A phase that is neither connected, closed nor failed counts as connecting. The Close button is
// left out of the hiding, so the window can be left in any phase.
void SFTPBrowserView::updatePhase() {
  const auto& phase = browser_.phase();
  const bool connected = phase.is(Simple::connected);
  pathBar_->setVisible(connected);
  pathDivider_->setVisible(connected);
  for (QAction* action : {up_, upload_, moreAction_, transfersToggle_}) action->setVisible(connected);
  if (connected) {
    pages_->setCurrentWidget(fileList_);
  } else if (phase.is(Simple::closed)) {
    pages_->setCurrentWidget(closed_);
  } else if (const auto* message = phase.failureMessage()) {
    failed_->setDescription(fromUTF8(*message));
    pages_->setCurrentWidget(failed_);
  } else {
    pages_->setCurrentWidget(connecting_);
  }
}

QWidget* SFTPBrowserView::currentPage() const { return pages_->currentWidget(); }

// Two measures are used: activeCount() drives the label and icon, so 2 active transfers give
// Transfers (2) with the filled icon, while isBusy() drives the tooltip on Close. The store keeps
// a closed browser on the same isBusy() test, which is what the tooltip tells the user.
void SFTPBrowserView::updateTransfersToggle() {
  const int active = browser_.transfers().activeCount();
  if (active < 1) {
    transfersToggle_->setText(uiQText("Transfers"));
    transfersToggle_->setIcon(symbol("arrow.up.arrow.down.circle"));
  } else {
    transfersToggle_->setText(uiQText("Transfers (%1)", {std::to_string(active)}));
    transfersToggle_->setIcon(symbol("arrow.up.arrow.down.circle.fill"));
  }
  close_->setToolTip(browser_.transfers().isBusy() ? uiQText("Transfers continue in the background.")
                                                   : QString());
}

// showingTransfers_ records the choice itself: isVisible() would also be false while the window is
// hidden, and the toggle would then misread it.
void SFTPBrowserView::setShowingTransfers(bool showing) {
  showingTransfers_ = showing;
  transfersDivider_->setVisible(showing);
  transfersPanel_->setVisible(showing);
}

// Shared by drops and both file dialogs. One name already in the folder puts the whole batch on
// hold: with three files and one conflict, nothing starts until Replace is confirmed, which calls
// startUpload() with the same three.
void SFTPBrowserView::requestUpload(const std::vector<std::filesystem::path>& urls, bool scoped) {
  if (urls.empty()) return;
  auto conflicts = browser_.conflictingNames(urls);
  if (!conflicts.empty()) {
    dialogs_->setPendingUploads(SFTPBrowserDialogs::PendingUploads{urls, scoped, std::move(conflicts)});
    return;
  }
  startUpload(urls, scoped);
}

// Reached directly when there is no conflict, or from the dialogs after Replace; either way the
// transfers panel opens.
void SFTPBrowserView::startUpload(const std::vector<std::filesystem::path>& urls, bool scoped) {
  setShowingTransfers(true);
  browser_.upload(urls, std::nullopt, scoped);
}

void SFTPBrowserView::chooseUploads() {
  auto* dialog = OpenFileDialog::makePanel(this, uiQText("Upload"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  connect(dialog, &QFileDialog::filesSelected, this,
          [this](const QStringList& files) { requestUpload(paths(files), true); });
  dialog->open();
}

// A single file gets a save dialog with an editable name; several entries or a folder get a folder
// dialog, since one file name can't serve them. The entries are captured by value because the
// answer comes after this method has returned.
void SFTPBrowserView::requestDownload(const std::vector<SFTPEntry>& entries) {
  if (entries.empty()) return;
  if (entries.size() == 1 && !browser_.isDirectory(entries[0])) {
    auto* dialog = OpenFileDialog::makePanel(this, uiQText("Download"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(fromUTF8(SFTPPath::localFileName(entries[0].name)));
    connect(dialog, &QFileDialog::fileSelected, this, [this, entry = entries[0]](const QString& file) {
      if (file.isEmpty()) return;
      browser_.downloadFile(entry, file.toStdString());
      setShowingTransfers(true);
    });
    dialog->open();
    return;
  }
  auto* dialog = OpenFileDialog::makePanel(this, uiQText("Download Here"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, uiQText("Download Here"));
  connect(dialog, &QFileDialog::fileSelected, this, [this, entries](const QString& folder) {
    if (folder.isEmpty()) return;
    setShowingTransfers(true);
    browser_.download(entries, folder.toStdString());
  });
  dialog->open();
}

// The url comes through a callback that may run after the view is gone, hence the QPointer.
// Without a url nothing happens. A missing library stops the launch either way, but is reported
// only if there is still a window to show the message.
void SFTPBrowserView::edit(const SFTPEntry& entry, bool chooseApplication) {
  browser_.edits().open(entry, [window = QPointer<SFTPBrowserView>(this), chooseApplication](auto url) {
    if (!url) return;
    if (auto missing = SFTPLocalApplications::missingLibraryText()) {
      if (window) window->browser_.setMessage(*missing);
      return;
    }
    openInEditor(*url, chooseApplication, window);
  });
}

void SFTPBrowserView::closeBrowser() { store_.close(&browser_); }

// Returns null when nothing is presented. The returned dialog deletes itself on close, so a caller
// must not use a plain pointer to it past that.
QDialog* presentSFTPBrowser(SFTPBrowserStore& store, QWidget* parent, SFTPPromptPresenter prompts) {
  SFTPBrowserModel* browser = store.presented();
  if (browser == nullptr) return nullptr;
  auto* window = new QDialog(parent);
  window->setObjectName(windowName(browser->id()));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new SFTPBrowserView(store, *browser, window);
  layout->addWidget(view);
  window->setWindowTitle(view->windowTitle());
  window->resize(900, 640);
  // The handlers below compare by id, since the browser can leave the store while the window is
  // closing.
  const UUID id = browser->id();
  // The Close action has two handlers: the view's own, connected first, tells the store, and this
  // one closes the window.
  QObject::connect(view->closeAction(), &QAction::triggered, window, &QDialog::close);
  // Also covers a window closed without the button, such as with Escape. browsers() returns a
  // fresh vector, so store.close() may remove the browser during the loop.
  QObject::connect(window, &QDialog::finished, &store, [&store, id] {
    for (auto* each : store.browsers()) {
      if (each->id() == id) store.close(each);
    }
  });
  // Fires when the browser is closed in the store or another one is presented. If A's window is up
  // and B is opened, A's window closes, and its finished handler lets the store release A at once
  // or, with transfers running, when they end.
  QObject::connect(&store, &SFTPBrowserStore::presentedIDChanged, window, [window, &store, id] {
    if (store.presentedID() != id) window->close();
  });
  // The window is modal: security-key prompts must show on it, not behind it.
  SecurityKeyPromptOverlay::attach(window);
  if (prompts) prompts(window, id);
  window->show();
  return window;
}

QDialog* openHostFiles(SFTPBrowserStore& store, AppModel& model, const UUID& hostID, QWidget* parent,
                       const SFTPBrowserPrompts& prompts, SFTPPromptPresenter presenter) {
  // open() changes the presented id first, which closes the window of another browser before this
  // one is shown. The maker is called only within open(), and only if the host has no reusable
  // browser, so it can capture by reference.
  SFTPBrowserModel* browser = store.open(
      hostID, [&] { return makeSFTPBrowser(model, hostID, prompts, standardSecurityKeyClient()); });
  if (parent != nullptr) {
    // A browser already on screen keeps its window, which comes to the front instead of getting a
    // second one. Searching direct children is enough, because presentSFTPBrowser() creates the
    // dialog directly under the same parent.
    if (auto* open = parent->findChild<QDialog*>(windowName(browser->id()), Qt::FindDirectChildrenOnly)) {
      open->raise();
      open->activateWindow();
      return open;
    }
  }
  return presentSFTPBrowser(store, parent, std::move(presenter));
}

}  // namespace cvl
