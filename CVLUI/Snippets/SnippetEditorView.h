#pragma once

#include <QString>

#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/Snippets/SnippetDraft.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;

// Creates or edits one snippet: name, description, script with its variables hint, and its
// packages (tags), which can be ticked or created on the spot.
class SnippetEditorView : public EditorChrome {
  Q_OBJECT

 public:
  SnippetEditorView(AppModel& model, SnippetDraft draft, QWidget* parent = nullptr);

  const SnippetDraft& draft() const { return draft_; }
  // Stores the draft over the live stored snippet (or as a new one); false with the error shown.
  bool save();
  // Ticks the tag of the typed name (ignoring case), or stores a new tag and ticks it.
  void addTag();
  void setTagOn(const UUID& tagID, bool on);

  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* summaryField() const { return summary_; }
  QPlainTextEdit* scriptField() const { return script_; }
  QLineEdit* newTagField() const { return newTag_; }
  QPushButton* addTagButton() const { return addTag_; }
  QLabel* variablesLine() const { return variables_; }
  QWidget* controlWarning() const { return warning_; }

  QSize sizeHint() const override { return {560, 640}; }

 private:
  void createTag(const std::string& name);
  void refresh();
  void renderTags();

  AppModel& model_;
  SnippetDraft draft_;
  QLineEdit* name_;
  QPlainTextEdit* summary_;
  QPlainTextEdit* script_;
  QLabel* variables_;
  QWidget* warning_;
  QVBoxLayout* tagRows_;
  QLineEdit* newTag_;
  QPushButton* addTag_;
};

}  // namespace cvl
