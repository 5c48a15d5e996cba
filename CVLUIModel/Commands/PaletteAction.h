#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyShortcut.h"
#include "CVLUIModel/Commands/ShortcutBindings.h"
#include "CVLUIModel/Connection/QuickConnectTarget.h"
#include "CVLUIModel/Library/Library.h"

namespace cvl {

// What a palette row, a menu command or a shortcut asks for.
struct PaletteAction {
  struct App {
    AppAction action;
    bool operator==(const App&) const = default;
  };
  struct ConnectHost {
    UUID hostID;
    bool operator==(const ConnectHost&) const = default;
  };
  struct OpenFiles {
    UUID hostID;
    bool operator==(const OpenFiles&) const = default;
  };
  struct EditHost {
    UUID hostID;
    bool operator==(const EditHost&) const = default;
  };
  struct ConnectGroup {
    UUID groupID;
    bool operator==(const ConnectGroup&) const = default;
  };
  struct RunSnippetInSession {
    UUID snippetID;
    bool operator==(const RunSnippetInSession&) const = default;
  };
  struct RunSnippetOnHosts {
    UUID snippetID;
    bool operator==(const RunSnippetOnHosts&) const = default;
  };
  struct SwitchSession {
    UUID sessionID;
    bool operator==(const SwitchSession&) const = default;
  };
  struct QuickConnect {
    QuickConnectTarget target;
    bool operator==(const QuickConnect&) const = default;
  };
  using Case = std::variant<App, ConnectHost, OpenFiles, EditHost, ConnectGroup, RunSnippetInSession,
                            RunSnippetOnHosts, SwitchSession, QuickConnect>;
  Case value;

  static PaletteAction app(AppAction action) { return {App{action}}; }
  // The id it is remembered under among the palette recents; none for opening the palette
  // and for switching sessions.
  std::optional<std::string> recentID() const;
  bool operator==(const PaletteAction&) const = default;
  // The case number, then the payload: an app action by its raw text, a quick connect by user
  // name, host and port. Equal actions hash alike.
  std::size_t hashValue() const;
};

// One row of the palette.
struct PaletteItem {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  std::string detail;
  std::string systemImage;
  PaletteAction action;
  std::string keywords;
  double priority = 0;
  bool searchOnly = false;
  std::optional<KeyShortcut> shortcut;
  bool operator==(const PaletteItem&) const = default;
};

// The snapshot of the application state the palette rows are built from.
struct PaletteContext {
  struct SessionEntry {
    UUID id;
    std::string title;
    bool isConnected = false;
    bool operator==(const SessionEntry&) const = default;
  };

  Library library;
  std::vector<SessionEntry> sessions;
  std::optional<UUID> selectedSessionID;
  std::optional<UUID> selectedHostID;
  bool selectedIsQuickConnect = false;
  bool syncOn = false;
  bool lockEnabled = false;
  bool hasSidePanel = true;
  ShortcutBindings shortcuts;
  std::vector<std::string> recents;
  // Whether the window can carry out a request; rows whose destination it lacks are left out.
  // Unset: every request can be carried out.
  std::function<bool(const PaletteAction&)> canRequest;
};

}  // namespace cvl

template <>
struct std::hash<cvl::PaletteAction> {
  std::size_t operator()(const cvl::PaletteAction& action) const noexcept { return action.hashValue(); }
};
