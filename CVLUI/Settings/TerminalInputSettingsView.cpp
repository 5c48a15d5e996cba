/*
 * Shows three terminal input preferences as check boxes, and a button that clears the command
 * history. The page works on its own copy of the preferences, taken when it is built: a toggled
 * box changes one field of that copy, and savePreferences then hands the copy over as a whole.
 * Clearing is separate from this and goes through a confirmation first.
 */
#include "CVLUI/Settings/TerminalInputSettingsView.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

TerminalInputSettingsView::TerminalInputSettingsView(AppModel& model, CommandHistoryStore& store, QWidget* parent)
    : QWidget(parent), model_(model), store_(store), preferences_(TerminalPreferences::current()) {
  setObjectName("terminalInputSettings");
  setWindowTitle(uiQText("Keyboard & Autocomplete"));
  auto* layout = new QVBoxLayout(this);
  auto* autocomplete = new SettingsGroup(uiQText("Autocomplete"));
  suggestions_ = new QCheckBox(uiQText("Suggest commands while typing"));
  history_ = new QCheckBox(uiQText("Remember command history"));
  clear_ = new QPushButton(uiQText("Clear Command History…"));
  autocomplete->rows()->addWidget(suggestions_);
  autocomplete->rows()->addWidget(history_);
  autocomplete->rows()->addWidget(clear_, 0, Qt::AlignLeft);
  autocomplete->addFooter(uiQText("Suggestions come from commands you typed in this app on the same host, your "
                                  "snippets and common commands. The history stays on this device: it is never "
                                  "synced or exported, and nothing typed at a password prompt is kept.") +
                          " " + uiQText("Press Tab or → to accept a suggestion, Esc to hide it."));
  layout->addWidget(autocomplete);
  auto* keyboard = new SettingsGroup(uiQText("Keyboard"));
  optionAsMeta_ = new QCheckBox(uiQText("Use Alt as Meta"));
  keyboard->rows()->addWidget(optionAsMeta_);
  keyboard->addFooter(uiQText(
      "Alt as Meta sends Alt+key to programs such as Emacs; turn it off to send the key without Alt."));
  layout->addWidget(keyboard);
  layout->addStretch();

  // The boxes get their stored state before the connections below are made. The toggled signal
  // fires for setChecked too, so in the other order building the page would already save.
  suggestions_->setChecked(preferences_.suggestionsEnabled);
  history_->setChecked(preferences_.historyEnabled);
  optionAsMeta_->setChecked(preferences_.optionAsMeta);
  connect(suggestions_, &QCheckBox::toggled, this, [this](bool on) {
    preferences_.suggestionsEnabled = on;
    savePreferences();
  });
  connect(history_, &QCheckBox::toggled, this, [this](bool on) {
    preferences_.historyEnabled = on;
    savePreferences();
  });
  connect(optionAsMeta_, &QCheckBox::toggled, this, [this](bool on) {
    preferences_.optionAsMeta = on;
    savePreferences();
  });
  connect(clear_, &QPushButton::clicked, this, &TerminalInputSettingsView::confirmClear);
}

void TerminalInputSettingsView::savePreferences() {
  // The closure carries its own copy of the values and does not refer back to this page.
  TerminalPreferences::update([value = preferences_](TerminalPreferences& current) { current = value; });
}

// Opens the question and returns at once with the box still open; the decision arrives later in
// the finished handler.
QMessageBox* TerminalInputSettingsView::confirmClear() {
  const auto title = uiQText("Clear the command history of every host?");
  auto* box = destructiveConfirmation(this, title, title);
  box->setObjectName("clearHistoryConfirmation");
  auto* clear = box->addButton(uiQText("Clear History"), QMessageBox::DestructiveRole);
  // With the page as context, the handler is dropped if the page goes away first, so it never uses
  // a dead model or store reference through it.
  connect(box, &QMessageBox::finished, this, [this, box, clear] {
    // Compares the clicked button itself, so cancelling or pressing Esc leaves the history alone.
    if (box->clickedButton() == clear) model_.clearCommandHistory(store_);
  });
  box->open();
  return box;
}

}  // namespace cvl
