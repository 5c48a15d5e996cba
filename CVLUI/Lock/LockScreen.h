#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace cvl {

class AppLock;

// The opaque panel over a locked window: padlock, title, the device unlock button and the PIN
// field where they apply, and the lock's last failure. Only the main window's one
// (`autoPrompt`) starts device authentication by itself, on appearing and whenever the
// application comes back to the front.
class LockScreen : public QWidget {
  Q_OBJECT

 public:
  LockScreen(AppLock& lock, bool autoPrompt, QWidget* parent = nullptr);

  // Makes the lock's covers show lock screens.
  static void install(AppLock& lock);

  void requestDeviceUnlock();
  void submitPIN();

  QPushButton* deviceButton() const { return deviceButton_; }
  QLineEdit* pinField() const { return pinField_; }
  QPushButton* pinButton() const { return pinButton_; }
  QLabel* messageLabel() const { return message_; }
  // Shown instead of the controls while a modal window in front blocks this one.
  QLabel* elsewhereLabel() const { return elsewhere_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void update();
  void focusPINField();
  bool isBlocked() const;

  AppLock& lock_;
  bool autoPrompt_;
  QPushButton* deviceButton_;
  QWidget* pinGroup_;
  QLineEdit* pinField_;
  QPushButton* pinButton_;
  QLabel* elsewhere_;
  QLabel* message_;
};

}  // namespace cvl
