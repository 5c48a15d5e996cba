/*
 * Builds the frame shared by editor dialogs and runs their confirming action. Both constructors
 * end in one asynchronous form: confirm() marks the sheet as working, calls run_ and waits for its
 * callback, which clears the mark and accepts the dialog on true. The action button is enabled
 * only when neither the editor's disabled flag nor the working flag is set.
 */
#include "CVLUI/Widgets/EditorChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

EditorChrome::EditorChrome(const QString& title, const QString& actionTitle, std::function<bool()> action,
                           QWidget* parent)
    : EditorChrome(
          title, actionTitle,
          AsyncAction([action = std::move(action)](std::function<void(bool)> finish) { finish(action()); }),
          parent) {}

EditorChrome::EditorChrome(const QString& title, const QString& actionTitle, AsyncAction action,
                           QWidget* parent)
    : QDialog(parent), run_(std::move(action)), content_(new QVBoxLayout) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setMinimumSize(460, 420);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(title);
  auto font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  layout->addLayout(content_);
  errorRow_ = new QWidget;
  auto* errorLayout = new QHBoxLayout(errorRow_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel;
  icon->setPixmap(SymbolIcon::icon("exclamationmark.triangle.fill").pixmap(16, 16));
  errorLayout->addWidget(icon);
  errorText_ = new QLabel;
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet("color: #d02020;");
  errorLayout->addWidget(errorText_, 1);
  errorRow_->hide();
  layout->addWidget(errorRow_);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(uiQText("Cancel"));
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  auto* progress = new QProgressBar;
  // An empty range makes the bar a busy indicator without a percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(64);
  progress->hide();
  progress_ = progress;
  buttons->addWidget(progress_);
  action_ = new QPushButton(actionTitle);
  action_->setDefault(true);
  connect(action_, &QPushButton::clicked, this, &EditorChrome::confirm);
  buttons->addWidget(action_);
  layout->addLayout(buttons);
  resize(sizeHint());
}

namespace {

// A field that shows a caret where typing goes.
bool takesText(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  return false;
}

}  // namespace

void EditorChrome::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The buttons are made before the form, so they come first in the focus chain: unless the
  // editor chose a field, the typing starts in the form's first text field (its caret shows
  // where the keys go; a picker above it shows no focus until the keyboard moves it), or in
  // its first field where it has no text field.
  auto* focused = focusWidget();
  // Focus on Cancel or the action button does not count as a choice by the editor.
  if (focused && focused != cancel_ && focused != action_) return;
  QWidget* first = nullptr;
  // The focus chain is a ring, so the walk ends when it is back at the dialog. With a picker
  // before a line edit, the picker is kept as a fallback, then the line edit replaces it and ends
  // the search.
  for (auto* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain()) {
    if (widget == cancel_ || widget == action_ || qobject_cast<QScrollArea*>(widget) || !isAncestorOf(widget))
      continue;
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(this) || !widget->isEnabled())
      continue;
    if (takesText(widget)) {
      first = widget;
      break;
    }
    if (!first) first = widget;
  }
  if (first) first->setFocus(Qt::TabFocusReason);
}

void EditorChrome::setActionDisabled(bool disabled) {
  disabled_ = disabled;
  // The two flags are kept apart so that the end of work does not enable a button the editor has
  // disabled meanwhile.
  action_->setEnabled(!disabled_ && !working_);
}

void EditorChrome::setWorking(bool working) {
  working_ = working;
  progress_->setVisible(working);
  action_->setEnabled(!disabled_ && !working_);
}

void EditorChrome::setError(const std::optional<QString>& error) {
  errorText_->setText(error.value_or(QString()));
  // Presence decides, not the text: an empty string still shows the row, while nullopt hides it.
  errorRow_->setVisible(error.has_value());
}

std::optional<QString> EditorChrome::error() const {
  // isHidden() asks about the row itself, so an error set before the sheet is shown is still
  // reported; isVisible() would be false until then.
  if (errorRow_->isHidden()) return std::nullopt;
  return errorText_->text();
}

void EditorChrome::confirm() {
  if (!action_->isEnabled() || working_) return;
  // Must come before run_, because a synchronous action calls back before run_ returns and its
  // reset would otherwise be overwritten.
  setWorking(true);
  run_([self = QPointer<EditorChrome>(this)](bool done) {
    // The callback may outlive the sheet.
    if (!self) return;
    self->setWorking(false);
    if (done) self->accept();
  });
}

}  // namespace cvl
