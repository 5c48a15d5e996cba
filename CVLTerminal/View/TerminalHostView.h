#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

#include "CVLTerminal/View/TerminalEngineView.h"

class QGraphicsOpacityEffect;

namespace cvl {

class TerminalSession;

// Holds a session's terminal view edge to edge above a backdrop, focuses it when shown,
// makes its window translucent when the session's theme asks for it, and reports whether
// its window is the active one. Main thread only. The hosted view belongs to the session:
// a host that goes away gives it back instead of deleting it.
class TerminalHostView : public QWidget {
  Q_OBJECT

 public:
  explicit TerminalHostView(QWidget* parent = nullptr);
  ~TerminalHostView() override;

  TerminalEngineView* terminal() const { return terminal_; }
  bool focusOnAppear() const { return focusOnAppear_; }
  bool managesWindow() const { return managesWindow_; }
  std::function<void(bool)> onWindowActiveChange;
  // The backdrop behind the terminal (a blur where the platform offers one).
  QWidget* blurView() const { return blurView_; }
  double blurAlpha() const;
  bool wantsTransparentWindow() const { return wantsTransparentWindow_; }
  // The window whose activation this host follows.
  QWidget* observedWindow() const { return observedWindow_; }

  void configure(TerminalSession& session, bool focusOnAppear, bool managesWindow);
  void attach(TerminalEngineView* view);
  void detach();
  void applyTransparency(bool transparent, double blur);
  void focusIfNeeded();
  void observeWindow();

  // The window the host sits in; none while it has no parent.
  QWidget* hostWindow() const;
  // Transparency and blur as a session's theme asks for them now.
  static std::pair<bool, double> transparencyFor(const TerminalSession& session);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void pin(QWidget* view);
  void movedToWindow();
  void reportWindowActive();
  void makeWindowTranslucent();

  QPointer<TerminalEngineView> terminal_;
  bool focusOnAppear_ = true;
  bool managesWindow_ = true;
  QWidget* blurView_;
  QGraphicsOpacityEffect* blurEffect_;
  bool wantsTransparentWindow_ = false;
  QPointer<QWidget> observedWindow_;
  QPointer<QWidget> enteredWindow_;
};

}  // namespace cvl
