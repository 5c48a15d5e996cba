#pragma once

#include <QFrame>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"

class QLabel;

namespace cvl {

class TerminalSession;

// The negotiated names that are legacy algorithms, in the order key exchange, host key,
// ciphers, MACs, each once.
std::vector<std::string> legacyAlgorithmNames(const SSHNegotiatedAlgorithms& algorithms);
// One name when both directions agree, else "client / server"; the fallback for an empty text.
std::string algorithmPairText(const std::string& clientToServer, const std::string& serverToClient,
                              const std::string& fallback);
// What the session's SSH connection reported; none without one.
std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms(const TerminalSession& session);
// "This connection uses legacy algorithms: a, b".
QString legacyWarningText(const std::vector<std::string>& names);

// A popup anchored below a toolbar button; closing it clears the button's check.
class SessionPopover : public QFrame {
  Q_OBJECT

 public:
  explicit SessionPopover(QWidget* content, QWidget* parent = nullptr);
  void showBelow(QWidget* anchor);
  // Opens a popover of new content below the anchor, or closes the open one; `popover`
  // follows which one is open.
  static void present(QWidget* anchor, SessionPopover*& popover, bool showing,
                      const std::function<QWidget*()>& content);

 signals:
  void closed();

 protected:
  void hideEvent(QHideEvent* event) override;
};

// The algorithms of one connection in a grid, with the legacy warning.
class SessionInfoView : public QWidget {
  Q_OBJECT

 public:
  SessionInfoView(std::optional<SSHNegotiatedAlgorithms> algorithms, bool usesLegacy, QWidget* parent = nullptr);

  // The grid's values by label, for tests.
  QString value(const QString& label) const;
  QString warning() const;
  QString notReported() const;

 private:
  QLabel* warning_ = nullptr;
  QLabel* notReported_ = nullptr;
};

// The toolbar button of a connected SSH session: a shield, orange on a legacy connection,
// opening the details popover.
class SessionInfoButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SessionInfoButton(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  bool showing() const { return popover_ != nullptr; }
  void setShowing(bool showing);
  bool showsLegacy() const { return legacy_; }
  SessionInfoView* infoView() const;

 private:
  void refresh();

  std::shared_ptr<TerminalSession> session_;
  SessionPopover* popover_ = nullptr;
  bool legacy_ = false;
};

}  // namespace cvl
