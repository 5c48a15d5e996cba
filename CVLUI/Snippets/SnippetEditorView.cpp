/*
 * Edits one snippet as an in-memory SnippetDraft and writes it to the database only when saved.
 * Input in the name, description and script fields goes straight into draft_, and refresh() then
 * derives the Save state, the variables hint and the control character warning from the script.
 * Tag rows are rebuilt from the model's library by renderTags(), with draft_.tagIDs deciding which
 * are ticked. save() turns the draft into a record, while a tag created here is stored at once,
 * independently of the snippet.
 */
#include "CVLUI/Snippets/SnippetEditorView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Records/Tag.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLCore/Remote/SnippetText.h"
#include "CVLUI/Snippets/RunChrome.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

QString editorTitle(const SnippetDraft& draft) {
  return draft.id ? uiQText("Edit Snippet") : uiQText("New Snippet");
}

// A plain text field that grows from one to `maximum` lines.
void fitLines(QPlainTextEdit& field, int minimum, int maximum) {
  // An empty document still counts as one line; with limits 1 and 4, a text of 7 lines gets the
  // height of 4 and scrolls.
  const auto lines = std::clamp(field.document()->lineCount(), minimum, maximum);
  // Frame and document margin count twice, for top and bottom: 3 lines of 17 pixels, a frame of 1
  // and a margin of 4 give 51 + 2 + 8 = 61.
  const auto height = field.fontMetrics().lineSpacing() * lines + 2 * field.frameWidth() +
                      static_cast<int>(field.document()->documentMargin() * 2);
  field.setFixedHeight(height);
}

}  // namespace

// The title is computed from the parameter before it is moved into draft_, since the base is
// initialised first. The fields then read draft_, so it must stay declared ahead of them in the
// class.
SnippetEditorView::SnippetEditorView(AppModel& model, SnippetDraft draft, QWidget* parent)
    : EditorChrome(editorTitle(draft), uiQText("Save"), [this] { return save(); }, parent),
      model_(model),
      draft_(std::move(draft)),
      name_(new QLineEdit(QString::fromStdString(draft_.name))),
      summary_(new QPlainTextEdit(QString::fromStdString(draft_.summary))),
      script_(new QPlainTextEdit(QString::fromStdString(draft_.script))),
      variables_(new QLabel),
      tagRows_(new QVBoxLayout),
      newTag_(new QLineEdit),
      addTag_(new QPushButton(uiQText("Add"))) {
  setObjectName("snippetEditor");
  auto* general = new QGroupBox;
  auto* generalRows = new QFormLayout(general);
  name_->setObjectName("name");
  name_->setPlaceholderText(uiQText("Optional"));
  generalRows->addRow(uiQText("Name"), name_);
  summary_->setObjectName("summary");
  summary_->setPlaceholderText(uiQText("Optional"));
  // Otherwise Tab would be typed into the description instead of moving on to the script.
  summary_->setTabChangesFocus(true);
  fitLines(*summary_, 1, 4);
  generalRows->addRow(uiQText("Description"), summary_);
  content()->addWidget(general);

  QVBoxLayout* scriptRows = nullptr;
  auto* scriptSection = formSection(uiQText("Script"), &scriptRows);
  script_->setObjectName("script");
  script_->setAccessibleName(uiQText("Script"));
  script_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  script_->setMinimumHeight(140);
  // Keeps on-screen keyboards from rewriting commands through prediction or capitals.
  script_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  scriptRows->addWidget(script_);
  auto* footer = new QVBoxLayout;
  footer->setSpacing(4);
  footer->addWidget(sectionFooter(
      uiQText("{{name}} is asked before each run and inserted as typed. {{name|q}} inserts it quoted, as one word.")));
  variables_->setObjectName("variablesLine");
  // Names taken from the script must not be interpreted as rich text.
  variables_->setTextFormat(Qt::PlainText);
  variables_->setWordWrap(true);
  auto caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  caption.setPointSizeF(caption.pointSizeF() * 0.9);
  variables_->setFont(caption);
  footer->addWidget(variables_);
  warning_ = warningRow(uiQText("The script contains control characters."), "controlWarning");
  footer->addWidget(warning_);
  scriptRows->addLayout(footer);
  content()->addWidget(scriptSection);

  QVBoxLayout* packageRows = nullptr;
  auto* packages = formSection(uiQText("Packages"), &packageRows);
  packages->setObjectName("packages");
  tagRows_->setContentsMargins(0, 0, 0, 0);
  packageRows->addLayout(tagRows_);
  auto* newTagRow = new QHBoxLayout;
  newTag_->setObjectName("newTag");
  newTag_->setPlaceholderText(uiQText("New tag"));
  newTag_->setAccessibleName(uiQText("New tag"));
  newTagRow->addWidget(newTag_, 1);
  addTag_->setObjectName("addTag");
  // Buttons in a dialog are auto-default, so Enter could otherwise press Add in place of the
  // dialog's own default button.
  addTag_->setAutoDefault(false);
  newTagRow->addWidget(addTag_);
  packageRows->addLayout(newTagRow);
  packageRows->addWidget(sectionFooter(uiQText("Snippets with the same tag form a package in the library.")));
  content()->addWidget(packages);

  // textEdited reports user input only: calling setText on this field leaves draft_.name
  // unchanged. The two plain text fields use textChanged, which also fires for changes made by
  // code.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.name = text.toStdString(); });
  connect(summary_, &QPlainTextEdit::textChanged, this, [this] {
    draft_.summary = summary_->toPlainText().toStdString();
    fitLines(*summary_, 1, 4);
  });
  connect(script_, &QPlainTextEdit::textChanged, this, [this] {
    draft_.script = script_->toPlainText().toStdString();
    refresh();
  });
  connect(newTag_, &QLineEdit::textChanged, this, &SnippetEditorView::refresh);
  connect(addTag_, &QPushButton::clicked, this, &SnippetEditorView::addTag);
  connect(&model_, &AppModel::libraryChanged, this, &SnippetEditorView::renderTags);
  // The fields were filled before the signals were connected, so the tag rows and derived state
  // need this first pass; it also disables Save for a draft that opens with an empty script.
  renderTags();
  refresh();
  resize(sizeHint());
}

// Passed to EditorChrome as the Save action. The stored record is fetched at this moment rather
// than when the editor opened, so the draft is applied to the current version; a draft without an
// id has none. An exception from the fetch, the conversion or the write becomes the shown error
// and a false result.
bool SnippetEditorView::save() {
  try {
    std::optional<Snippet> stored;
    if (draft_.id) stored = model_.database().fetchRecord<Snippet>(*draft_.id);
    model_.database().saveRecord(draft_.makeSnippet(stored), Date::clock::now());
    return true;
  } catch (...) {
    setError(QString::fromStdString(ErrorText::message(std::current_exception())));
    return false;
  }
}

// The first tag that matches ignoring case wins, so typing " deploy " ticks an existing "Deploy"
// instead of storing a second tag.
void SnippetEditorView::addTag() {
  const auto name = Text::trimmingWhitespaceAndNewlines(newTag_->text().toStdString());
  if (name.empty()) return;
  for (const auto& tag : model_.library().tags) {
    if (!Text::caseInsensitiveEquals(tag.name, name)) continue;
    // An already ticked tag is left alone, which keeps its id from appearing twice in the draft.
    if (std::find(draft_.tagIDs.begin(), draft_.tagIDs.end(), tag.id) == draft_.tagIDs.end()) {
      draft_.tagIDs.push_back(tag.id);
    }
    newTag_->clear();
    // Ticking a tag changes the draft but not the library, so no libraryChanged signal would
    // redraw the rows.
    renderTags();
    return;
  }
  // The field is cleared only after success; on failure the typed name stays for another try.
  try {
    createTag(name);
    newTag_->clear();
  } catch (...) {
    model_.reportError(ErrorText::message(std::current_exception()));
  }
  renderTags();
}

// Errors are left to addTag() to report. The id joins the draft only once the save has succeeded,
// so the new row appears ticked with the renderTags() call that addTag() makes afterwards.
void SnippetEditorView::createTag(const std::string& name) {
  Tag tag;
  tag.name = name;
  tag.updatedAt = Date::clock::now();
  const auto stored = model_.database().saveRecord(std::move(tag), Date::clock::now());
  draft_.tagIDs.push_back(stored.id);
}

// Erasing before adding makes repeated calls harmless and moves a tag that is switched on to the
// end: with [a, b], switching on a gives [b, a].
void SnippetEditorView::setTagOn(const UUID& tagID, bool on) {
  std::erase(draft_.tagIDs, tagID);
  if (on) draft_.tagIDs.push_back(tagID);
  renderTags();
}

void SnippetEditorView::refresh() {
  // A script of nothing but spaces and line breaks counts as empty and cannot be saved.
  setActionDisabled(Text::trimmingWhitespaceAndNewlines(draft_.script).empty());
  const auto names = SnippetTemplate::parse(draft_.script).variableNames();
  std::string joined;
  // The separator precedes every name but the first: host and port become "host, port".
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  variables_->setText(uiQText("Variables: %1", {joined}));
  variables_->setVisible(!names.empty());
  warning_->setVisible(SnippetText::containsControlCharacters(draft_.script));
  addTag_->setEnabled(!Text::trimmingWhitespace(newTag_->text().toStdString()).empty());
}

// Draft ids without a matching library tag get no row, but they stay in the draft.
void SnippetEditorView::renderTags() {
  // takeAt() hands over the layout item but not its widget's lifetime, so both are deleted; it
  // returns null once the layout is empty.
  while (auto* item = tagRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& tag : model_.library().tags) {
    auto* toggle = new QCheckBox(QString::fromStdString(tag.name));
    toggle->setObjectName("tag:" + QString::fromStdString(tag.id.uuidString()));
    // Set before the signal is connected, so that drawing a row does not alter the draft.
    toggle->setChecked(std::find(draft_.tagIDs.begin(), draft_.tagIDs.end(), tag.id) != draft_.tagIDs.end());
    // Changes the draft directly instead of calling setTagOn(), whose renderTags() would delete
    // this checkbox while it is still emitting the signal.
    connect(toggle, &QCheckBox::toggled, this, [this, id = tag.id](bool on) {
      std::erase(draft_.tagIDs, id);
      if (on) draft_.tagIDs.push_back(id);
    });
    tagRows_->addWidget(toggle);
  }
}

}  // namespace cvl
