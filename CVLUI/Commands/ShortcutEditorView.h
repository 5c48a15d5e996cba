#pragma once

#include <QDialog>
#include <QFrame>
#include <optional>
#include <string>

#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/ShortcutBindings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace cvl {

class AppModel;

// The box that records a pressed shortcut while it has focus.
class ShortcutRecorderBox : public QFrame {
  Q_OBJECT

 public:
  explicit ShortcutRecorderBox(QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 signals:
  // Handled presses only; the rest go on as usual.
  void recorded(const KeyShortcut& shortcut);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void updateBackground();
  QLabel* label_;
};

// The sheet that records or types the shortcut of one action and saves, removes or restores
// it through the navigation state. Holds the recording flag while open.
class ShortcutEditorView : public QDialog {
  Q_OBJECT

 public:
  ShortcutEditorView(AppModel& model, AppAction action, QWidget* parent = nullptr);
  ~ShortcutEditorView() override;

  AppAction action() const { return action_; }
  const std::string& key() const { return key_; }
  const KeyShortcut::Modifiers& modifiers() const { return modifiers_; }
  std::optional<KeyShortcut> draft() const;
  std::optional<ShortcutProblem> problem() const;

  void setKey(std::string key);
  void setModifier(KeyShortcut::Modifier modifier, bool on);
  // The key field's edit rule: a named key's symbol, else the last character typed.
  void editKeyText(const QString& text);
  void record(const KeyShortcut& shortcut);
  void save();
  void removeShortcut();
  void restoreDefault();
  static QString modifierLabel(KeyShortcut::Modifier modifier);

  ShortcutRecorderBox* recorder() const { return recorder_; }
  QLineEdit* keyField() const { return keyField_; }
  QToolButton* specialKeys() const { return specialKeys_; }
  QCheckBox* modifierToggle(KeyShortcut::Modifier modifier) const;
  QLabel* problemLabel() const { return problem_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* removeButton() const { return remove_; }
  QPushButton* restoreButton() const { return restore_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void render();

  AppModel& model_;
  AppAction action_;
  std::string key_;
  KeyShortcut::Modifiers modifiers_;
  ShortcutRecorderBox* recorder_;
  QLineEdit* keyField_;
  QToolButton* specialKeys_;
  QCheckBox* toggles_[4];
  QLabel* problem_;
  QPushButton* save_;
  QPushButton* remove_;
  QPushButton* restore_;
  bool appeared_ = false;
};

}  // namespace cvl
