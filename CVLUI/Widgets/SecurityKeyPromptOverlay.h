#pragma once

#include <QPointer>
#include <QWidget>

#include "CVLUIModel/Connection/SecurityKeyPrompts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace cvl {

// The PIN form of the overlay's card. Its PIN lives only here and starts empty.
class SecurityKeyPINForm : public QWidget {
  Q_OBJECT

 public:
  SecurityKeyPINForm(SecurityKeyPrompts& prompts, const SecurityKeyPrompts::PINRequest& request,
                     QWidget* parent = nullptr);

  // Answers the request with the PIN exactly as typed; nothing while it is empty.
  void submit();

  QLineEdit* pinField() const { return pin_; }
  QPushButton* okButton() const { return ok_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  SecurityKeyPrompts& prompts_;
  QLineEdit* pin_;
  QPushButton* ok_;
};

// Dims the widget it is attached to and shows the current security-key instruction, or the PIN
// form, while the shared prompt state has something to show. It follows its host's size and
// keeps above its siblings.
class SecurityKeyPromptOverlay : public QWidget {
  Q_OBJECT

 public:
  // Attaches an overlay over `content` reading the given state (the shared one by default).
  static SecurityKeyPromptOverlay* attach(QWidget* content, SecurityKeyPrompts& prompts = SecurityKeyPrompts::shared());

  static QString instructionText(SecurityKeyPrompt prompt);

  SecurityKeyPINForm* pinForm() const { return form_; }
  QWidget* card() const { return card_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SecurityKeyPromptOverlay(QWidget* content, SecurityKeyPrompts& prompts);
  void refresh();
  QWidget* instructionView(const SecurityKeyPrompts::Instruction& instruction);

  SecurityKeyPrompts& prompts_;
  QWidget* card_;
  QWidget* cardContent_ = nullptr;
  SecurityKeyPINForm* form_ = nullptr;
  // The PIN request the form answers, so a re-render keeps the typed PIN.
  std::optional<UUID> formRequest_;
};

}  // namespace cvl
