#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLUIModel/Commands/PaletteAction.h"
#include "CVLUIModel/Commands/ShortcutBindings.h"

namespace cvl {

// The main window's navigation: the palette, the side panel, the shortcut bindings, the
// palette recents and the one pending request for the window. Main thread only. The side
// panel, the bindings and the recents persist in the key-value store.
class NavigationState : public QObject {
  Q_OBJECT

 public:
  enum class PaletteMode { all, quickConnect };

  // What the model asks the main window to do; a new id for every request.
  struct Request {
    UUID id;
    PaletteAction action;
    bool operator==(const Request&) const = default;
  };

  static constexpr const char* sidePanelKey = "navigation.sidePanelVisible";
  static constexpr const char* shortcutsKey = "navigation.keyboardShortcuts";
  static constexpr const char* recentsKey = "navigation.paletteRecents";
  static constexpr int recentLimit = 20;

  // Reads the three stored values; writes nothing.
  explicit NavigationState(std::shared_ptr<KeyValueStore> store, QObject* parent = nullptr);

  bool showingPalette() const { return showingPalette_; }
  void setShowingPalette(bool showing);
  PaletteMode paletteMode() const { return paletteMode_; }
  void setPaletteMode(PaletteMode mode);
  bool showingSidePanel() const { return showingSidePanel_; }
  // Every assignment is saved.
  void setShowingSidePanel(bool showing);
  void toggleSidePanel();
  const ShortcutBindings& shortcuts() const { return shortcuts_; }
  const std::vector<std::string>& recents() const { return recents_; }
  const std::optional<Request>& request() const { return request_; }
  void setRequest(std::optional<Request> request);
  bool isRecordingShortcut() const { return isRecordingShortcut_; }
  void setRecordingShortcut(bool recording);
  const std::shared_ptr<KeyValueStore>& store() const { return store_; }

  // Validates, applies and saves; none means the change was made.
  std::optional<ShortcutProblem> setShortcut(const std::optional<KeyShortcut>& shortcut, AppAction action,
                                             bool replacingConflict);
  void resetShortcut(AppAction action);
  void resetAllShortcuts();
  void recordRecent(const PaletteAction& action);
  // Drops recents naming hosts, groups or snippets the library no longer has.
  void pruneRecents(const Library& library);

 signals:
  void showingPaletteChanged();
  void paletteModeChanged();
  void showingSidePanelChanged();
  void shortcutsChanged();
  void recentsChanged();
  void requestChanged();
  void isRecordingShortcutChanged();

 private:
  void saveSidePanel();
  void setShortcuts(ShortcutBindings bindings);
  void setRecents(std::vector<std::string> recents);
  void saveRecents();

  std::shared_ptr<KeyValueStore> store_;
  bool showingPalette_ = false;
  PaletteMode paletteMode_ = PaletteMode::all;
  bool showingSidePanel_ = false;
  ShortcutBindings shortcuts_;
  std::vector<std::string> recents_;
  std::optional<Request> request_;
  bool isRecordingShortcut_ = false;
};

}  // namespace cvl
