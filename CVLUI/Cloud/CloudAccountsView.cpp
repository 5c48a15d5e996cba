/*
 * Puts the accounts screen together from three nested widgets: a dialog holds a view, and the view
 * creates the controller and the list once it is shown. A click in a row comes back to the list,
 * which opens an account sheet or a confirmation; the chosen effect calls the controller. When the
 * controller reports changed accounts, the list rebuilds its rows from it. The list tracks one
 * sheet and one confirmation at a time, each replacing the one before.
 */
#include "CVLUI/Cloud/CloudAccountsView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLUI/Cloud/CloudAccountEditorView.h"
#include "CVLUI/Cloud/CloudAccountRow.h"
#include "CVLUI/Cloud/CloudImportPreviewView.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string CloudSheet::id() const {
  if (const auto* draft = std::get_if<CloudAccountDraft>(&value)) {
    // A new draft has no id yet, so the provider stands in: two new AWS drafts share one key,
    // while AWS and Azure drafts differ.
    return "edit-" + (draft->id ? draft->id->uuidString() : std::string(rawValue(draft->provider)));
  }
  return "preview-" + std::get<CloudAccount>(value).id.uuidString();
}

CloudConnection CloudConnection::standard() {
  // Created on the first call and kept until the process ends, so each connection made here shares
  // it. The provider factory keeps its default.
  static const auto session = std::make_shared<CurlHTTPSession>();
  return CloudConnection{CloudHTTP(session)};
}

// ---- The list

CloudAccountsList::CloudAccountsList(CloudAccountsController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), add_(new QToolButton) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar;
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add_->setObjectName("addAccount");
  add_->setText(uiQText("Add Account"));
  add_->setIcon(SymbolIcon::icon("plus"));
  add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add_->setPopupMode(QToolButton::InstantPopup);
  // The button does not own a menu set on it, so the parent given here is what frees it.
  auto* menu = new QMenu(add_);
  for (const CloudProviderKind kind : {CloudProviderKind::aws, CloudProviderKind::digitalOcean, CloudProviderKind::azure}) {
    auto* action = menu->addAction(QString::fromStdString(std::string(displayName(kind))));
    action->setObjectName(QString::fromStdString("add-" + std::string(rawValue(kind))));
    connect(action, &QAction::triggered, this, [this, kind] { addAccount(kind); });
  }
  add_->setMenu(menu);
  toolbar->addWidget(add_);
  refreshAll_ = toolbar->addAction(SymbolIcon::icon("arrow.clockwise"), uiQText("Refresh All"));
  refreshAll_->setObjectName("refreshAll");
  connect(refreshAll_, &QAction::triggered, this, [this] { controller_.refreshAll(); });
  layout->addWidget(toolbar);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  rowsLayout_ = new QVBoxLayout(holder);
  scroll->setWidget(holder);
  layout->addWidget(scroll, 1);

  // Changed accounts rebuild the rows, while a change in refreshing only touches the toolbar here,
  // since each row listens to that signal itself.
  connect(&controller_, &CloudAccountsController::accountsChanged, this, &CloudAccountsList::renderRows);
  connect(&controller_, &CloudAccountsController::refreshingChanged, this, &CloudAccountsList::update);
  // Needs both the rows layout and the Refresh All action, because it ends in update(), so it runs
  // after they exist.
  renderRows();
}

void CloudAccountsList::renderRows() {
  // Null on the first call, where delete does nothing. Later it destroys the old rows with their
  // connections and takes the widget out of the layout.
  delete rows_;
  rows_ = new QWidget;
  auto* layout = new QVBoxLayout(rows_);
  layout->setContentsMargins(0, 0, 0, 0);
  if (controller_.accounts().empty()) {
    auto* empty = new EmptyStateView("cloud", uiQText("No Cloud Accounts"),
                                     uiQText("Add an AWS, DigitalOcean or Azure account to import its servers as hosts."));
    empty->setObjectName("noCloudAccounts");
    layout->addWidget(empty, 1);
  }
  for (const CloudAccount& account : controller_.accounts()) {
    // Filled by position in the order edit, preview, remove, deleteGoneHosts. The four share one
    // type, so a swapped pair would still compile. Each callback keeps its own copy of the account
    // and does not depend on the controller's list staying unchanged.
    CloudAccountRow::Actions actions{
        [this, account] { edit(account); },
        [this, account] { setSheet(CloudSheet{account}); },
        [this, account] { setDeleting(account); },
        [this, account] { setDeletingGone(account); },
    };
    layout->addWidget(new CloudAccountRow(account, controller_, std::move(actions)));
  }
  // Pushes the rows to the top; the empty state fills the height through its own stretch factor.
  if (!controller_.accounts().empty()) layout->addStretch();
  rowsLayout_->addWidget(rows_);
  update();
}

void CloudAccountsList::update() {
  // One running refresh of any account is enough to disable the action.
  refreshAll_->setEnabled(!controller_.accounts().empty() && controller_.refreshing().empty());
}

void CloudAccountsList::addAccount(CloudProviderKind kind) {
  setSheet(CloudSheet{CloudAccountDraft::forNewAccount(kind)});
}

void CloudAccountsList::edit(const CloudAccount& account) {
  // The sheet opens only when the credentials arrive, and the list may be gone by then, so the
  // callback holds a guarded pointer and a copy of the account.
  controller_.loadCredentials(account, [self = QPointer<CloudAccountsList>(this),
                                        account](std::optional<CloudCredentials> credentials) {
    if (self) self->setSheet(CloudSheet{CloudAccountDraft::forStoredAccount(account, credentials)});
  });
}

void CloudAccountsList::setSheet(std::optional<CloudSheet> sheet) {
  // Asking for the sheet that is already open leaves it alone, so what was typed there is kept. A
  // different id replaces it.
  if (sheetDialog_ && sheet && sheet_ && sheet->id() == sheet_->id()) return;
  if (auto* old = sheetDialog_.data()) {
    // Cleared before the old dialog is hidden, so a late finished signal from it no longer matches
    // and cannot reset the new sheet. Deletion is deferred because this call may come from one of
    // the dialog's own handlers.
    sheetDialog_ = nullptr;
    old->hide();
    old->deleteLater();
  }
  sheet_ = std::move(sheet);
  // Passing no sheet ends here, with the old one closed.
  if (!sheet_) return;
  QDialog* dialog = nullptr;
  if (const auto* draft = std::get_if<CloudAccountDraft>(&sheet_->value)) {
    dialog = new CloudAccountEditorView(*draft, controller_, window());
  } else {
    dialog = new CloudImportPreviewView(std::get<CloudAccount>(sheet_->value), controller_, window());
  }
  sheetDialog_ = dialog;
  // Runs when the user closes the dialog and forgets the sheet, so the same id can be opened
  // again.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ != dialog) return;
    sheetDialog_ = nullptr;
    sheet_.reset();
    dialog->deleteLater();
  });
  // Returns at once with the dialog up; its outcome arrives through finished.
  dialog->open();
}

void CloudAccountsList::confirm(const QString& title, const QString& message,
                                std::vector<std::pair<QString, std::function<void()>>> choices,
                                const QString& destructive, std::function<void()> closed) {
  if (auto* old = confirmation_.data()) {
    confirmation_ = nullptr;
    old->deleteLater();
  }
  auto* box = destructiveConfirmation(window(), title, message);
  box->setObjectName("cloudConfirmation");
  box->setTextFormat(Qt::PlainText);
  for (auto& [text, effect] : choices) {
    // The destructive button is found by comparing texts, so callers pass the very string they
    // used in choices.
    auto* button = box->addButton(text, text == destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    connect(button, &QAbstractButton::clicked, this, std::move(effect));
  }
  connect(box, &QMessageBox::finished, this, std::move(closed));
  confirmation_ = box;
  box->open();
}

void CloudAccountsList::setDeleting(std::optional<CloudAccount> account) {
  deleting_ = std::move(account);
  if (!deleting_) return;
  // The effects capture the id by value, because the closing callback resets deleting_ and they
  // must not read it.
  const UUID id = deleting_->id;
  const QString keep = uiQText("Delete Account, Keep Hosts");
  const QString withHosts = uiQText("Delete Account and Its Hosts");
  // The flag given to deleteAccount is false for keeping the hosts and true for deleting them;
  // only the second button is marked destructive.
  confirm(uiQText("Delete this cloud account?"),
          uiQText("Its credentials are removed from this device and from sync. Kept hosts become ordinary hosts."),
          {{keep, [this, id] { controller_.deleteAccount(id, false, {}); }},
           {withHosts, [this, id] { controller_.deleteAccount(id, true, {}); }}},
          withHosts, [this] { deleting_.reset(); });
}

void CloudAccountsList::setDeletingGone(std::optional<CloudAccount> account) {
  deletingGone_ = std::move(account);
  if (!deletingGone_) return;
  const UUID id = deletingGone_->id;
  const QString remove = uiQText("Delete Gone Hosts");
  confirm(uiQText("Delete the hosts whose instance is gone?"),
          uiQText("The hosts of this account whose instance is gone are deleted, with their saved passwords."),
          {{remove, [this, id] { controller_.deleteGoneHosts(id, {}); }}}, remove, [this] { deletingGone_.reset(); });
}

// ---- The view

CloudAccountsView::CloudAccountsView(AppModel& model, CloudConnection connection, QWidget* parent)
    : QWidget(parent), model_(model), connection_(std::move(connection)), stack_(new QStackedWidget) {
  setWindowTitle(uiQText("Cloud Accounts"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* waiting = new QWidget;
  auto* waitingLayout = new QVBoxLayout(waiting);
  auto* bar = new QProgressBar;
  bar->setObjectName("controllerProgress");
  // An empty range turns the bar into a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(120);
  waitingLayout->addStretch();
  waitingLayout->addWidget(bar, 0, Qt::AlignCenter);
  waitingLayout->addStretch();
  // The first page added becomes the current one, so this shows until makeController() switches to
  // the list.
  stack_->addWidget(waiting);
  layout->addWidget(stack_);
}

void CloudAccountsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (controller_) {
    // On later appearances the existing controller is started again, matching the stop in
    // hideEvent().
    controller_->start();
    return;
  }
  // Waits for the event loop, so creating the controller does not hold up the show event.
  QTimer::singleShot(0, this, &CloudAccountsView::makeController);
}

void CloudAccountsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // There is no controller yet if the view is hidden before the timer fires.
  if (controller_) controller_->stop();
}

void CloudAccountsView::makeController() {
  // Showing, hiding and showing again can queue two timers, and the second must not make another
  // controller. If the view is hidden by now, nothing is started; the next show event queues a new
  // attempt.
  if (controller_ || !isVisible()) return;
  auto* controller =
      new CloudAccountsController(model_.database(), model_.secrets().workerStore(), connection_.http, this);
  // Set before start(), so that work begun there already uses the chosen factory.
  controller->importer.makeProvider = connection_.makeProvider;
  controller->start();
  controller_ = controller;
  list_ = new CloudAccountsList(*controller);
  stack_->addWidget(list_);
  stack_->setCurrentWidget(list_);
}

// ---- The sheet

CloudAccountsSheet::CloudAccountsSheet(AppModel& model, CloudConnection connection, QWidget* parent)
    : QDialog(parent), view_(new CloudAccountsView(model, std::move(connection))) {
  setWindowTitle(uiQText("Cloud Accounts"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(520, 440);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeSheetHeading(uiQText("Cloud Accounts")));
  layout->addWidget(view_, 1);
  auto* done = new QPushButton(uiQText("Done"));
  done->setObjectName("done");
  // Accepting hides the dialog and the view inside it, whose hideEvent() stops the controller.
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  layout->addLayout(makeSheetButtons(nullptr, nullptr, done));
  resize(600, 560);
}

void registerCloudEditors(AppModel& model, MainWindowState& state) {
  // The model is captured by reference and must outlive this registration. Each opening builds a
  // new sheet, and so a new controller, over the shared HTTP session.
  state.registerEditor<EditorTarget::CloudAccounts>([&model](const EditorTarget&, QWidget* parent) -> QDialog* {
    return new CloudAccountsSheet(model, CloudConnection::standard(), parent);
  });
}

}  // namespace cvl
