#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvl {

class AppModel;
class PasteUpload;
class RemoteClipboardBanner;
class TerminalHostView;
class TerminalMarginBackdrop;
class TerminalSession;

// The start of a risky paste as the confirmation shows it: the warning sentence, then up to
// `lineLimit` non-blank lines cut to `lengthLimit` characters, and "…" for the rest.
std::string pastePreview(const std::string& text, int lineLimit, int lengthLimit);
// "Paste 5 lines?", or "Paste into 3 sessions?" when the paste is relayed.
std::string pasteConfirmationTitle(int lineCount, int relayTargetCount);

// Confirms, runs and follows one paste upload; closes itself once the upload finished.
class PasteUploadSheet : public QDialog {
  Q_OBJECT

 public:
  PasteUploadSheet(AppModel& model, const std::shared_ptr<TerminalSession>& session,
                   std::shared_ptr<PasteUpload> upload, QWidget* parent = nullptr);

  const std::shared_ptr<PasteUpload>& upload() const { return upload_; }
  // The buttons the phase offers, in order.
  QStringList buttonTitles() const;
  void press(const QString& title);

 private:
  void refresh();

  AppModel& model_;
  std::weak_ptr<TerminalSession> session_;
  std::shared_ptr<PasteUpload> upload_;
  QLabel* files_;
  QLabel* status_;
  QProgressBar* progress_;
  QList<QPushButton*> buttons_;
};

// One session's terminal with everything about its life around it: the themed margin, the
// clipboard-write banner, the connecting and ended overlays, the paste confirmation and the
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
  // The centred overlay: connecting, or the end card; hidden while connected.
  QWidget* stateOverlay() const { return overlay_; }
  QString overlayTitle() const;
  QString overlayMessage() const;
  QPushButton* reconnectButton() const { return reconnect_; }
  QPushButton* closeButton() const { return close_; }
  QMessageBox* pasteAlert() const { return pasteAlert_; }
  PasteUploadSheet* uploadSheet() const { return uploadSheet_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshState();
  void refreshPaste();
  void refreshUpload();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  TerminalMarginBackdrop* backdrop_;
  TerminalHostView* hostView_;
  RemoteClipboardBanner* banner_;
  QWidget* overlay_;
  QLabel* overlayIcon_;
  QLabel* overlayTitle_;
  QLabel* overlayMessage_;
  QWidget* endButtons_;
  QPushButton* close_;
  QPushButton* reconnect_;
  QPointer<QMessageBox> pasteAlert_;
  QPointer<PasteUploadSheet> uploadSheet_;
};

}  // namespace cvl
