#include "CVLUI/Snippets/RunChrome.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

RunChrome::RunChrome(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel), content_(new QVBoxLayout), leading_(new QHBoxLayout), trailing_(new QHBoxLayout) {
  setObjectName("runChrome");
  setMinimumSize(minimumSheetSize);
  auto* layout = new QVBoxLayout(this);
  title_->setObjectName("title");
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  auto font = title_->font();
  font.setBold(true);
  title_->setFont(font);
  setTitle(title);
  layout->addWidget(title_);

  auto* form = new QWidget;
  content_->setContentsMargins(0, 0, 0, 0);
  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->addLayout(content_);
  formLayout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(form);
  layout->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addLayout(leading_);
  buttons->addStretch();
  buttons->addLayout(trailing_);
  layout->addLayout(buttons);
}

QString RunChrome::title() const { return title_->text(); }

void RunChrome::setTitle(const QString& title) {
  title_->setText(title);
  setWindowTitle(title);
}

QPushButton* RunChrome::addAction(const QString& text, Placement placement, const QString& objectName) {
  auto* button = new QPushButton(text);
  button->setObjectName(objectName);
  button->setAutoDefault(false);
  switch (placement) {
    case Placement::cancellation:
      leading_->addWidget(button);
      break;
    case Placement::primary:
      trailing_->addWidget(button);
      break;
    case Placement::confirmation:
      button->setDefault(true);
      trailing_->addWidget(button);
      break;
  }
  return button;
}

QGroupBox* SnippetVariablesSection::make(const std::vector<std::string>& variables, Values& values,
                                         std::function<void()> changed) {
  if (variables.empty()) return nullptr;
  QVBoxLayout* rows = nullptr;
  auto* section = formSection(uiQText("Variables"), &rows);
  section->setObjectName("variables");
  for (const auto& name : variables) {
    auto* row = new QHBoxLayout;
    const auto label = QString::fromStdString(name);
    auto* title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    title->setMinimumWidth(120);
    row->addWidget(title);
    auto* field = new QLineEdit;
    field->setObjectName("variable:" + label);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    if (auto found = values.find(name); found != values.end()) field->setText(QString::fromStdString(found->second));
    QObject::connect(field, &QLineEdit::textEdited, field, [&values, name, changed](const QString& text) {
      values[name] = text.toStdString();
      if (changed) changed();
    });
    row->addWidget(field, 1);
    rows->addLayout(row);
  }
  return section;
}

std::optional<std::string> SnippetVariablesSection::render(const SnippetTemplate& snippetTemplate,
                                                           const Values& values) {
  try {
    return snippetTemplate.render(values);
  } catch (const SnippetTemplate::RenderError&) {
    return std::nullopt;
  }
}

SnippetRunSheet::SnippetRunSheet(AppModel& model, Snippet snippet, const QString& title, QWidget* parent)
    : QDialog(parent),
      model_(model),
      snippet_(std::move(snippet)),
      template_(SnippetTemplate::parse(snippet_.script)),
      chrome_(new RunChrome(title)) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setMinimumSize(RunChrome::minimumSheetSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chrome_);
}

std::optional<std::string> SnippetRunSheet::renderedText() const {
  return SnippetVariablesSection::render(template_, values_);
}

void SnippetRunSheet::addVariables(std::function<void()> changed) {
  if (auto* variables = SnippetVariablesSection::make(template_.variableNames(), values_, std::move(changed))) {
    chrome_->content()->addWidget(variables);
  }
}

QGroupBox* formSection(const QString& header, QVBoxLayout** rows) {
  auto* section = new QGroupBox(header);
  *rows = new QVBoxLayout(section);
  return section;
}

QLabel* sectionFooter(const QString& text) {
  auto* footer = new QLabel(text);
  footer->setObjectName("footer");
  footer->setWordWrap(true);
  footer->setTextFormat(Qt::PlainText);
  footer->setForegroundRole(QPalette::PlaceholderText);
  auto font = footer->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  footer->setFont(font);
  return footer;
}

QWidget* warningRow(const QString& text, const QString& objectName) {
  auto* row = new StatusLabel("exclamationmark.triangle", StatusLabel::orange());
  row->setObjectName(objectName);
  row->setText(text);
  return row;
}

}  // namespace cvl
