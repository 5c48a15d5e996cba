/*
 * Builds the whole dialog once, then draws it from the state of its AICommandRun: the controls
 * write into the run, the run's signals call render(), and render() copies the values back and
 * shows the panel for the current phase. Dictation writes into the same prompt, so spoken text
 * reaches the field through the run. A proposed command leaves through insert(), which first opens
 * a question when the run asks for confirmation. Accepting and rejecting both end in done(), which
 * stops running work and, except on a withdrawal, clears the prompt session.
 */
#include "CVLUI/Assistant/AICommandView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

constexpr const char* kRed = "#c62828";

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont monospaced(bool caption) {
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

QLabel* captionLabel(QWidget* parent, const QString& color = {}) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  if (!color.isEmpty()) label->setStyleSheet("color: " + color);
  return label;
}

// Returns the frame without a layout; the caller gives it one by passing it to a QVBoxLayout
// constructor. With an empty title, as for the request box, no header is added.
QFrame* section(QVBoxLayout* into, const QString& title) {
  if (!title.isEmpty()) {
    auto* header = new QLabel(title);
    auto font = header->font();
    font.setBold(true);
    header->setFont(font);
    into->addWidget(header);
  }
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::StyledPanel);
  into->addWidget(frame);
  return frame;
}

}  // namespace

// Takes sole ownership of the run and shares the session. Members are destroyed in reverse order
// of declaration, so dictation goes before the run its transcript callback writes to, and the run
// before this dialog's hold on the session is released.
AICommandView::AICommandView(AppModelAI& model, std::shared_ptr<TerminalSession> session,
                             std::unique_ptr<AICommandRun> run, QWidget* parent,
                             SpeechDictation::Platform dictationPlatform)
    : QDialog(parent),
      model_(model),
      session_(std::move(session)),
      run_(std::move(run)),
      dictation_(std::make_unique<SpeechDictation>(std::move(dictationPlatform))) {
  setWindowTitle(uiQText("Ask AI for a Command"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(520, 420);
  resize(600, 560);
  auto* outer = new QVBoxLayout(this);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);

  // The sheet's toolbar: Close at the cancellation place, Insert or Generate at the confirmation place.
  auto* bar = new QHBoxLayout;
  auto* closeButton = new QPushButton(uiQText("Close"));
  connect(closeButton, &QPushButton::clicked, this, &AICommandView::close);
  auto* title = new QLabel(uiQText("Ask AI for a Command"));
  auto titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  action_ = new QPushButton;
  action_->setDefault(true);
  // The choice is made at the click from the same test render() uses for the label, so the button
  // does what its text says.
  connect(action_, &QPushButton::clicked, this, [this] {
    if (run_->suggestion()) {
      insert(false);
    } else {
      generate();
    }
  });
  bar->addWidget(closeButton);
  bar->addStretch();
  bar->addWidget(title);
  bar->addStretch();
  bar->addWidget(action_);
  outer->addLayout(bar);
  // A long answer scrolls instead of squeezing the rows.
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  // Request.
  header_ = captionLabel(this, "palette(mid)");
  layout->addWidget(header_);
  auto* request = new QVBoxLayout(section(layout, {}));
  auto* requestRow = new QHBoxLayout;
  prompt_ = new QPlainTextEdit;
  prompt_->setPlaceholderText(uiQText("Describe what you want, e.g. show the 10 largest files in /var"));
  prompt_->setTabChangesFocus(true);
  // The field is between two and six text lines high, with 12 pixels added: at a line spacing of
  // 16 pixels that is 44 to 108 pixels.
  const int line = prompt_->fontMetrics().lineSpacing();
  prompt_->setMinimumHeight(line * 2 + 12);
  prompt_->setMaximumHeight(line * 6 + 12);
  // Routes the field's key presses through eventFilter(), where Enter generates instead of adding
  // a line.
  prompt_->installEventFilter(this);
  connect(prompt_, &QPlainTextEdit::textChanged, this,
          [this] { run_->setPrompt(prompt_->toPlainText().toStdString()); });
  dictate_ = new QToolButton;
  dictate_->setAutoRaise(true);
  dictate_->setToolTip(uiQText("Dictate"));
  connect(dictate_, &QToolButton::clicked, this, &AICommandView::toggleDictation);
  requestRow->addWidget(prompt_, 1);
  requestRow->addWidget(dictate_, 0, Qt::AlignTop);
  request->addLayout(requestRow);
  dictationProblem_ = captionLabel(this, kRed);
  request->addWidget(dictationProblem_);
  attach_ = new QCheckBox(uiQText("Attach the last terminal lines"));
  connect(attach_, &QCheckBox::toggled, this, [this](bool on) { run_->setAttachTerminal(on); });
  request->addWidget(attach_);
  linesRow_ = new QWidget;
  auto* linesLayout = new QHBoxLayout(linesRow_);
  linesLayout->setContentsMargins(0, 0, 0, 0);
  lines_ = new QComboBox;
  // Each entry carries its number as int item data; render() looks the run's value up by that
  // data, not by the text.
  for (const int count : {10, 25, 50, 100, 200}) lines_->addItem(QString::number(count), count);
  // Uses activated, which is emitted only for a choice by the user, so render() can set the
  // current index without writing back into the run.
  connect(lines_, &QComboBox::activated, this,
          [this](int index) { run_->setAttachLineCount(lines_->itemData(index).toInt()); });
  linesLayout->addWidget(new QLabel(uiQText("Lines")));
  linesLayout->addStretch();
  linesLayout->addWidget(lines_);
  request->addWidget(linesRow_);

  // Result, by phase.
  streaming_ = new QWidget;
  auto* streamingLayout = new QVBoxLayout(streaming_);
  auto* waitingRow = new QHBoxLayout;
  auto* busy = new QProgressBar;
  // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
  busy->setRange(0, 0);
  busy->setMaximumWidth(60);
  busy->setTextVisible(false);
  auto* waiting = new QLabel(uiQText("Waiting for the answer\u2026"));
  waiting->setStyleSheet("color: palette(mid)");
  auto* stop = new QPushButton(uiQText("Stop"));
  stop->setFlat(true);
  // Cancels only the request; the sheet stays open and dictation is not touched.
  connect(stop, &QPushButton::clicked, this, [this] { run_->cancel(); });
  waitingRow->addWidget(busy);
  waitingRow->addWidget(waiting);
  waitingRow->addStretch();
  waitingRow->addWidget(stop);
  streamingLayout->addLayout(waitingRow);
  partial_ = captionLabel(streaming_, "palette(mid)");
  partial_->setFont(monospaced(true));
  streamingLayout->addWidget(partial_);
  layout->addWidget(streaming_);

  done_ = new QWidget;
  auto* doneLayout = new QVBoxLayout(done_);
  doneLayout->setContentsMargins(0, 0, 0, 0);
  auto* doneBox = new QVBoxLayout(section(doneLayout, uiQText("Proposed command")));
  command_ = new QLabel;
  command_->setFont(monospaced(false));
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  command_->setWordWrap(true);
  command_->setMargin(8);
  doneBox->addWidget(command_);
  danger_ = new QLabel;
  danger_->setWordWrap(true);
  // Rich text is needed for the bold heading and line breaks that renderResult() builds, so text
  // put in there has to be escaped first.
  danger_->setTextFormat(Qt::RichText);
  doneBox->addWidget(danger_);
  explanation_ = new QLabel;
  explanation_->setWordWrap(true);
  doneBox->addWidget(explanation_);
  auto* riskRow = new QHBoxLayout;
  risk_ = captionLabel(done_, "palette(mid)");
  risk_->setWordWrap(false);
  auto* edit = new QPushButton(uiQText("Edit Request"));
  edit->setFlat(true);
  connect(edit, &QPushButton::clicked, this, [this] { run_->editRequest(); });
  auto* retry = new QPushButton(uiQText("Try Again"));
  retry->setFlat(true);
  connect(retry, &QPushButton::clicked, this, &AICommandView::generate);
  riskRow->addWidget(risk_);
  riskRow->addStretch();
  riskRow->addWidget(edit);
  riskRow->addWidget(retry);
  doneBox->addLayout(riskRow);
  auto* footer = captionLabel(done_, "palette(mid)");
  footer->setText(
      uiQText("Insert puts the command on the terminal's input line. Nothing runs until you press Enter."));
  doneLayout->addWidget(footer);
  layout->addWidget(done_);

  failed_ = new QWidget;
  auto* failedLayout = new QVBoxLayout(failed_);
  error_ = new QLabel;
  error_->setWordWrap(true);
  error_->setStyleSheet(QString("color: ") + kRed);
  failedRetry_ = new QPushButton(uiQText("Try Again"));
  connect(failedRetry_, &QPushButton::clicked, this, &AICommandView::generate);
  failedLayout->addWidget(error_);
  failedLayout->addWidget(failedRetry_, 0, Qt::AlignLeft);
  layout->addWidget(failed_);

  // What will be sent, computed afresh on every render.
  sentToggle_ = new QToolButton;
  sentToggle_->setText(uiQText("What will be sent"));
  sentToggle_->setCheckable(true);
  sentToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sentToggle_->setArrowType(Qt::RightArrow);
  sentToggle_->setAutoRaise(true);
  connect(sentToggle_, &QToolButton::toggled, this, [this] { render(); });
  layout->addWidget(sentToggle_);
  sent_ = new QWidget;
  auto* sentLayout = new QVBoxLayout(sent_);
  sentText_ = new QLabel;
  sentText_->setFont(monospaced(true));
  // Plain text keeps Qt from interpreting tags in the prompt or the terminal lines, so the preview
  // shows the characters of the message itself.
  sentText_->setTextFormat(Qt::PlainText);
  sentText_->setWordWrap(true);
  sentText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  redactions_ = captionLabel(sent_, "#e65100");
  sentNote_ = captionLabel(sent_, "palette(mid)");
  sentLayout->addWidget(sentText_);
  sentLayout->addWidget(redactions_);
  sentLayout->addWidget(sentNote_);
  layout->addWidget(sent_);
  layout->addStretch();

  // These signals all trigger a full redraw, so a new property of the run that affects the display
  // needs its signal added here.
  for (auto signal : {&AICommandRun::promptChanged, &AICommandRun::attachTerminalChanged,
                      &AICommandRun::attachLineCountChanged, &AICommandRun::phaseChanged}) {
    connect(run_.get(), signal, this, &AICommandView::render);
  }
  // insert() only sets the flag on the run; the question opens from this signal. The check of
  // confirmation_ prevents a second box while one is open, and resetting the flag to false opens
  // nothing.
  connect(run_.get(), &AICommandRun::confirmingInsertChanged, this, [this] {
    if (run_->confirmingInsert() && !confirmation_) askToConfirm();
  });
  connect(dictation_.get(), &SpeechDictation::stateChanged, this, &AICommandView::render);
  connect(&model_.ai(), &AICommandController::settingsChanged, this, &AICommandView::render);
  // The first render has to come after all widgets exist, because it touches every panel; it also
  // hides the panels that do not belong to the starting phase.
  render();
  prompt_->setFocus();
}

// Covers deletion without a close, as when AICommandSupport is destroyed. After a normal close
// this stops everything a second time. The run and dictation still exist here, since members are
// destroyed after the destructor's body.
AICommandView::~AICommandView() { stopEverything(); }

QString AICommandView::riskText(AIRisk risk) {
  switch (risk) {
    case AIRisk::low:
      return uiQText("Model's risk estimate: low");
    case AIRisk::medium:
      return uiQText("Model's risk estimate: medium");
    case AIRisk::high:
      return uiQText("Model's risk estimate: high");
  }
  // Reached only for a value outside the three enumerators; the label is then empty.
  return {};
}

QString AICommandView::serverText() const {
  return run_->serverOS() ? q(*run_->serverOS()) : uiQText("unknown OS");
}

// Redraws everything from the run, the dictation and the settings, whichever of them changed. It
// keeps no state of its own, so it can be called at any time once the constructor has built the
// widgets.
void AICommandView::render() {
  using Case = AICommandRun::Phase::Case;
  const auto& phase = run_->phase();
  const bool streaming = phase.kind == Case::streaming;
  const auto& settings = model_.ai().settings();
  header_->setText(uiQText("Server: %1. Model: %2.", {serverText().toStdString(), settings.model}));
  // While the user types, the run already holds the field's text and nothing is replaced;
  // setPlainText() would otherwise move the cursor to the start and drop the undo history. Text
  // that came from dictation differs and is copied in, with signals blocked so that it is not sent
  // back to the run.
  if (prompt_->toPlainText().toStdString() != run_->prompt()) {
    const QSignalBlocker block(prompt_);
    prompt_->setPlainText(q(run_->prompt()));
  }
  prompt_->setEnabled(!streaming);
  dictate_->setEnabled(!streaming);
  const bool listening = dictation_->isListening();
  dictate_->setIcon(QIcon::fromTheme(listening ? "media-record" : "audio-input-microphone"));
  dictate_->setText(listening ? uiQText("Stop Dictation") : uiQText("Dictate"));
  const auto& dictationState = dictation_->state();
  dictationProblem_->setVisible(dictationState.kind == SpeechDictation::State::Case::failed);
  if (dictationState.problem) dictationProblem_->setText(q(dictationState.problem->message()));
  attach_->setChecked(run_->attachTerminal());
  linesRow_->setVisible(run_->attachTerminal());
  // The cast matches the int stored with each entry. A count that is not in the list gives index
  // -1, which leaves the box without a selection.
  const auto lineIndex = lines_->findData(static_cast<int>(run_->attachLineCount()));
  lines_->setCurrentIndex(lineIndex);

  if (run_->suggestion()) {
    action_->setText(uiQText("Insert"));
    action_->setEnabled(true);
  } else {
    action_->setText(uiQText("Generate"));
    action_->setEnabled(run_->canGenerate());
  }
  renderResult();
  renderSent();
}

// Shows at most one of the three result panels; in any other phase all of them are hidden. Only
// the visible panel's texts are refreshed, so the hidden ones may hold old text until their phase
// returns.
void AICommandView::renderResult() {
  using Case = AICommandRun::Phase::Case;
  const auto& phase = run_->phase();
  streaming_->setVisible(phase.kind == Case::streaming);
  done_->setVisible(phase.kind == Case::done);
  failed_->setVisible(phase.kind == Case::failed);
  if (phase.kind == Case::streaming) {
    partial_->setVisible(!phase.partial.empty());
    // At most four lines of what has arrived.
    const auto lines = q(phase.partial).split('\n');
    // Seven lines give a start index of 3 and show the last four; three lines give max(0, -1) = 0
    // and show all. A trailing line break counts as one more, empty line, and wrapped lines can
    // still make the label taller.
    partial_->setText(lines.mid(std::max<qsizetype>(0, lines.size() - 4)).join('\n'));
  } else if (phase.kind == Case::done) {
    const auto& suggestion = phase.suggestion;
    const bool flagged = run_->needsConfirmation();
    if (suggestion.command.empty()) {
      command_->setText(uiQText("No command was proposed."));
      // Label and font are reused between results, so the dialog's normal font is set here and the
      // fixed-width one again in the other branch.
      command_->setFont(font());
      command_->setStyleSheet("color: palette(mid)");
      danger_->setVisible(false);
    } else {
      command_->setText(q(suggestion.command));
      command_->setFont(monospaced(false));
      command_->setStyleSheet(
          flagged ? QString("color: %1; background: rgba(198, 40, 40, 31); border-radius: 6px;").arg(kRed)
                  : QString("background: rgba(128, 128, 128, 20); border-radius: 6px;"));
      danger_->setVisible(flagged);
      QStringList lines{QString("<b>%1</b>").arg(uiQText("Dangerous command").toHtmlEscaped())};
      for (const auto reason : phase.dangers) {
        lines << "\u2022 " + uiQText(DangerReasons::englishMessage(reason)).toHtmlEscaped();
      }
      // The model's own rating is listed only when no specific reason was found: two reasons and a
      // high rating give two bullets, while no reason and a high rating give this one, so the
      // heading does not stand alone.
      if (suggestion.risk == AIRisk::high && phase.dangers.empty()) {
        lines << "\u2022 " + uiQText("The model rates this command as high risk.").toHtmlEscaped();
      }
      danger_->setText(QString("<div style='color:%1'>%2</div>").arg(kRed, lines.join("<br>")));
    }
    explanation_->setVisible(!suggestion.explanation.empty());
    explanation_->setText(q(suggestion.explanation));
    risk_->setText(riskText(suggestion.risk));
  } else if (phase.kind == Case::failed && phase.error) {
    error_->setText(q(phase.error->message()));
    // Follows the prompt too: since promptChanged redraws, the button is enabled or disabled as
    // the request is edited after a failure.
    failedRetry_->setEnabled(run_->canGenerate());
  }
}

void AICommandView::renderSent() {
  const bool open = sentToggle_->isChecked();
  sentToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  sent_->setVisible(open);
  // The request is built only while the section is open; opening it triggers render() through the
  // toggle, so the text is filled in at that moment.
  if (!open) return;
  const auto built = run_->builtRequest();
  sentText_->setText(q(AIRequestBuilder::userMessage(built.request)));
  redactions_->setVisible(built.redactions > 0);
  redactions_->setText(
      uiQText("%1 secret-looking parts were replaced with [REDACTED].", {std::to_string(built.redactions)}));
  sentNote_->setText(uiQText("Plus fixed instructions for the model. Sent directly to %1 with your API key.",
                             {AIProviderIDs::displayName(model_.ai().settings().provider)}));
}

// Return and keypad Enter generate, while Shift+Enter goes on to the editor and adds a line. Only
// Shift is tested, so Ctrl+Enter generates as well, and the modifier that Qt sets for keypad keys
// does no harm. The event is consumed even when generate() starts nothing, so no stray line break
// lands in the prompt.
bool AICommandView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == prompt_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ShiftModifier)) {
      generate();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Shared by the main button, Enter and both Try Again buttons. Dictation is stopped first, even if
// no request follows. The canGenerate() test is repeated here because Enter does not pass through
// a button that could be disabled.
void AICommandView::generate() {
  dictation_->stop();
  if (run_->canGenerate()) model_.runAI(*run_);
}

// Runs once or twice for one command. With force false and a confirmation needed, it only raises
// the flag and returns; the answer in askToConfirm() then calls it again with force true. Force
// skips nothing but that question: a suggestion is still required.
void AICommandView::insert(bool force) {
  const auto suggestion = run_->suggestion();
  if (!suggestion) return;
  if (run_->needsConfirmation() && !force) {
    run_->setConfirmingInsert(true);
    return;
  }
  // The sheet closes only when the model reports success; otherwise it stays open with the command
  // still shown.
  if (session_ && model_.insertAICommand(suggestion->command, *session_)) close();
}

// Opens the question without blocking, so the outcome arrives in the finished handler. Only the
// Insert Anyway button leads to an insertion; every other way of closing the box just resets the
// state.
void AICommandView::askToConfirm() {
  auto* box = destructiveConfirmation(this, uiQText("Insert a dangerous command?"),
                                      uiQText("Read it carefully before you press Enter. It is not run until you do."));
  auto* anyway = box->addButton(uiQText("Insert Anyway"), QMessageBox::DestructiveRole);
  confirmation_ = box;
  connect(box, &QMessageBox::finished, this, [this, box, anyway] {
    // Both markers are cleared before inserting, because insert(true) may close the whole sheet,
    // and so that a later Insert can ask again.
    confirmation_ = nullptr;
    run_->setConfirmingInsert(false);
    if (box->clickedButton() == anyway) insert(true);
  });
  box->open();
}

void AICommandView::toggleDictation() {
  if (dictation_->isListening()) {
    dictation_->stop();
    return;
  }
  // The prompt at the start is kept as a fixed base, and each transcript replaces the one before.
  // With the base "list files", the transcripts "by" and "by size" give "list files by" and then
  // "list files by size", not a repeated "by".
  const auto base = run_->prompt();
  const auto& locale = model_.ai().settings().dictationLocale;
  dictation_->start(locale, [this, base](const std::string& transcript) {
    run_->setPrompt(base.empty() ? transcript : base + " " + transcript);
  });
}

void AICommandView::stopEverything() {
  dictation_->stop();
  run_->cancel();
}

// Hides QWidget::close(), which is not virtual, and goes through accept() so that done() runs.
void AICommandView::close() { accept(); }

void AICommandView::withdraw() {
  if (finishing_) return;
  // Must be set before reject(), which calls done(), where the flag decides whether the prompt
  // session is kept.
  withdrawing_ = true;
  reject();
}

void AICommandView::done(int result) {
  // Every way the sheet leaves the screen stops dictation and the request; all but a
  // withdrawal let the assistant forget the session. Once only: forgetting the session
  // may withdraw the sheet again.
  if (finishing_) return;
  finishing_ = true;
  stopEverything();
  // Clearing the session makes AICommandSupport::update() run, find no target and call withdraw()
  // on this same sheet; finishing_ is already true by then, so that call returns at once.
  if (!withdrawing_) model_.ai().setPromptSessionID(std::nullopt);
  // The base call comes last: it hides the dialog and reports the result, and with
  // WA_DeleteOnClose set it also leads to the sheet's deletion.
  QDialog::done(result);
}

}  // namespace cvl
