/*
 * Shows one account as a row and keeps it in step with the controller. The constructor builds the
 * widgets, connects four controller signals to update() and calls it once; update() then looks up
 * counts, result and error by account id and rebuilds the menu. The account is a copy made at
 * construction, so its label and last refresh time change only when a new row replaces this one.
 * The controller is held by a pointer that turns null when it is destroyed, hence the checks
 * before its use.
 */
#include "CVLUI/Cloud/CloudAccountRow.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

QPushButton* borderless(std::string_view symbol, const QString& title) {
  auto* button = new QPushButton(SymbolIcon::icon(symbol), title);
  button->setFlat(true);
  return button;
}

}  // namespace

CloudAccountRow::CloudAccountRow(CloudAccount account, CloudAccountsController& controller, Actions actions,
                                 QWidget* parent)
    : QFrame(parent),
      account_(std::move(account)),
      controller_(&controller),
      actions_(std::move(actions)),
      summary_(makeFootnote({})),
      lastResult_(makeFootnote({})),
      error_(new StatusLabel("exclamationmark.triangle.fill", StatusLabel::red())),
      progress_(new ProgressRow),
      refresh_(borderless("arrow.clockwise", uiQText("Refresh"))),
      choose_(borderless("checklist", uiQText("Choose Instances…"))),
      more_(new QToolButton),
      menu_(new QMenu(this)) {
  setObjectName("cloudAccountRow");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(6);
  layout->setContentsMargins(10, 2 + 6, 10, 2 + 6);

  auto* header = new QHBoxLayout;
  auto* symbol = new QLabel;
  symbol->setPixmap(SymbolIcon::icon("cloud").pixmap(24, 24, QIcon::Disabled));
  header->addWidget(symbol);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* label = new QLabel(QString::fromStdString(account_.label));
  label->setObjectName("accountLabel");
  // The label is free text, so a name such as "<b>web</b>" must appear as typed instead of being
  // detected as rich text.
  label->setTextFormat(Qt::PlainText);
  auto font = label->font();
  font.setBold(true);
  label->setFont(font);
  names->addWidget(label);
  auto* provider = makeFootnote(providerName());
  provider->setObjectName("providerName");
  names->addWidget(provider);
  header->addLayout(names);
  header->addStretch();
  progress_->setObjectName("refreshProgress");
  header->addWidget(progress_);
  layout->addLayout(header);

  summary_->setObjectName("summaryLine");
  layout->addWidget(summary_);
  lastResult_->setObjectName("lastResultLine");
  layout->addWidget(lastResult_);
  error_->setObjectName("accountError");
  layout->addWidget(error_);

  auto* actionsLine = new QHBoxLayout;
  refresh_->setObjectName("refreshAccount");
  choose_->setObjectName("chooseInstances");
  actionsLine->addWidget(refresh_);
  actionsLine->addWidget(choose_);
  actionsLine->addStretch();
  more_->setObjectName("moreMenu");
  more_->setIcon(SymbolIcon::icon("ellipsis.circle"));
  more_->setToolTip(uiQText("More"));
  more_->setAutoRaise(true);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  // A tool button does not take ownership of its menu; the row owns it through the parent given in
  // the initializer list.
  more_->setMenu(menu_);
  actionsLine->addWidget(more_);
  layout->addLayout(actionsLine);

  connect(refresh_, &QPushButton::clicked, this, &CloudAccountRow::refresh);
  connect(choose_, &QPushButton::clicked, this, [this] {
    // An action may be left empty, and calling an empty std::function throws, so each callback is
    // tested first.
    if (actions_.preview) actions_.preview();
  });
  // The four signals share one signature, which lets their member pointers sit in a single list.
  // With the row as receiver, the connections end when it is destroyed.
  for (auto signal : {&CloudAccountsController::refreshingChanged, &CloudAccountsController::linksChanged,
                      &CloudAccountsController::resultsChanged, &CloudAccountsController::errorsChanged}) {
    connect(&controller, signal, this, &CloudAccountRow::update);
  }
  // Comes last because it sets the text, visibility and enabled state of widgets built above;
  // without it the row would stay blank until the first signal.
  update();
}

QString CloudAccountRow::providerName() const {
  // An account whose stored provider matches no known kind shows the stored string instead of a
  // display name.
  const auto kind = account_.providerKind();
  return QString::fromStdString(kind ? std::string(displayName(*kind)) : account_.provider);
}

bool CloudAccountRow::isRefreshing() const { return controller_ && controller_->refreshing().contains(account_.id); }

// Asks for the hidden flag set by update(), not for visibility on screen, so the answer holds even
// while the window itself is not shown.
bool CloudAccountRow::progressVisible() const { return !progress_->isHidden(); }

void CloudAccountRow::refresh() {
  // Repeats the conditions that enable the button, because this method is public and can be called
  // without a click.
  if (controller_ && knownProvider() && !isRefreshing()) controller_->refresh(account_);
}

QString CloudAccountRow::summaryText(std::size_t importedCount, const std::optional<Date>& lastRefreshAt,
                                     std::size_t goneCount, Date now) {
  // An account without a refresh time reads "never"; the gone part is added only for a count above
  // zero.
  const QString time = lastRefreshAt ? relativeDateText(*lastRefreshAt, now) : uiQText("never");
  QString text = uiQText("%1 imported hosts · last refresh %2", {std::to_string(importedCount), time.toStdString()});
  if (goneCount > 0) text += " · " + uiQText("%1 gone", {std::to_string(goneCount)});
  return text;
}

QString CloudAccountRow::lastResultText(const CloudImportPlan& plan) {
  return uiQText("Last refresh: %1 new, %2 updated, %3 gone.",
                 {std::to_string(plan.createdItems().size()), std::to_string(plan.updatedItems().size()),
                  std::to_string(plan.gone.size())});
}

QString CloudAccountRow::relativeDateText(Date date, Date now) {
  using std::chrono::duration;
  // Negative for a past date, which makes the formatter say "ago" and not "in".
  const double seconds = duration<double>(date - now).count();
  struct Step {
    double seconds;
    URelativeDateTimeUnit unit;
  };
  // Must run from largest to smallest, since the loop takes the first unit that fits. Months count
  // as 30 days and years as 365, so 364 days give 12 months.
  constexpr Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                            {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                            {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
  // Used as it stands when no step fits, that is below 60 seconds either way.
  double value = std::trunc(seconds);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const Step& step : steps) {
    if (std::fabs(seconds) >= step.seconds) {
      // Cuts toward zero, so only full units count: 300 seconds ago is -300 / 60 = -5, "5 minutes
      // ago", and 119 seconds ago is -1 minute, not -2.
      value = std::trunc(seconds / step.seconds);
      unit = step.unit;
      break;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString text;
  if (U_SUCCESS(status)) formatter.format(value, unit, text, status);
  // Catches a failure of the constructor as well as of format(), as both report through the same
  // status; the bare number is then shown without a unit.
  if (U_FAILURE(status)) return QString::number(static_cast<long long>(value));
  std::string utf8;
  text.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

void CloudAccountRow::update() {
  if (!controller_) return;
  const bool refreshing = isRefreshing();
  progress_->setVisible(refreshing);
  const std::size_t gone = controller_->goneCount(account_.id);
  summary_->setText(
      summaryText(controller_->importedCount(account_.id), account_.lastRefreshAt, gone, std::chrono::system_clock::now()));
  const auto result = controller_->results().find(account_.id);
  // The text is replaced only when a result exists; otherwise the label is hidden, so an older
  // text left in it is not seen. The error label works the same way.
  if (result != controller_->results().end()) lastResult_->setText(lastResultText(result->second));
  lastResult_->setVisible(result != controller_->results().end());
  const auto error = controller_->errors().find(account_.id);
  if (error != controller_->errors().end()) error_->setText(QString::fromStdString(error->second));
  error_->setVisible(error != controller_->errors().end());
  refresh_->setEnabled(!refreshing && knownProvider());
  choose_->setEnabled(!refreshing && knownProvider());
  rebuildMenu();
}

void CloudAccountRow::rebuildMenu() {
  // Clearing deletes the actions the menu owns, and their connections with them, so repeated
  // updates do not pile up entries.
  menu_->clear();
  auto* edit = menu_->addAction(SymbolIcon::icon("pencil"), uiQText("Edit…"));
  edit->setObjectName("editAccount");
  connect(edit, &QAction::triggered, this, [this] {
    if (actions_.edit) actions_.edit();
  });
  // Offered only while there are gone hosts, which is why update() rebuilds the menu. Edit and
  // Delete do not depend on the provider, so an account of an unknown kind can still be removed.
  if (controller_ && controller_->goneCount(account_.id) > 0) {
    auto* gone = menu_->addAction(SymbolIcon::icon("trash.slash"), uiQText("Delete Gone Hosts"));
    gone->setObjectName("deleteGoneHosts");
    connect(gone, &QAction::triggered, this, [this] {
      if (actions_.deleteGoneHosts) actions_.deleteGoneHosts();
    });
  }
  menu_->addSeparator();
  auto* remove = menu_->addAction(SymbolIcon::icon("trash"), uiQText("Delete…"));
  remove->setObjectName("deleteAccount");
  connect(remove, &QAction::triggered, this, [this] {
    if (actions_.remove) actions_.remove();
  });
}

}  // namespace cvl
