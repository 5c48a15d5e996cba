/*
 * Joins one terminal's engine, view and shell, and tells the user interface about changes through
 * signals and callbacks. Output runs from the bridge to the engine, then to the recording tap and
 * the autocomplete; typed bytes run from the view or engine through handleTypedBytes() to the
 * bridge and, if the user typed them, to the relay callback. A session begins as connecting, is
 * connected by start() and is finished for good by end(), after which a shell handed to it is only
 * closed. The methods that assert it must run on the main thread, and callbacks that may outlive
 * the session hold it weakly.
 */
#include "CVLTerminal/Session/TerminalSession.h"

#include <QEvent>
#include <QString>
#include <algorithm>
#include <cmath>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/History/TerminalAutocomplete.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/PlainUTF8Text.h"
#include "CVLTerminal/Themes/TerminalThemeApplication.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/PasteInspection.h"
#include "CVLTerminal/View/TerminalZoom.h"

namespace cvl {

namespace {

// Control characters and invisible format characters a remote title must not carry.
bool isHiddenInTitle(char32_t scalar) {
  // Besides the C0 and C1 controls and DEL, this covers zero-width characters, the byte order
  // mark, and the direction marks, overrides and isolates, which could make a title read in
  // another order than it is stored.
  return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F) || (scalar >= 0x200B && scalar <= 0x200F) ||
         (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2060 && scalar <= 0x2069) || scalar == 0xFEFF;
}

std::string removingControlCharacters(std::string_view text) {
  std::string kept;
  for (char32_t scalar : Text::scalars(text)) {
    // Only the character itself goes, not a sequence it introduces: ESC followed by "[1m" leaves
    // "[1m".
    if (!isHiddenInTitle(scalar)) Text::appendScalar(kept, scalar);
  }
  return kept;
}

// Closes a shell and its SSH session off the main thread; the outcome is not observed.
void closeInBackground(std::shared_ptr<SSHShell> shell, std::shared_ptr<SSHSession> sshSession) {
  Task::run([shell = std::move(shell), sshSession = std::move(sshSession)] {
    // The shell goes first, as it runs over the session closed after it; either pointer may be
    // null.
    if (shell) shell->close();
    if (sshSession) sshSession->close();
  });
}

}  // namespace

// --- delegate proxy ---

void TerminalSession::DelegateProxy::send(ByteView bytes) {
  if (session) session->handleTypedBytes(bytes);
}

void TerminalSession::DelegateProxy::sizeChanged(int columns, int rows) {
  if (!session) return;
  // The tap learns the new width before the shell is told of it, so whatever the shell redraws for
  // that width is recorded after the change.
  if (session->outputTap_) session->outputTap_->columnsChanged(columns);
  if (session->bridge_) session->bridge_->resize(columns, rows);
}

void TerminalSession::DelegateProxy::titleChanged(const std::string& title) {
  if (session) session->handleRemoteTitle(title);
}

void TerminalSession::DelegateProxy::clipboardCopy(ByteView content) {
  if (session) session->handleRemoteClipboardWrite(content);
}

// --- creation ---

TerminalSession::TerminalSession(std::string title, TerminalTheme theme, bool allowsWindowTransparency)
    : title_(title),
      ownTitle_(std::move(title)),
      state_(State::connecting()),
      theme_(std::move(theme)),
      allowsWindowTransparency_(allowsWindowTransparency) {
  assertMainThread();
  engine_ = std::make_shared<TerminalEngine>();
  autocomplete_ = std::make_shared<TerminalAutocomplete>(engine_);
  delegateProxy_ = std::make_shared<DelegateProxy>();
  delegateProxy_->session = this;
  engine_->setDelegate(delegateProxy_);
  deferEmulatorOutput();
  applyTheme();
}

TerminalSession::~TerminalSession() = default;

// Bytes the engine produces by itself are sent from a later pass of the event loop, not from
// inside the engine's call. The flag is raised only around that send, so handleTypedBytes() can
// tell them from typing and keep them out of the relay.
void TerminalSession::deferEmulatorOutput() {
  QPointer<TerminalSession> weak(this);
  engine_->setEmulatorOutputHandler([weak](Bytes bytes) {
    if (!weak) return;
    QMetaObject::invokeMethod(
        weak,
        [weak, bytes = std::move(bytes)] {
          if (!weak) return;
          weak->isSendingEngineBytes_ = true;
          weak->handleTypedBytes(bytes);
          weak->isSendingEngineBytes_ = false;
        },
        Qt::QueuedConnection);
  });
}

CVLTerminalView* TerminalSession::terminalView() const {
  return static_cast<CVLTerminalView*>(terminalView_.data());
}

// Passing null only detaches: the autocomplete loses its view and nothing else is set up. The
// callbacks that return a bool answer false once the session is gone, which means that it took
// nothing.
void TerminalSession::attachView(CVLTerminalView* view) {
  assertMainThread();
  terminalView_ = view;
  autocomplete_->setView(view);
  if (!view) return;
  view->autocomplete = autocomplete_;
  view->installEventFilter(this);
  QPointer<TerminalSession> weak(this);
  view->onPasteRequest = [weak](const std::string& text) { return weak && weak->handlePasteRequest(text); };
  view->onZoom = [weak](double size) {
    if (weak) weak->setZoomedFontSize(size);
  };
  view->onFileDrop = [weak](const std::vector<TerminalDroppedItem>& items) {
    return weak && weak->handleFileDrop(items);
  };
  // The view defers the engine's own output while it shows it; the session again once it is gone.
  connect(view, &QObject::destroyed, this, [this] {
    // Qt clears QPointers before it emits `destroyed`, so a non-null view here is another one
    // attached since, and its arrangement must not be replaced.
    if (!terminalView_) deferEmulatorOutput();
  });
  // The view may have gained focus before the event filter was installed, so the present state is
  // read once here and later changes come through eventFilter().
  if (bridge_) bridge_->setPrioritized(view->hasFocus());
  applyTheme();
}

// Watches the terminal view only. It is not looked at here: a focus change may come while the view
// is being destroyed.
bool TerminalSession::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (bridge_ && (type == QEvent::FocusIn || type == QEvent::FocusOut)) bridge_->setPrioritized(type == QEvent::FocusIn);
  return QObject::eventFilter(watched, event);
}

// --- published properties ---

void TerminalSession::setTitle(std::string title) {
  // Remembered apart from the shown title, which the remote program may replace through
  // showTitle(); end() goes back to this one.
  ownTitle_ = title;
  showTitle(std::move(title));
}

void TerminalSession::showTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  emit titleChanged();
}

// The setters that follow this pattern return early on an equal value and store before they emit,
// so a slot reads the new value and setting it again from there does not loop.
void TerminalSession::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged();
}

void TerminalSession::setTheme(TerminalTheme theme) {
  // Compared before the move below empties `theme`. The theme is applied even when it is equal,
  // but the signal is sent only for a real change.
  const bool changed = theme != theme_;
  theme_ = std::move(theme);
  applyTheme();
  if (changed) emit themeChanged();
}

void TerminalSession::setAllowsWindowTransparency(bool allows) {
  const bool changed = allows != allowsWindowTransparency_;
  allowsWindowTransparency_ = allows;
  applyTheme();
  if (changed) emit allowsWindowTransparencyChanged();
}

void TerminalSession::setIsWindowActive(bool active) {
  if (active == isWindowActive_) return;
  isWindowActive_ = active;
  applyTheme();
  emit isWindowActiveChanged();
}

void TerminalSession::setConfirmsMultilinePaste(bool confirms) {
  if (confirms == confirmsMultilinePaste_) return;
  confirmsMultilinePaste_ = confirms;
  emit confirmsMultilinePasteChanged();
}

void TerminalSession::setPendingPaste(std::optional<PendingPaste> paste) {
  if (paste == pendingPaste_) return;
  pendingPaste_ = std::move(paste);
  emit pendingPasteChanged();
}

void TerminalSession::setPendingClipboardWrite(std::optional<PendingClipboardWrite> write) {
  if (write == pendingClipboardWrite_) return;
  pendingClipboardWrite_ = std::move(write);
  emit pendingClipboardWriteChanged();
}

void TerminalSession::setZoomedFontSizeValue(std::optional<double> size) {
  if (size == zoomedFontSize_) return;
  zoomedFontSize_ = size;
  emit zoomedFontSizeChanged();
}

void TerminalSession::setRelayTargetCount(int count) {
  if (count == relayTargetCount_) return;
  relayTargetCount_ = count;
  emit relayTargetCountChanged();
}

void TerminalSession::setIsRecordingOutput(bool recording) {
  if (recording == isRecordingOutput_) return;
  isRecordingOutput_ = recording;
  emit isRecordingOutputChanged();
}

void TerminalSession::setLinkStatus(std::optional<MoshLinkStatus> status) {
  if (status == linkStatus_) return;
  linkStatus_ = status;
  emit linkStatusChanged();
}

// --- theme and zoom ---

void TerminalSession::applyTheme() {
  assertMainThread();
  auto* view = terminalView();
  if (!view) return;
  // The zoom goes into a copy, so `theme_` keeps its own size: with a theme of 13 and a zoom of 18
  // the view gets 18, and after resetZoom() it gets 13 again.
  TerminalTheme applied = theme_;
  if (zoomedFontSize_) applied.setFontSize(*zoomedFontSize_);
  TerminalThemeApplication::apply(applied, *view, wantsWindowTransparency());
}

bool TerminalSession::wantsWindowTransparency() const {
  return allowsWindowTransparency_ && isWindowActive_ && theme_.backgroundOpacity() < 1;
}

void TerminalSession::setZoomedFontSize(double size) {
  assertMainThread();
  setZoomedFontSizeValue(TerminalZoom::clamp(size));
  applyTheme();
}

void TerminalSession::resetZoom() {
  assertMainThread();
  setZoomedFontSizeValue(std::nullopt);
  applyTheme();
}

TerminalBridge::Size TerminalSession::terminalSize() const {
  // Never below one cell each way, even while the engine reports no columns or rows; start()
  // passes this size to the shell.
  return {std::max(engine_->columns(), 1), std::max(engine_->rows(), 1)};
}

// --- recording and output text ---

void TerminalSession::startRecording(std::shared_ptr<TerminalOutputTap> tap) {
  assertMainThread();
  // The former tap is finished before it is replaced, and the new one gets the current width
  // before its first chunk.
  if (outputTap_) outputTap_->finish();
  outputTap_ = std::move(tap);
  if (outputTap_) outputTap_->columnsChanged(terminalSize().columns);
  setIsRecordingOutput(true);
}

void TerminalSession::stopRecording() {
  assertMainThread();
  if (outputTap_) outputTap_->finish();
  outputTap_.reset();
  setIsRecordingOutput(false);
}

// Rows a wrap continued are joined, so a text that crossed the right margin (a token, a command
// line) is read whole, as the host wrote it.
std::string TerminalSession::recentOutputText() const {
  const TerminalEngine& engine = *engine_;
  const std::int64_t end = engine.totalLines();
  const std::int64_t first =
      end - engine.rows() - (engine.isAlternateScreenActive() ? 0 : engine.scrollbackLineCount());
  QString text;
  // Where the logical line being read starts, and where the last one with text ends: blank
  // lines at the end are dropped.
  qsizetype lineStart = 0;
  qsizetype lastText = 0;
  for (std::int64_t line = first; line < end; ++line) {
    text += engine.lineText(line, 0, engine.columns());
    // A row that wraps on keeps its trailing spaces, since they stand inside the logical line. The
    // last row is closed even if it is marked as wrapping.
    if (line + 1 < end && engine.wrapsIntoNextLine(line)) continue;
    while (text.size() > lineStart && text.endsWith(QLatin1Char(' '))) text.chop(1);
    // Rows "ls", "" and "" build "ls" and three line breaks, but this stays at 2, so the final
    // truncate leaves just "ls". Blank lines between texts are kept.
    if (text.size() > lineStart) lastText = text.size();
    text += QLatin1Char('\n');
    lineStart = text.size();
  }
  text.truncate(lastText);
  return Text::decodeUTF8(text.toStdString());
}

// --- lifecycle ---

void TerminalSession::start(std::shared_ptr<SSHShell> shell, std::shared_ptr<SSHSession> sshSession) {
  assertMainThread();
  // A shell may arrive after the session has ended, or when one is already running. The session
  // has taken ownership of it, so it closes both objects rather than leave them open.
  if (state_.kind == State::Case::ended || bridge_) {
    closeInBackground(std::move(shell), std::move(sshSession));
    return;
  }
  shell_ = std::move(shell);
  sshSession_ = std::move(sshSession);
  // Only a local terminal shows how its input is read.
  if (auto local = std::dynamic_pointer_cast<LocalShell>(shell_)) {
    // The autocomplete keeps this callback, so it holds the shell weakly and reports no mode once
    // the shell is gone.
    std::weak_ptr<LocalShell> weakShell = local;
    autocomplete_->inputMode = [weakShell]() -> std::optional<TerminalInputMode> {
      if (auto alive = weakShell.lock()) return alive->inputMode();
      return std::nullopt;
    };
  }

  std::weak_ptr<TerminalEngine> engine = engine_;
  QPointer<TerminalSession> session(this);
  std::weak_ptr<TerminalAutocomplete> autocomplete = autocomplete_;
  bridge_ = TerminalBridge::create(shell_, [engine, session, autocomplete](ByteView chunk) {
    // The engine takes the chunk first, so the autocomplete, which works on the same engine, looks
    // at a screen that already shows it.
    if (auto alive = engine.lock()) alive->feed(chunk);
    if (session && session->outputTap_) session->outputTap_->record(chunk);
    if (auto observer = autocomplete.lock()) observer->terminalOutput(chunk);
  });
  // Set before start(), so that a shell closing right away is still noticed. A null error is an
  // ordinary close and ends the session without a reason.
  bridge_->onClose = [session](std::exception_ptr error) {
    if (!session) return;
    session->end(error ? std::optional(session->describe(error)) : std::nullopt);
  };
  bridge_->setPrioritized(terminalView() && terminalView()->hasFocus());
  bridge_->start();
  const auto size = terminalSize();
  bridge_->resize(size.columns, size.rows);
  setState(State::connected());
}

std::string TerminalSession::describe(std::exception_ptr error) const {
  // The session's owner may supply its own wording. Otherwise the exception is rethrown to learn
  // its type, so `error` must not be null; the close handler checks that.
  if (errorText) return errorText(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

void TerminalSession::end(std::optional<std::string> reason) {
  assertMainThread();
  // Makes a second call harmless, including one that comes back through the bridge's close
  // handler: the state is set to ended before the bridge is closed.
  if (state_.kind == State::Case::ended) return;
  // The remote program's title spoke for a shell that is gone.
  showTitle(ownTitle_);
  setState(State::ended(std::move(reason)));
  setPendingPaste(std::nullopt);
  setLinkStatus(std::nullopt);
  stopRecording();
  autocomplete_->tracker().reset();
  autocomplete_->setSuggestions({}, "");
  if (bridge_) {
    bridge_->close();
    bridge_.reset();
  }
  if (sshSession_) closeInBackground(nullptr, std::exchange(sshSession_, nullptr));
  // The handler is taken out before the call, so it runs at most once. It comes last, when the
  // bridge is gone and the tap finished, and no member is used after it.
  if (auto handler = std::exchange(onEnd, nullptr)) handler(*this);
}

// --- input roads ---

void TerminalSession::handleTypedBytes(ByteView bytes) {
  assertMainThread();
  // An answer the emulator gives its host, such as a cursor position report, concerns that host
  // alone; relayed, it would arrive in the other terminals as typed input.
  const bool fromEmulator =
      isSendingEngineBytes_ || (terminalView() && terminalView()->isSendingTerminalBytes());
  if (onUserInput) onUserInput();
  autocomplete_->userInput(bytes);
  if (bridge_) bridge_->send(bytes);
  if (!fromEmulator && onRelayInput) onRelayInput(RelayedInput::bytes(Bytes(bytes.begin(), bytes.end())));
}

bool TerminalSession::handlePasteRequest(const std::string& text) {
  assertMainThread();
  const auto inspection = PasteInspection::inspect(text);
  if (!isConnected()) return false;
  // A text with controls is shown first whatever the line setting: the paste leaves them out.
  const bool hold = (relayTargetCount_ >= 1 && !text.empty()) ||
                    (inspection.containsLineBreak && confirmsMultilinePaste_) || !inspection.controls.empty();
  // False leaves the paste to the caller. A plain "ls" is held only if relay targets exist; "ls"
  // and "pwd" on two lines are also held without any when multiline confirmation is on.
  if (!hold) return false;
  // The fresh id tells two pastes of the same text apart when one is confirmed.
  setPendingPaste(PendingPaste{UUID(), text, inspection.lineCount});
  return true;
}

void TerminalSession::confirmPendingPaste(const PendingPaste& paste) {
  assertMainThread();
  // A newer paste may have taken the place of the one being confirmed; it has another id and stays
  // pending.
  if (pendingPaste_ && pendingPaste_->id == paste.id) setPendingPaste(std::nullopt);
  if (!isConnected()) return;
  if (onUserInput) onUserInput();
  engine_->pasteText(paste.text);
  // Relayed as text and not as bytes, so that sendInput() in a receiving session pastes it through
  // that session's own engine.
  if (onRelayInput) onRelayInput(RelayedInput::paste(paste.text));
}

void TerminalSession::dismissPendingPaste() {
  assertMainThread();
  setPendingPaste(std::nullopt);
}

void TerminalSession::sendInput(const RelayedInput& input) {
  assertMainThread();
  if (!isConnected()) return;
  if (input.kind == RelayedInput::Case::paste) {
    engine_->pasteText(input.text);
  } else if (bridge_) {
    // Goes straight to the bridge, past handleTypedBytes(), so relayed bytes are not relayed once
    // more.
    bridge_->send(input.data);
  }
}

void TerminalSession::sendText(std::string_view text) {
  assertMainThread();
  // Sent as it stands, without the engine's paste handling that insertText() uses; without a
  // bridge the text is dropped.
  if (bridge_) bridge_->send(text);
}

void TerminalSession::insertText(const std::string& text) {
  assertMainThread();
  if (isConnected()) engine_->pasteText(text);
}

bool TerminalSession::handleFileDrop(const std::vector<TerminalDroppedItem>& items) {
  assertMainThread();
  // False tells the view that nobody took the items, either because no shell is connected or
  // because no handler is set.
  if (!isConnected() || !onFileDrop) return false;
  onFileDrop(items);
  return true;
}

void TerminalSession::handleRemoteClipboardWrite(ByteView content) {
  assertMainThread();
  const auto text = plainUTF8Text(content);
  // Content that does not pass as plain text is dropped silently. Nothing is written to the
  // clipboard here; that is left to the handler.
  if (text && onRemoteClipboardWrite) onRemoteClipboardWrite(*this, *text);
}

void TerminalSession::handleRemoteTitle(const std::string& title) {
  assertMainThread();
  // Trimming comes last, so a cut that falls just after a space leaves none at the end. A title
  // with nothing left keeps the former one, and a late title cannot replace the one end()
  // restored.
  const std::string cleaned = Text::trimmingWhitespaceAndNewlines(
      Text::prefixCharacters(removingControlCharacters(title), maximumTitleCharacters));
  if (!cleaned.empty() && state_.kind != State::Case::ended) showTitle(cleaned);
}

}  // namespace cvl
