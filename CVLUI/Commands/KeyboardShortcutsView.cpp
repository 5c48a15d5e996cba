/*
 * Builds the settings entry that leads to the keyboard shortcuts and the list where they are
 * changed. The list makes its rows once, one for each action, and keeps their widgets in rows_;
 * render then fills them from the model's bindings, at the start and again at each
 * shortcutsChanged. Clicking a row opens the editor for its action, and the reset button asks for
 * confirmation before it touches the model. Neither dialog updates the rows itself: they follow
 * the model's signal.
 */
#include "CVLUI/Commands/KeyboardShortcutsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/Commands/ShortcutEditorView.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

KeyboardShortcutsSection::KeyboardShortcutsSection(QWidget* parent) : QGroupBox(parent) {
  auto* layout = new QVBoxLayout(this);
  link_ = new QPushButton(uiQText("Keyboard Shortcuts") + QStringLiteral("  \u203A"), this);
  link_->setFlat(true);
  link_->setStyleSheet("text-align: left;");
  layout->addWidget(link_);
  // The hint names the palette's default keys, which are dereferenced unchecked, so commandPalette
  // must keep a default shortcut.
  auto* footer = new QLabel(uiQText("Shortcuts work with a hardware keyboard. %1 opens the command palette.", {nativeText(*defaultShortcut(AppAction::commandPalette)).toStdString()}), this);
  footer->setWordWrap(true);
  footer->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(footer);
  // The section opens nothing itself; whoever shows it must handle the opened signal.
  connect(link_, &QPushButton::clicked, this, &KeyboardShortcutsSection::opened);
}

KeyboardShortcutsView::KeyboardShortcutsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(uiQText("Keyboard Shortcuts"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  for (const AppAction action : allAppActions) {
    auto* button = new QPushButton(this);
    // The row is named by its command; the shortcut it shows is its description.
    button->setAccessibleName(QString::fromStdString(title(action)));
    button->setFlat(true);
    // A push button takes its size from its own text and icon, not from a layout placed inside it.
    // This one has no text, so the minimum height makes room for the labels.
    button->setMinimumHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    auto* rowLayout = new QHBoxLayout(button);
    rowLayout->setContentsMargins(8, 2, 8, 2);
    auto* name = new QLabel(QString::fromStdString(title(action)), button);
    // The labels lie on top of the button. Letting the mouse pass through them makes the whole row
    // act as one button; the marker and the shortcut need the same.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(name);
    rowLayout->addStretch(1);
    auto* marker = new QLabel(QStringLiteral("\u25CF"), button);
    marker->setAccessibleName(uiQText("Changed"));
    marker->setStyleSheet("color: palette(highlight); font-size: 7px;");
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(marker);
    auto* shortcut = new QLabel(button);
    shortcut->setFont(mono);
    shortcut->setStyleSheet("color: palette(placeholder-text);");
    shortcut->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(shortcut);
    layout->addWidget(button);
    rows_[action] = {button, marker, shortcut};
    // The action is captured by value because the loop variable is gone by the time a row is
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, action] { edit(action); });
  }
  warning_ = new QLabel(QStringLiteral("\u26A0 ") + uiQText("Some commands share a shortcut; only one of them will work."), this);
  warning_->setStyleSheet("color: #c45500;");
  warning_->setWordWrap(true);
  layout->addWidget(warning_);
  layout->addSpacing(12);
  resetAll_ = new QPushButton(uiQText("Reset All to Defaults"), this);
  resetAll_->setStyleSheet("QPushButton:enabled { color: #d70015; }");
  layout->addWidget(resetAll_);
  layout->addStretch(1);
  connect(resetAll_, &QPushButton::clicked, this, &KeyboardShortcutsView::confirmResetAll);
  connect(&model.navigation(), &NavigationState::shortcutsChanged, this, &KeyboardShortcutsView::render);
  // Comes last, since render uses the rows, the warning and the reset button, all of which must
  // exist by then.
  render();
}

// Refreshes every row, whichever binding changed, because one change can also create or end a
// conflict and decide whether there is anything to reset.
void KeyboardShortcutsView::render() {
  const auto& bindings = model_.navigation().shortcuts();
  for (const auto& [action, row] : rows_) {
    const auto shortcut = bindings.shortcut(action);
    row.shortcut->setText(shortcut ? nativeText(*shortcut) : uiQText("None"));
    // Copied from the label just set, so a screen reader announces the same text that is shown,
    // including "None" for an action without a shortcut.
    row.button->setAccessibleDescription(row.shortcut->text());
    row.marker->setVisible(bindings.isOverridden(action));
  }
  warning_->setVisible(!bindings.conflicts().empty());
  resetAll_->setEnabled(!bindings.isEmpty());
}

void KeyboardShortcutsView::edit(AppAction action) {
  // One editor at a time: while one is held, a further request is dropped and editing_ keeps its
  // action.
  if (editor_) return;
  editing_ = action;
  editor_ = new ShortcutEditorView(model_, action, this);
  editor_->setAttribute(Qt::WA_DeleteOnClose);
  // finished comes on accepting as well as on cancelling, so editing_ is cleared either way.
  connect(editor_, &QDialog::finished, this, [this] { editing_.reset(); });
  editor_->open();
}

void KeyboardShortcutsView::confirmResetAll() {
  if (confirmation_) return;
  confirmation_ =
      destructiveConfirmation(this, uiQText("Keyboard Shortcuts"), uiQText("Reset all shortcuts to their defaults?"));
  auto* reset = confirmation_->addButton(uiQText("Reset All"), QMessageBox::DestructiveRole);
  // The dialog is opened without blocking, so the answer arrives here later. Only the button added
  // above resets the shortcuts; any other leaves them as they are.
  connect(confirmation_, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* button) {
    if (button == reset) model_.navigation().resetAllShortcuts();
  });
  confirmation_->open();
}

}  // namespace cvl
