#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLTerminal/Engine/TerminalEngine.h"
#include "CVLTerminal/Engine/TerminalEngineDelegate.h"
#include "CVLTerminal/Session/MoshLinkStatus.h"
#include "CVLTerminal/Session/TerminalBridge.h"
#include "CVLTerminal/Session/TerminalDroppedItem.h"
#include "CVLTerminal/Session/TerminalOutputTap.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

class CVLTerminalView;
class TerminalAutocomplete;

// The object behind every terminal tab and pane: its terminal engine, the shell it talks to,
// the bridge between them, the autocomplete, and what the window shows about it. A terminal
// view attaches to it to show the engine. Main thread only; published properties notify
// through their <name>Changed signal when they change. Owned by the application model, which
// calls `end` before it drops a session.
class TerminalSession : public QObject {
  Q_OBJECT

 public:
  struct State {
    enum class Case { ended, connecting, connected };

    Case kind = Case::connecting;
    // For `ended`: the sentence the session overlay shows.
    std::optional<std::string> reason;

    static State ended(std::optional<std::string> reason = std::nullopt) {
      return {Case::ended, std::move(reason)};
    }
    static State connecting() { return {Case::connecting, std::nullopt}; }
    static State connected() { return {Case::connected, std::nullopt}; }

    bool operator==(const State&) const = default;
  };

  struct PendingPaste {
    UUID id;
    std::string text;
    int lineCount = 0;
    bool operator==(const PendingPaste&) const = default;
  };

  struct PendingClipboardWrite {
    explicit PendingClipboardWrite(std::string text) : text(std::move(text)) {}
    UUID id;
    std::string text;
    // Writes of the same session that arrived while this one was waiting and were refused, so that
    // the write the user answers is the one shown.
    int refusedWrites = 0;
    bool operator==(const PendingClipboardWrite&) const = default;
  };

  // Input for broadcast: bytes the user typed, or a paste the user confirmed.
  struct RelayedInput {
    enum class Case { bytes, paste };

    Case kind = Case::bytes;
    // For `bytes`.
    Bytes data;
    // For `paste`.
    std::string text;

    static RelayedInput bytes(Bytes data) { return {Case::bytes, std::move(data), {}}; }
    static RelayedInput paste(std::string text) { return {Case::paste, {}, std::move(text)}; }

    bool operator==(const RelayedInput&) const = default;
  };

  // The engine's delegate on the session's behalf, so the engine never holds the session.
  class DelegateProxy : public TerminalEngineDelegate {
   public:
    QPointer<TerminalSession> session;

    void send(ByteView bytes) override;
    void sizeChanged(int columns, int rows) override;
    void titleChanged(const std::string& title) override;
    void clipboardCopy(ByteView content) override;
    // The remote side never reads the local clipboard.
    std::optional<Bytes> clipboardRead() override { return std::nullopt; }
  };

  static constexpr std::size_t maximumTitleCharacters = 256;

  TerminalSession(std::string title, TerminalTheme theme, bool allowsWindowTransparency);
  ~TerminalSession() override;

  const UUID& id() const { return id_; }

  const std::string& title() const { return title_; }
  // The application's title; a remote title stands in for it until the session ends.
  void setTitle(std::string title);
  const State& state() const { return state_; }
  bool isConnected() const { return state_.kind == State::Case::connected; }
  const TerminalTheme& theme() const { return theme_; }
  // Every assignment re-applies the theme.
  void setTheme(TerminalTheme theme);
  bool allowsWindowTransparency() const { return allowsWindowTransparency_; }
  // Every assignment re-applies the theme.
  void setAllowsWindowTransparency(bool allows);
  bool isWindowActive() const { return isWindowActive_; }
  void setIsWindowActive(bool active);
  bool confirmsMultilinePaste() const { return confirmsMultilinePaste_; }
  void setConfirmsMultilinePaste(bool confirms);
  const std::optional<PendingPaste>& pendingPaste() const { return pendingPaste_; }
  const std::optional<PendingClipboardWrite>& pendingClipboardWrite() const { return pendingClipboardWrite_; }
  void setPendingClipboardWrite(std::optional<PendingClipboardWrite> write);
  std::optional<double> zoomedFontSize() const { return zoomedFontSize_; }
  int relayTargetCount() const { return relayTargetCount_; }
  void setRelayTargetCount(int count);
  bool isRecordingOutput() const { return isRecordingOutput_; }
  const std::optional<MoshLinkStatus>& linkStatus() const { return linkStatus_; }
  void setLinkStatus(std::optional<MoshLinkStatus> status);

  const std::shared_ptr<TerminalOutputTap>& outputTap() const { return outputTap_; }
  TerminalEngine& engine() const { return *engine_; }
  const std::shared_ptr<TerminalEngine>& sharedEngine() const { return engine_; }
  // The view attached to the session's engine; none until one attaches.
  CVLTerminalView* terminalView() const;
  // Called by the view that shows the engine; the view stays the view's own to delete.
  void attachView(CVLTerminalView* view);
  const std::shared_ptr<SSHShell>& shell() const { return shell_; }
  const std::shared_ptr<SSHSession>& sshSession() const { return sshSession_; }
  const std::shared_ptr<TerminalBridge>& bridge() const { return bridge_; }
  const std::shared_ptr<DelegateProxy>& delegateProxy() const { return delegateProxy_; }
  TerminalAutocomplete& autocomplete() const { return *autocomplete_; }

  // Installed by the application; each runs on the main thread.
  std::function<void(TerminalSession&, const std::string&)> onRemoteClipboardWrite;
  std::function<void()> onUserInput;
  // Called once when the session ends, then cleared.
  std::function<void(TerminalSession&)> onEnd;
  std::function<void(const RelayedInput&)> onRelayInput;
  std::function<void(const std::vector<TerminalDroppedItem>&)> onFileDrop;
  // The user's sentence for an error that stopped the shell; without it the error's
  // description is used.
  std::function<std::string(std::exception_ptr)> errorText;

  // Attaches the shell and runs the bridge; a session that ended or already runs a bridge
  // closes the offered shell and SSH session instead.
  void start(std::shared_ptr<SSHShell> shell, std::shared_ptr<SSHSession> sshSession = nullptr);
  // Ends the session once; later calls do nothing.
  void end(std::optional<std::string> reason = std::nullopt);
  void close() { end(); }

  void applyTheme();
  bool wantsWindowTransparency() const;
  void setZoomedFontSize(double size);
  void resetZoom();
  // The emulator's grid, each at least 1.
  TerminalBridge::Size terminalSize() const;
  void startRecording(std::shared_ptr<TerminalOutputTap> tap);
  void stopRecording();
  // The text of the emulator's active buffer.
  std::string recentOutputText() const;

  // Bytes the engine hands over for the host.
  void handleTypedBytes(ByteView bytes);
  // True when the paste waits for confirmation; false when the view pastes by itself.
  bool handlePasteRequest(const std::string& text);
  void confirmPendingPaste(const PendingPaste& paste);
  void dismissPendingPaste();
  // Input relayed from another session; never relayed again.
  void sendInput(const RelayedInput& input);
  // Snippets and start-up input: straight to the shell.
  void sendText(std::string_view text);
  // Through the engine's paste path, while connected.
  void insertText(const std::string& text);
  bool handleFileDrop(const std::vector<TerminalDroppedItem>& items);
  void handleRemoteClipboardWrite(ByteView content);
  void handleRemoteTitle(const std::string& title);

 signals:
  void titleChanged();
  void stateChanged();
  void themeChanged();
  void allowsWindowTransparencyChanged();
  void isWindowActiveChanged();
  void confirmsMultilinePasteChanged();
  void pendingPasteChanged();
  void pendingClipboardWriteChanged();
  void zoomedFontSizeChanged();
  void relayTargetCountChanged();
  void isRecordingOutputChanged();
  void linkStatusChanged();

 protected:
  // Keeps the bridge's feed priority with the terminal's keyboard focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setState(State state);
  void showTitle(std::string title);
  void setPendingPaste(std::optional<PendingPaste> paste);
  void setZoomedFontSizeValue(std::optional<double> size);
  void setIsRecordingOutput(bool recording);
  std::string describe(std::exception_ptr error) const;
  // Hands the engine's own output on one event-loop turn later, marked as the emulator's.
  void deferEmulatorOutput();

  const UUID id_;
  std::string title_;
  std::string ownTitle_;
  State state_;
  TerminalTheme theme_;
  bool allowsWindowTransparency_;
  bool isWindowActive_ = true;
  bool confirmsMultilinePaste_ = true;
  std::optional<PendingPaste> pendingPaste_;
  std::optional<PendingClipboardWrite> pendingClipboardWrite_;
  std::optional<double> zoomedFontSize_;
  int relayTargetCount_ = 0;
  bool isRecordingOutput_ = false;
  std::optional<MoshLinkStatus> linkStatus_;
  std::shared_ptr<TerminalOutputTap> outputTap_;
  std::shared_ptr<TerminalEngine> engine_;
  QPointer<QObject> terminalView_;
  bool isSendingEngineBytes_ = false;
  std::shared_ptr<SSHShell> shell_;
  std::shared_ptr<SSHSession> sshSession_;
  std::shared_ptr<TerminalBridge> bridge_;
  std::shared_ptr<DelegateProxy> delegateProxy_;
  std::shared_ptr<TerminalAutocomplete> autocomplete_;
};

}  // namespace cvl
