/*
 * Ties the stored session-log preferences to form controls, once for the settings window and once
 * for a single host. A user's action is written straight to the preferences; their change signals
 * then call `render()`, which reads the values back into the widgets with the widgets' signals
 * blocked, so showing a value does not store it again. Combo rows carry no data of their own: a
 * row's index is its position in the matching choice list, so rows must be added in list order.
 * Changed retention limits also reach the controller, which applies them to the logs.
 */
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLUI/Widgets/SessionLogSymbols.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Shows the stored value; a value outside the list gets a row of its own until the user picks.
void showChoice(QComboBox& box, const std::vector<std::optional<std::int64_t>>& choices,
                std::optional<std::int64_t> value, std::string (*text)(std::optional<std::int64_t>)) {
  // Clearing and refilling moves the current index through values nobody picked; the blocker keeps
  // the box from announcing them.
  const QSignalBlocker blocker(&box);
  box.clear();
  int current = -1;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    box.addItem(QString::fromStdString(text(choices[i])));
    // Two empty optionals compare equal, so an unset limit selects the `std::nullopt` entry like
    // any other choice.
    if (choices[i] == value) current = static_cast<int>(i);
  }
  // With a stored retention of 45 days none of the five choices matches, so a sixth row "45 days"
  // is added at index 5 and selected.
  if (current < 0) {
    box.addItem(QString::fromStdString(text(value)));
    current = box.count() - 1;
  }
  box.setCurrentIndex(current);
}

}  // namespace

// In days, with `std::nullopt` for no limit. The order is the order of the rows, and the
// `activated` handler indexes this list by row.
const std::vector<std::optional<std::int64_t>>& SessionLogSettingsSection::retentionChoices() {
  static const std::vector<std::optional<std::int64_t>> choices{7, 30, 90, 365, std::nullopt};
  return choices;
}

// In mebibytes, with the same row-to-index rule as the retention list.
const std::vector<std::optional<std::int64_t>>& SessionLogSettingsSection::sizeChoices() {
  static const std::vector<std::optional<std::int64_t>> choices{100, 500, 1024, 5120, std::nullopt};
  return choices;
}

// Takes any number of days, not just the listed ones, because `showChoice()` also passes it a
// stored value outside the list.
std::string SessionLogSettingsSection::retentionText(std::optional<std::int64_t> days) {
  if (!days) return uiText("Until deleted");
  if (*days == 365) return uiText("1 year");
  return uiText("%1 days", {std::to_string(*days)});
}

// 5120 divides evenly by 1024 and reads "5 GiB"; 500 leaves a remainder and stays "500 MiB".
std::string SessionLogSettingsSection::sizeText(std::optional<std::int64_t> megabytes) {
  if (!megabytes) return uiText("No limit");
  // The limit counts in mebibytes, so binary units show it exactly.
  if (*megabytes % 1024 == 0) return uiText("%1 GiB", {std::to_string(*megabytes / 1024)});
  return uiText("%1 MiB", {std::to_string(*megabytes)});
}

SessionLogSettingsSection::SessionLogSettingsSection(SessionLogController& controller, QWidget* parent)
    : QGroupBox(uiQText("Session Logs"), parent), controller_(controller) {
  auto& preferences = controller_.preferences();
  // Taken before any signal is connected, so merely opening the section counts as no change and
  // starts no retention pass.
  shownRetention_ = preferences.retention();
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  recordByDefault_ = new QCheckBox(uiQText("Record new sessions"));
  timestamps_ = new QCheckBox(uiQText("Timestamps on each line"));
  includeRaw_ = new QCheckBox(uiQText("Also keep raw output"));
  form->addRow(recordByDefault_);
  form->addRow(timestamps_);
  form->addRow(includeRaw_);
  keepLogs_ = new QComboBox;
  maximumSize_ = new QComboBox;
  form->addRow(uiQText("Keep logs"), keepLogs_);
  form->addRow(uiQText("Maximum total size"), maximumSize_);
  browse_ = new QPushButton(sessionLogIcon("doc.text.magnifyingglass"), uiQText("Browse Session Logs…"));
  form->addRow(browse_);
  layout->addLayout(form);
  layout->addWidget(makeFootnote(uiQText(
      "Off by default. Only what the server sends is recorded, never what you type, so typed passwords are "
      "not logged. Logs stay on this device: they are not synced. A red REC badge shows on a session while "
      "it is recorded; hosts can override this default in their settings.")));
  layout->addStretch();

  // Capturing the reference `preferences` by reference binds to the controller's object, not to
  // the local name, so the lambdas outlast this constructor but need that object to stay alive.
  connect(recordByDefault_, &QCheckBox::toggled, this, [&preferences](bool on) { preferences.setRecordByDefault(on); });
  connect(timestamps_, &QCheckBox::toggled, this, [&preferences](bool on) { preferences.setTimestamps(on); });
  connect(includeRaw_, &QCheckBox::toggled, this, [&preferences](bool on) { preferences.setIncludeRaw(on); });
  connect(keepLogs_, &QComboBox::activated, this, [&preferences](int index) {
    // The extra row for an unlisted value lies just past the list, at index 5 of 5; picking it
    // stores nothing and keeps the value as it is.
    if (index < static_cast<int>(retentionChoices().size())) preferences.setRetentionDays(retentionChoices()[index]);
  });
  connect(maximumSize_, &QComboBox::activated, this, [&preferences](int index) {
    if (index < static_cast<int>(sizeChoices().size())) preferences.setMaxTotalMB(sizeChoices()[index]);
  });
  connect(browse_, &QPushButton::clicked, this, [this] { controller_.setShowingBrowser(true); });
  for (auto signal : {&SessionLogPreferences::recordByDefaultChanged, &SessionLogPreferences::timestampsChanged,
                      &SessionLogPreferences::includeRawChanged})
    connect(&preferences, signal, this, &SessionLogSettingsSection::render);
  // The limits need a second slot besides `render()`, since changing them affects stored logs and
  // not just what the form shows.
  for (auto signal : {&SessionLogPreferences::retentionDaysChanged, &SessionLogPreferences::maxTotalMBChanged}) {
    connect(&preferences, signal, this, &SessionLogSettingsSection::render);
    connect(&preferences, signal, this, &SessionLogSettingsSection::retentionMayHaveChanged);
  }
  render();
}

// Compares the whole retention value with the last one seen, so a signal that leaves it equal
// costs no pass. The new value is remembered before `applyRetention()`, so a nested call with the
// same value returns at once.
void SessionLogSettingsSection::retentionMayHaveChanged() {
  const auto retention = controller_.preferences().retention();
  if (retention == shownRetention_) return;
  shownRetention_ = retention;
  controller_.applyRetention();
}

void SessionLogSettingsSection::render() {
  const auto& preferences = controller_.preferences();
  // `setChecked()` emits `toggled` on a change, and the `toggled` handlers write to the
  // preferences; without the blockers a refresh would store what it has just read.
  const QSignalBlocker a(recordByDefault_), b(timestamps_), c(includeRaw_);
  recordByDefault_->setChecked(preferences.recordByDefault());
  timestamps_->setChecked(preferences.timestamps());
  includeRaw_->setChecked(preferences.includeRaw());
  showChoice(*keepLogs_, retentionChoices(), preferences.retentionDays(), &retentionText);
  showChoice(*maximumSize_, sizeChoices(), preferences.maxTotalMB(), &sizeText);
}

HostSessionLogSection::HostSessionLogSection(SessionLogController& controller, UUID hostID, QWidget* parent)
    : QWidget(parent), controller_(controller), hostID_(hostID) {
  // Laid out as the other sections of the host editor it sits in.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  choice_ = new QComboBox;
  form->addRow(uiQText("Session log"), choice_);
  layout->addLayout(form);
  auto* footer = new QLabel(
      uiQText("Records this host's output to a log on this device. Typed input is never recorded."));
  footer->setWordWrap(true);
  footer->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(footer);
  auto& preferences = controller_.preferences();
  connect(choice_, &QComboBox::activated, this, [this, &preferences](int index) {
    // Rows 0 to 2 are filled in by `render()` and looked up here by position, so both must follow
    // the order of `allHostChoices()`.
    preferences.setHostChoice(SessionLogPreferences::allHostChoices()[static_cast<std::size_t>(index)], hostID_);
  });
  // The first row spells out the current default, so a change of the global switch has to redraw
  // this box even though the host's own choice stays the same.
  connect(&preferences, &SessionLogPreferences::recordByDefaultChanged, this, &HostSessionLogSection::render);
  connect(&preferences, &SessionLogPreferences::hostChoicesChanged, this, &HostSessionLogSection::render);
  render();
}

void HostSessionLogSection::render() {
  const auto& preferences = controller_.preferences();
  const QSignalBlocker blocker(choice_);
  choice_->clear();
  choice_->addItem(preferences.recordByDefault() ? uiQText("Default (on)") : uiQText("Default (off)"));
  choice_->addItem(uiQText("Always record"));
  choice_->addItem(uiQText("Never record"));
  const auto choices = SessionLogPreferences::allHostChoices();
  const auto current = std::find(choices.begin(), choices.end(), preferences.choice(hostID_));
  // The distance from the start of the list is the row to select: a choice found at position 1
  // selects "Always record".
  choice_->setCurrentIndex(static_cast<int>(current - choices.begin()));
}

}  // namespace cvl
