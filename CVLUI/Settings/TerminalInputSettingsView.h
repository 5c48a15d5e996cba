#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include "CVLTerminal/View/TerminalPreferences.h"

class QMessageBox;

namespace cvl {

class AppModel;
class CommandHistoryStore;

// "Keyboard & Autocomplete": three of the device's terminal input preferences, each stored as
// it changes, and clearing the command history of every host.
class TerminalInputSettingsView : public QWidget {
  Q_OBJECT

 public:
  TerminalInputSettingsView(AppModel& model, CommandHistoryStore& store, QWidget* parent = nullptr);

  // Opens the confirmation; its "Clear History" empties the store.
  QMessageBox* confirmClear();

  QCheckBox* suggestions() const { return suggestions_; }
  QCheckBox* history() const { return history_; }
  QCheckBox* optionAsMeta() const { return optionAsMeta_; }
  QPushButton* clearButton() const { return clear_; }
  const TerminalPreferences& preferences() const { return preferences_; }

 private:
  void savePreferences();

  AppModel& model_;
  CommandHistoryStore& store_;
  TerminalPreferences preferences_;
  QCheckBox* suggestions_;
  QCheckBox* history_;
  QCheckBox* optionAsMeta_;
  QPushButton* clear_;
};

}  // namespace cvl
