#pragma once

#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

#include "CVLUI/Commands/ShortcutEditorView.h"
#include "CVLUIModel/Commands/AppAction.h"

class QLabel;
class QPushButton;

namespace cvl {

class AppModel;

// The settings section that leads to the shortcut list.
// A section without a header, framed as the other settings sections are.
class KeyboardShortcutsSection : public QGroupBox {
  Q_OBJECT

 public:
  explicit KeyboardShortcutsSection(QWidget* parent = nullptr);
  QPushButton* link() const { return link_; }

 signals:
  // The user followed the link; the settings window shows the list.
  void opened();

 private:
  QPushButton* link_;
};

// One row per action with its effective shortcut and a changed marker, a warning while two
// actions share a shortcut, and a reset of everything to the defaults.
class KeyboardShortcutsView : public QWidget {
  Q_OBJECT

 public:
  explicit KeyboardShortcutsView(AppModel& model, QWidget* parent = nullptr);

  QPushButton* row(AppAction action) const { return rows_.at(action).button; }
  QLabel* shortcutText(AppAction action) const { return rows_.at(action).shortcut; }
  QLabel* changedMarker(AppAction action) const { return rows_.at(action).marker; }
  QLabel* conflictWarning() const { return warning_; }
  QPushButton* resetAllButton() const { return resetAll_; }
  std::optional<AppAction> editing() const { return editing_; }
  ShortcutEditorView* editor() const { return editor_; }
  QMessageBox* confirmation() const { return confirmation_; }

  // Opens the editor sheet for the action.
  void edit(AppAction action);
  // Asks first; "Reset All" resets every shortcut.
  void confirmResetAll();

 private:
  struct Row {
    QPushButton* button;
    QLabel* marker;
    QLabel* shortcut;
  };
  void render();

  AppModel& model_;
  std::map<AppAction, Row> rows_;
  QLabel* warning_;
  QPushButton* resetAll_;
  std::optional<AppAction> editing_;
  QPointer<ShortcutEditorView> editor_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace cvl
