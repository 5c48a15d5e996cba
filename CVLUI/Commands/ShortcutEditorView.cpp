/*
 * Shows a dialog that edits the shortcut of one action. The draft lives in `key_` and
 * `modifiers_`: the recorder box, the key field, the special key menu and the checkboxes each
 * write to it and then call render(), which brings all controls in line and decides whether Save
 * is enabled. The stored shortcuts change only through save(), removeShortcut() and
 * restoreDefault(). The navigation's recording flag is set when the dialog first appears and
 * cleared when it is done or destroyed.
 */
#include "CVLUI/Commands/ShortcutEditorView.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Commands/KeyFilter.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"

using namespace cvl::Text;

namespace cvl {

namespace {

// The order of the checkboxes. modifierToggle() indexes them by the enum's value, so this order
// has to agree with the enum's.
constexpr KeyShortcut::Modifier modifierOrder[] = {KeyShortcut::Modifier::control, KeyShortcut::Modifier::option,
                                                   KeyShortcut::Modifier::shift, KeyShortcut::Modifier::command};

QLabel* footnote(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet("color: palette(placeholder-text);");
  return label;
}

}  // namespace

ShortcutRecorderBox::ShortcutRecorderBox(QWidget* parent) : QFrame(parent) {
  // The style sheet in updateBackground() selects by this name, which keeps the fill off the label
  // inside.
  setObjectName("ShortcutRecorderBox");
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(uiQText("Shortcut"));
  setMinimumHeight(44);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  label_ = new QLabel(this);
  label_->setAlignment(Qt::AlignCenter);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  // Scaled from the application's font: 10 points become 16.
  font.setPointSizeF(QFont().pointSizeF() * 1.6);
  label_->setFont(font);
  layout->addWidget(label_);
  updateBackground();
}

void ShortcutRecorderBox::keyPressEvent(QKeyEvent* event) {
  // The application's key filter knows the layout; without one the press is read as Qt sees it.
  std::optional<KeyShortcut> shortcut;
  if (auto* filter = KeyFilter::installed()) {
    shortcut = filter->shortcut(*event);
  } else {
    shortcut = keyShortcutFromEvent(pressedKey(*event, nullptr), event->modifiers());
  }
  // A press that makes no shortcut goes to the base class, which ignores it, so the dialog can
  // still handle it.
  if (!shortcut) {
    QFrame::keyPressEvent(event);
    return;
  }
  // An accepted press does not travel on to the dialog, which would take a recorded Escape as a
  // cancel.
  event->accept();
  emit recorded(*shortcut);
}

void ShortcutRecorderBox::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  updateBackground();
}

void ShortcutRecorderBox::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  updateBackground();
}

void ShortcutRecorderBox::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QFrame::mousePressEvent(event);
}

void ShortcutRecorderBox::updateBackground() {
  const QColor fill = palette().color(QPalette::Mid);
  setStyleSheet(QString("#ShortcutRecorderBox { background: rgba(%1,%2,%3,%4); border-radius: 8px; }")
                    .arg(fill.red())
                    .arg(fill.green())
                    .arg(fill.blue())
                    .arg(hasFocus() ? 0.45 : 0.18));
}

ShortcutEditorView::ShortcutEditorView(AppModel& model, AppAction action, QWidget* parent)
    : QDialog(parent), model_(model), action_(action) {
  setWindowTitle(QString::fromStdString(title(action)));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(420, 480);
  resize(460, 540);
  auto* layout = new QVBoxLayout(this);

  recorder_ = new ShortcutRecorderBox(this);
  layout->addWidget(recorder_);
  layout->addWidget(footnote(uiQText("Click the box and press the keys, or set them below."), this));

  auto* keys = new QGroupBox(uiQText("Key and Modifiers"), this);
  auto* keysLayout = new QVBoxLayout(keys);
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(new QLabel(uiQText("Key"), keys));
  keyField_ = new QLineEdit(keys);
  keyField_->setAccessibleName(uiQText("Key"));
  keyRow->addWidget(keyField_, 1);
  specialKeys_ = new QToolButton(keys);
  specialKeys_->setText(uiQText("Special Key"));
  specialKeys_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(specialKeys_);
  for (const auto& named : KeyShortcut::namedKeys()) {
    // Copied, so that the menu action does not depend on the loop's entry.
    const std::string name = named.name;
    menu->addAction(QString::fromUtf8(named.symbol), this, [this, name] { setKey(name); });
  }
  specialKeys_->setMenu(menu);
  keyRow->addWidget(specialKeys_);
  keysLayout->addLayout(keyRow);
  for (int i = 0; i < 4; ++i) {
    const auto modifier = modifierOrder[i];
    toggles_[i] = new QCheckBox(modifierLabel(modifier), keys);
    connect(toggles_[i], &QCheckBox::toggled, this, [this, modifier](bool on) { setModifier(modifier, on); });
    keysLayout->addWidget(toggles_[i]);
  }
  layout->addWidget(keys);

  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  // The message is shown as written, even if it contains characters that look like markup.
  problem_->setTextFormat(Qt::PlainText);
  layout->addWidget(problem_);

  remove_ = new QPushButton(uiQText("Remove Shortcut"), this);
  remove_->setStyleSheet("QPushButton:enabled { color: #d70015; }");
  const auto fallback = defaultShortcut(action);
  restore_ = new QPushButton(
      uiQText("Restore Default (%1)", {fallback ? nativeText(*fallback).toStdString() : uiText("None")}), this);
  layout->addWidget(remove_);
  layout->addWidget(restore_);
  layout->addStretch(1);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(uiQText("Cancel"), QDialogButtonBox::RejectRole);
  save_ = buttons->addButton(uiQText("Save"), QDialogButtonBox::AcceptRole);
  save_->setDefault(false);
  save_->setAutoDefault(false);
  layout->addWidget(buttons);

  connect(recorder_, &ShortcutRecorderBox::recorded, this, &ShortcutEditorView::record);
  // textEdited is sent for the user's typing and not for setText(), so render() can fill the field
  // without coming back here.
  connect(keyField_, &QLineEdit::textEdited, this, &ShortcutEditorView::editKeyText);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &ShortcutEditorView::save);
  connect(remove_, &QPushButton::clicked, this, &ShortcutEditorView::removeShortcut);
  connect(restore_, &QPushButton::clicked, this, &ShortcutEditorView::restoreDefault);
  // When shortcuts change while the dialog is open, the conflict check and the buttons are worked
  // out again; the draft stays.
  connect(&model.navigation(), &NavigationState::shortcutsChanged, this, &ShortcutEditorView::render);

  // The draft starts from the action's current shortcut. If there is none, the key stays empty and
  // Save is disabled until one is chosen.
  if (const auto stored = model.navigation().shortcuts().shortcut(action)) {
    key_ = stored->key;
    modifiers_ = stored->modifiers;
  }
  render();
}

// Covers a dialog deleted without passing through done(). The model has to outlive the dialog for
// this call.
ShortcutEditorView::~ShortcutEditorView() { model_.navigation().setRecordingShortcut(false); }

QString ShortcutEditorView::modifierLabel(KeyShortcut::Modifier modifier) {
  switch (modifier) {
    case KeyShortcut::Modifier::control:
      return uiQText("Control (Ctrl)");
    case KeyShortcut::Modifier::option:
      return uiQText("Option (Alt)");
    case KeyShortcut::Modifier::shift:
      return uiQText("Shift");
    case KeyShortcut::Modifier::command:
      return uiQText("Command (Ctrl+Shift)");
  }
  return {};
}

QCheckBox* ShortcutEditorView::modifierToggle(KeyShortcut::Modifier modifier) const {
  return toggles_[static_cast<int>(modifier)];
}

std::optional<KeyShortcut> ShortcutEditorView::draft() const {
  // Modifiers alone make no shortcut, so a draft without a key counts as none.
  if (key_.empty()) return std::nullopt;
  return KeyShortcut(key_, modifiers_);
}

std::optional<ShortcutProblem> ShortcutEditorView::problem() const {
  const auto shortcut = draft();
  // An incomplete draft shows no problem, though render() still disables Save for it.
  if (!shortcut) return std::nullopt;
  return model_.navigation().shortcuts().problem(*shortcut, action_);
}

void ShortcutEditorView::setKey(std::string key) {
  key_ = std::move(key);
  render();
}

void ShortcutEditorView::setModifier(KeyShortcut::Modifier modifier, bool on) {
  if (on) {
    modifiers_.insert(modifier);
  } else {
    modifiers_.erase(modifier);
  }
  render();
}

void ShortcutEditorView::editKeyText(const QString& text) {
  const std::string typed = text.toStdString();
  // Symbols of named keys are looked up first, since they stand for a name and not for a character
  // to type.
  for (const auto& named : KeyShortcut::namedKeys()) {
    if (typed == named.symbol) {
      setKey(named.name);
      return;
    }
  }
  // The last character wins, so the field holds one key: with "A" shown, typing b gives "Ab", the
  // key becomes "b" and render() shows "B". An emptied field clears the key.
  const auto parts = characters(typed);
  setKey(parts.empty() ? std::string() : lowercased(parts.back()));
}

void ShortcutEditorView::record(const KeyShortcut& shortcut) {
  key_ = shortcut.key;
  modifiers_ = shortcut.modifiers;
  render();
}

void ShortcutEditorView::save() {
  const auto shortcut = draft();
  if (!shortcut) return;
  // Any result that tests true keeps the dialog open with the draft as it was.
  if (model_.navigation().setShortcut(shortcut, action_, true)) return;
  accept();
}

void ShortcutEditorView::removeShortcut() {
  // Stores that the action has no shortcut, while restoreDefault() drops the user's setting. Both
  // take effect at once and close the dialog without using the draft.
  model_.navigation().setShortcut(std::nullopt, action_, false);
  accept();
}

void ShortcutEditorView::restoreDefault() {
  model_.navigation().resetShortcut(action_);
  accept();
}

void ShortcutEditorView::render() {
  const auto shortcut = draft();
  // The prompt also appears when the draft has no native text.
  recorder_->label()->setText(shortcut && !nativeText(*shortcut).isEmpty() ? nativeText(*shortcut)
                                                                         : uiQText("Press a shortcut"));
  QString shown;
  for (const auto& named : KeyShortcut::namedKeys()) {
    if (key_ == named.name) shown = QString::fromUtf8(named.symbol);
  }
  if (shown.isEmpty()) shown = QString::fromStdString(uppercased(key_));
  // setText() moves the cursor to the end and clears the undo history, so it is called only when
  // the text differs.
  if (keyField_->text() != shown) keyField_->setText(shown);
  for (int i = 0; i < 4; ++i) {
    // Without the blocker, setChecked() would call setModifier() and so enter render() again
    // halfway through.
    const QSignalBlocker block(toggles_[i]);
    toggles_[i]->setChecked(modifiers_.count(modifierOrder[i]) > 0);
  }
  const auto found = problem();
  problem_->setVisible(found.has_value());
  // A conflict with another action is only a warning and leaves Save enabled; any other kind of
  // problem disables it.
  const bool blocking = found && found->kind != ShortcutProblem::Case::conflict;
  if (found) {
    const QString color = blocking ? "#d70015" : "#c45500";
    const QString icon = blocking ? "\u26D4" : "\u26A0";
    problem_->setText(icon + " " + QString::fromStdString(found->message()));
    problem_->setStyleSheet(QString("color: %1;").arg(color));
  }
  save_->setEnabled(shortcut && !blocking);
  // These two buttons follow what is stored, not the draft: Remove needs a stored shortcut, and
  // Restore needs one that overrides the default.
  const auto& bindings = model_.navigation().shortcuts();
  remove_->setEnabled(bindings.shortcut(action_).has_value());
  restore_->setEnabled(bindings.isOverridden(action_));
}

void ShortcutEditorView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Show events can come again, for instance after the window was minimised. Only the first one
  // moves the focus to the recorder and sets the flag.
  if (appeared_) return;
  appeared_ = true;
  recorder_->setFocus();
  model_.navigation().setRecordingShortcut(true);
}

void ShortcutEditorView::done(int result) {
  // accept() and reject() both end here. The flag is cleared before the base class hides the
  // dialog and sends its finished signal, so receivers already find recording off.
  model_.navigation().setRecordingShortcut(false);
  QDialog::done(result);
}

}  // namespace cvl
