#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/SnippetTemplate.h"

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

// The frame of the run sheets: a bold title, the sheet's sections in a scrolling form and a
// button row, cancelling buttons on the left and confirming ones on the right.
class RunChrome : public QWidget {
  Q_OBJECT

 public:
  enum class Placement { cancellation, primary, confirmation };

  explicit RunChrome(const QString& title, QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  // The sections go into this layout, top to bottom.
  QVBoxLayout* content() const { return content_; }
  QPushButton* addAction(const QString& text, Placement placement, const QString& objectName);

  static constexpr QSize minimumSheetSize{480, 440};
  static constexpr QSize idealSheetSize{560, 600};

 private:
  QLabel* title_;
  QVBoxLayout* content_;
  QHBoxLayout* leading_;
  QHBoxLayout* trailing_;
};

// One field per variable of a snippet; each edit stores the field's whole text in the
// caller's values. A field never edited leaves its name without an entry. No variables: no
// section at all.
class SnippetVariablesSection {
 public:
  using Values = std::map<std::string, std::string>;

  // The section, or none without variables; `changed` runs after each edit.
  static QGroupBox* make(const std::vector<std::string>& variables, Values& values, std::function<void()> changed);
  // The template with the values, or none while a variable has no entry.
  static std::optional<std::string> render(const SnippetTemplate& snippetTemplate, const Values& values);
};

class AppModel;

// What the sheets that run a snippet share: the snippet, its parsed script, the values typed
// for its variables and the frame.
class SnippetRunSheet : public QDialog {
  Q_OBJECT

 public:
  SnippetRunSheet(AppModel& model, Snippet snippet, const QString& title, QWidget* parent);

  RunChrome* chrome() const { return chrome_; }
  // The script with the values, or none while a variable has no value.
  std::optional<std::string> renderedText() const;
  QSize sizeHint() const override { return RunChrome::idealSheetSize; }

 protected:
  // Adds the variables section, when the script has variables.
  void addVariables(std::function<void()> changed);

  AppModel& model_;
  const Snippet snippet_;
  const SnippetTemplate template_;
  SnippetVariablesSection::Values values_;
  RunChrome* chrome_;
};

// The grouped section of the run sheets and the snippet views, with an optional header.
QGroupBox* formSection(const QString& header, QVBoxLayout** rows);
// A small secondary text under a section's rows.
QLabel* sectionFooter(const QString& text);
// The orange warning row with the triangle symbol.
QWidget* warningRow(const QString& text, const QString& objectName);

}  // namespace cvl
