#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace cvl {

class AppModel;
class MoshLinkBanner;
class PasteUploadPresenter;
class PasteUploadSheet;
class RemoteClipboardBanner;
class TerminalHostView;
class TerminalMarginBackdrop;
class TerminalSession;

// The start of a risky paste as the confirmation shows it: the warning sentence (naming the
// controls the paste leaves out, if it holds any), then up to `lineLimit` non-blank lines with
// those controls shown as escapes, cut to `lengthLimit` characters, and "…" for the rest.
std::string pastePreview(const std::string& text, int lineLimit, int lengthLimit);
// "Paste 5 lines?", or "Paste into 3 sessions?" when the paste is relayed.
std::string pasteConfirmationTitle(int lineCount, int relayTargetCount);

// One session's terminal with everything about its life around it: the themed margin, the
// Mosh link banner, the clipboard-write banner, the connecting and ended overlays, the paste confirmation and the
// paste-upload sheet.
class SessionContent : public QWidget {
  Q_OBJECT

 public:
  SessionContent(AppModel& model, std::shared_ptr<TerminalSession> session, bool focusOnAppear,
                 QWidget* parent = nullptr);
  ~SessionContent() override;

  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  TerminalHostView* hostView() const { return hostView_; }
  RemoteClipboardBanner* clipboardBanner() const { return banner_; }
  MoshLinkBanner* linkBanner() const { return linkBanner_; }
  // The centred overlay: connecting, or the end card; hidden while connected.
  QWidget* stateOverlay() const { return overlay_; }
  QString overlayTitle() const;
  QString overlayMessage() const;
  // The spinning indication while connecting.
  QProgressBar* progressIndicator() const { return progress_; }
  QPushButton* reconnectButton() const { return reconnect_; }
  QPushButton* closeButton() const { return close_; }
  QMessageBox* pasteAlert() const { return pasteAlert_; }
  PasteUploadSheet* uploadSheet() const;
  // Keeps the terminal's text below a band of this height at the top (the margin at least), for
  // a badge laid over the session.
  void setTopInset(int inset);
  int topInset() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Return or Enter, without modifiers, while the end card shows its buttons.
  bool activatesEndCard(const QKeyEvent& key) const;
  void refreshState();
  void refreshPaste();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  TerminalMarginBackdrop* backdrop_;
  TerminalHostView* hostView_;
  MoshLinkBanner* linkBanner_;
  QLayout* terminalLayout_;
  RemoteClipboardBanner* banner_;
  QWidget* overlay_;
  QProgressBar* progress_;
  QLabel* overlayIcon_;
  QLabel* overlayTitle_;
  QLabel* overlayMessage_;
  QWidget* endButtons_;
  QPushButton* close_;
  QPushButton* reconnect_;
  QPointer<QMessageBox> pasteAlert_;
  PasteUploadPresenter* uploadPresenter_;
};

}  // namespace cvl
