#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QEvent;
class QLineEdit;
class QPushButton;

namespace cvl {

class AppModel;

// The "Save Layout as Template" prompt: a name field, "Save" and "Cancel".
class SaveTemplatePrompt : public QDialog {
  Q_OBJECT

 public:
  explicit SaveTemplatePrompt(const QString& name, QWidget* parent = nullptr);

  QLineEdit* nameField() const { return name_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QLineEdit* name_;
  QPushButton* save_;
  QPushButton* cancel_;
};

// What belongs to the session column as a whole: the save-as-template prompt while the
// manager asks for it, keyboard focus following the selected session, and focus by click.
class WorkspaceSupport : public QObject {
  Q_OBJECT

 public:
  WorkspaceSupport(AppModel& model, QWidget& content);

  const QString& templateName() const { return templateName_; }
  SaveTemplatePrompt* prompt() const { return prompt_; }
  // Saves under the typed name; the field empties only when a template was stored.
  void saveTemplate();

 private:
  void refreshPrompt();
  void selectionChanged();

  AppModel& model_;
  QWidget& content_;
  QString templateName_;
  QPointer<SaveTemplatePrompt> prompt_;
};

// Focus by click: one application-wide filter of mouse presses that selects the session whose
// terminal was clicked and lets the click through.
struct PaneFocus {
  // Installs the filter once per process; later calls do nothing.
  static void install(AppModel& model);
  static bool isInstalled();
  // The hit test: the first session after the selected one whose shown terminal in the
  // window holds the global point (right and bottom edges outside) becomes selected.
  static void focusClickedSession(const QWidget* window, QPointF globalPosition, AppModel* model);
};

}  // namespace cvl
