/*
 * Shows what a cloud import would do to each listed instance and lets the user pick which new ones
 * to take. The first show starts load(), whose callback stores the plan and checks the items
 * marked create. Toggles then edit selected_, and importSelection() hands the listing, the items
 * and the selection to the controller. render() rebuilds the whole content from loaded_,
 * selected_, error_ and loading_, so a change to loaded_, error_ or one of the two progress flags
 * needs a render() after it. Both controller callbacks hold a QPointer to the dialog, so an answer
 * that arrives after its destruction is dropped.
 */
#include "CVLUI/Cloud/CloudImportPreviewView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

using Case = CloudImportPlan::Action::Case;

QLabel* monospacedCaption(const QString& text) {
  auto* label = new QLabel(text);
  // Ids and addresses come from outside, so they are shown literally and never read as markup.
  label->setTextFormat(Qt::PlainText);
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(label->font().pointSizeF() * 0.9);
  label->setFont(font);
  return label;
}

// One instance of the plan: its name and badge, its ids, its address.
QWidget* itemLabel(const CloudImportPlan::Item& item) {
  auto* widget = new QWidget;
  widget->setObjectName("importItem");
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  // An instance without a name is titled by its id, which then appears again in the detail line
  // below.
  auto* name = new QLabel(QString::fromStdString(item.name.empty() ? item.instanceID : item.name));
  name->setObjectName("itemTitle");
  name->setTextFormat(Qt::PlainText);
  top->addWidget(name);
  auto* badge = new QLabel(CloudImportPreviewView::actionText(item.action));
  badge->setObjectName("itemBadge");
  auto font = badge->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.8);
  badge->setFont(font);
  badge->setStyleSheet("background: rgba(128, 128, 128, 0.18); border-radius: 7px; padding: 1px 5px;");
  top->addWidget(badge);
  top->addStretch();
  layout->addLayout(top);
  auto* detail = monospacedCaption(CloudImportPreviewView::detailText(item));
  detail->setObjectName("itemDetail");
  detail->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(detail);
  auto* address = monospacedCaption(item.address ? QString::fromStdString(*item.address) : uiQText("No address"));
  address->setObjectName("itemAddress");
  if (item.address) {
    address->setForegroundRole(QPalette::PlaceholderText);
  } else {
    address->setStyleSheet(QString("color: %1;").arg(StatusLabel::orange().name()));
  }
  layout->addWidget(address);
  widget->setAccessibleName(name->text() + ", " + badge->text() + ", " + detail->text() + ", " + address->text());
  return widget;
}

// The layout installs itself on the box through its constructor. Callers rely on it being a
// QVBoxLayout: they cast box->layout() to that type to reach addLayout(), which QLayout lacks.
QGroupBox* section(const QString& header, const char* name) {
  auto* box = new QGroupBox(header);
  box->setObjectName(name);
  new QVBoxLayout(box);
  return box;
}

}  // namespace

CloudImportPreviewView::CloudImportPreviewView(CloudAccount account, CloudAccountsController& controller,
                                               QWidget* parent)
    : QDialog(parent),
      account_(std::move(account)),
      controller_(&controller),
      cancel_(new QPushButton(uiQText("Cancel"))),
      import_(new QPushButton(uiQText("Import"))) {
  setWindowTitle(uiQText("Choose Instances"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(560, 440);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeSheetHeading(uiQText("Choose Instances")));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  contentLayout_ = new QVBoxLayout(holder);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(holder);
  layout->addWidget(scroll, 1);
  layout->addLayout(makeSheetButtons(cancel_, nullptr, import_));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(import_, &QPushButton::clicked, this, &CloudImportPreviewView::importSelection);
  // render() needs contentLayout_ and import_ to exist already. With nothing loaded yet it puts up
  // an empty page and disables Import.
  render();
  resize(640, 600);
}

void CloudImportPreviewView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A later show, such as one after a hide, must not list again: a successful load() resets
  // selected_, and the user's choice would be lost.
  if (started_) return;
  started_ = true;
  load();
}

QString CloudImportPreviewView::actionText(const CloudImportPlan::Action& action) {
  switch (action.kind) {
    case Case::update:
      return uiQText("Will update");
    case Case::create:
      return uiQText("New");
    case Case::unchanged:
      return uiQText("Up to date");
    case Case::skippedNoAddress:
      return uiQText("No address");
    case Case::skippedStopped:
      return uiQText("Stopped");
    case Case::excluded:
      return uiQText("Excluded");
    case Case::hostDeleted:
      return uiQText("Deleted by you");
  }
  // The switch has no default, so a kind without a case above ends here with an empty badge.
  return {};
}

std::pair<std::vector<CloudImportPlan::Item>, std::vector<CloudImportPlan::Item>> CloudImportPreviewView::splitItems(
    const CloudImportPlan& plan) {
  std::pair<std::vector<CloudImportPlan::Item>, std::vector<CloudImportPlan::Item>> split;
  for (const auto& item : plan.items) {
    // A create item is choosable with or without an address, an excluded one only with an address.
    // For example create a, excluded b without address, update c and excluded d with address split
    // into {a, d} and {b, c}.
    const bool choosable =
        item.action.kind == Case::create || (item.action.kind == Case::excluded && item.address.has_value());
    (choosable ? split.first : split.second).push_back(item);
  }
  return split;
}

QString CloudImportPreviewView::detailText(const CloudImportPlan::Item& item) {
  QStringList parts;
  // Empty parts are left out before joining, so no separator is doubled: id "i-1", no region and
  // state "running" give "i-1 · running".
  for (const std::string* part : {&item.instanceID, &item.region, &item.state}) {
    if (!part->empty()) parts << QString::fromStdString(*part);
  }
  return parts.join(" · ");
}

// Serves both directions: a click arrives here through the toggled signal, and a call from code
// moves the checkbox. The comparison with isChecked() ends the round trip, because setChecked()
// emits toggled and calls back in with the same value, which then finds the box already matching.
void CloudImportPreviewView::setSelected(const std::string& instanceID, bool on) {
  if (on) {
    selected_.insert(instanceID);
  } else {
    selected_.erase(instanceID);
  }
  if (auto* box = toggle(instanceID); box && box->isChecked() != on) box->setChecked(on);
}

// Finds the box by the instanceID property that render() puts on it. The pointer holds only until
// the next render(), which deletes the boxes.
QCheckBox* CloudImportPreviewView::toggle(const std::string& instanceID) const {
  if (!content_) return nullptr;
  for (auto* box : content_->findChildren<QCheckBox*>("itemToggle")) {
    if (box->property("instanceID").toString().toStdString() == instanceID) return box;
  }
  return nullptr;
}

void CloudImportPreviewView::load() {
  // A running import keeps its plan: a reload now could replace loaded_ and selected_ under it.
  if (!controller_ || importing_) return;
  loading_ = true;
  // Only the error is cleared. The earlier plan stays in loaded_, so it remains visible below the
  // progress row and survives a failed reload.
  error_.reset();
  render();
  controller_->preview(account_, [self = QPointer<CloudImportPreviewView>(this)](
                                     TaskResult<CloudAccountsController::Preview> result) {
    if (!self) return;
    if (result.hasValue()) {
      self->loaded_ = std::move(result.value());
      // A new plan starts from its own defaults: create items are checked, excluded ones are not,
      // and choices made on an earlier plan are dropped.
      self->selected_.clear();
      for (const auto& item : self->loaded_->plan.items) {
        if (item.action.kind == Case::create) self->selected_.insert(item.instanceID);
      }
    } else {
      self->error_ = ErrorText::cloudAccountMessage(result.error());
    }
    self->loading_ = false;
    self->render();
  });
}

void CloudImportPreviewView::importSelection() {
  // Repeats the condition that enables the Import button, since this method is public. controller_
  // is a QPointer and becomes null once the controller is destroyed.
  if (!loaded_ || loading_ || importing_ || !controller_) return;
  importing_ = true;
  render();
  controller_->importSelected(account_, loaded_->listing, loaded_->plan.items, selected_,
                              [self = QPointer<CloudImportPreviewView>(this)](TaskResult<CloudImportPlan> result) {
                                if (!self) return;
                                self->importing_ = false;
                                if (result.hasValue()) {
                                  self->accept();
                                  return;
                                }
                                // A failed import leaves the sheet open with plan and selection
                                // intact, and render() enables Import again. "Try Again" beside
                                // the message calls load(), so it lists anew and does not repeat
                                // the import.
                                self->error_ = ErrorText::cloudAccountMessage(result.error());
                                self->render();
                              });
}

void CloudImportPreviewView::render() {
  // Deleting the old widget also takes it out of contentLayout_ and destroys its checkboxes. On
  // the first call content_ is null and the delete does nothing.
  delete content_;
  content_ = new QWidget;
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  // Progress, error and plan are separate blocks and can appear together, for example the progress
  // row above the earlier plan during a reload.
  if (loading_) {
    auto* row = new ProgressRow(uiQText("Listing instances…"));
    row->setObjectName("listingProgress");
    layout->addWidget(row);
  }
  if (error_) {
    auto* box = new QFrame;
    box->setObjectName("errorSection");
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QVBoxLayout(box);
    auto* label = new StatusLabel("exclamationmark.triangle.fill", StatusLabel::red());
    label->setObjectName("previewError");
    label->setText(QString::fromStdString(*error_));
    boxLayout->addWidget(label);
    auto* retry = new QPushButton(SymbolIcon::icon("arrow.clockwise"), uiQText("Try Again"));
    retry->setObjectName("tryAgain");
    retry->setAutoDefault(false);
    // Queued because load() calls render(), which deletes this very button. A direct call would
    // destroy it while it is still emitting clicked.
    connect(retry, &QPushButton::clicked, this, &CloudImportPreviewView::load, Qt::QueuedConnection);
    boxLayout->addWidget(retry, 0, Qt::AlignLeft);
    layout->addWidget(box);
  }
  if (loaded_) {
    const auto& plan = loaded_->plan;
    // A listing can succeed in part: problems with single scopes appear as a warning, and the
    // instances that were found still follow below.
    if (const auto scopes = ErrorText::cloudImportMessage(loaded_->listing.scopeErrors)) {
      auto* label = new StatusLabel("exclamationmark.triangle", StatusLabel::orange());
      label->setObjectName("scopeProblems");
      label->setText(QString::fromStdString(*scopes));
      layout->addWidget(label);
    }
    if (plan.items.empty()) {
      auto* none = new QLabel(uiQText("No instances found."));
      none->setObjectName("noInstances");
      none->setForegroundRole(QPalette::PlaceholderText);
      layout->addWidget(none);
    }
    // The "New" section also receives the excluded items that have an address, so that they can be
    // checked here.
    const auto [fresh, others] = splitItems(plan);
    if (!fresh.empty()) {
      auto* box = section(uiQText("New"), "newSection");
      for (const auto& item : fresh) {
        auto* row = new QHBoxLayout;
        auto* check = new QCheckBox;
        check->setObjectName("itemToggle");
        check->setProperty("instanceID", QString::fromStdString(item.instanceID));
        check->setChecked(selected_.contains(item.instanceID));
        // Connected after setChecked(), so that filling in the row does not call setSelected().
        // The id is captured by value because the item belongs to a local list that ends with this
        // render().
        connect(check, &QCheckBox::toggled, this,
                [this, id = item.instanceID](bool on) { setSelected(id, on); });
        row->addWidget(check, 0, Qt::AlignTop);
        row->addWidget(itemLabel(item), 1);
        static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
      }
      box->layout()->addWidget(makeFootnote(
          uiQText("Instances you leave unchecked are not imported on later refreshes either, until you check them here.")));
      layout->addWidget(box);
    }
    if (!others.empty()) {
      auto* box = section(uiQText("Already Imported or Skipped"), "otherSection");
      for (const auto& item : others) box->layout()->addWidget(itemLabel(item));
      layout->addWidget(box);
    }
    if (!plan.gone.empty()) {
      auto* box = section(uiQText("Gone"), "goneSection");
      auto* form = new QFormLayout;
      for (const auto& gone : plan.gone) {
        auto* label = new QLabel(QString::fromStdString(gone.label));
        label->setTextFormat(Qt::PlainText);
        form->addRow(label, monospacedCaption(QString::fromStdString(gone.instanceID)));
      }
      static_cast<QVBoxLayout*>(box->layout())->addLayout(form);
      // The wording follows account_, the copy of the account taken when the sheet was created.
      auto* footer = makeFootnote(account_.options.deleteGoneHosts ? uiQText("These hosts are deleted on import.")
                                                                   : uiQText("These hosts are kept and marked as gone."));
      footer->setObjectName("goneFooter");
      box->layout()->addWidget(footer);
      layout->addWidget(box);
    }
  }
  layout->addStretch();
  contentLayout_->addWidget(content_);
  // An empty selection does not disable Import: the plan's items are all passed on, not just the
  // chosen ones.
  import_->setEnabled(loaded_.has_value() && !loading_ && !importing_);
  // Emitted last, so that listeners find the new toggles and the button state in place.
  emit stateChanged();
}

}  // namespace cvl
