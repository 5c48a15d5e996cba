#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLUI/Snippets/RunChrome.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class TerminalSession;

// Puts one snippet into one connected session: typed with a Return after each line ("Run") or
// handed to the terminal's paste ("Paste"). Variable values and the chosen session live only
// as long as the sheet.
class RunInSessionView : public SnippetRunSheet {
  Q_OBJECT

 public:
  RunInSessionView(AppModel& model, Snippet snippet, QWidget* parent = nullptr);

  // The connected sessions, in the model's order.
  std::vector<std::shared_ptr<TerminalSession>> connectedSessions() const;
  // The chosen session while it is connected.
  std::shared_ptr<TerminalSession> targetSession() const;
  void setSessionID(std::optional<UUID> id);
  const std::optional<UUID>& sessionID() const { return sessionID_; }
  // Sends or pastes the text into the chosen session, shows that session and closes.
  void deliver(const std::optional<std::string>& text, bool paste);

  QComboBox* sessionPicker() const { return picker_; }
  QPushButton* runButton() const { return run_; }
  QPushButton* pasteButton() const { return paste_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString previewText() const;


 private:
  void chooseInitialSession();
  void watchSessions();
  void render();

  std::optional<UUID> sessionID_;

  QComboBox* picker_;
  QPlainTextEdit* preview_;
  QWidget* warning_;
  QPushButton* cancel_;
  QPushButton* run_;
  QPushButton* paste_;
  std::vector<QMetaObject::Connection> sessionConnections_;
};

// Opens the run-in-session sheet for the snippet over the window; it deletes itself when closed.
RunInSessionView* openRunInSession(AppModel& model, const Snippet& snippet, QWidget* parent);

}  // namespace cvl
