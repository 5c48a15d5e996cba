#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyEvents.h"

class QAction;
class QKeyEvent;

namespace cvl {

class AppModel;

// The application's one matcher of shortcut presses: a key press becomes this desktop's keys
// through the layout's unshifted key and runs the action bound to the same keys, when that
// action is enabled, else whatever the further keys handler runs on them (the workspace
// commands). Presses that bind nothing reach their widget unchanged.
class KeyFilter : public QObject {
  Q_OBJECT

 public:
  // Runs the command on keys no application action holds; false when there is none.
  using FurtherKeys = std::function<bool(const PlatformKeys&)>;

  KeyFilter(AppModel& model, std::shared_ptr<KeyboardLayout> layout, QObject* parent = nullptr);

  void setFurtherKeys(FurtherKeys furtherKeys) { furtherKeys_ = std::move(furtherKeys); }
  // A menu command whose keys work in every window, also one a modal dialog blocks, where
  // Qt's shortcut map passes an application shortcut by (Quit).
  void addEveryWindowAction(QAction* action);

  // The shortcut of a press, as the recorder records it.
  std::optional<KeyShortcut> shortcut(const QKeyEvent& event) const;
  // The enabled action the press runs.
  std::optional<AppAction> action(const QKeyEvent& event) const;
  // Keys that run an action whatever its binding: Ctrl+Page Down and Ctrl+Page Up switch
  // sessions, as in the desktop's terminals.
  static const std::vector<std::pair<AppAction, PlatformKeys>>& fixedKeys();
  static std::optional<AppAction> fixedAction(const PlatformKeys& keys);
  // The filter installed on the application, if any.
  static KeyFilter* installed();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppModel& model_;
  std::shared_ptr<KeyboardLayout> layout_;
  FurtherKeys furtherKeys_;
  std::vector<QPointer<QAction>> everyWindowActions_;
};

// Installs the filter on the application, over the X keyboard's layout when there is one.
KeyFilter* installKeyFilter(AppModel& model, QObject* parent, KeyFilter::FurtherKeys furtherKeys = {});

}  // namespace cvl
