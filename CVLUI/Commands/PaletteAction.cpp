/*
 * Gives a palette action a stable string id, made of a prefix for its kind and the id of what it
 * acts on, or nothing for the kinds that get none.
 */
#include "CVLUI/Commands/PaletteAction.h"

namespace cvl {

std::optional<std::string> PaletteAction::recentID() const {
  struct Visitor {
    std::optional<std::string> operator()(const App& app) const {
      // The palette's own command gets no id.
      if (app.action == AppAction::commandPalette) return std::nullopt;
      return "app:" + rawValue(app.action);
    }
    std::optional<std::string> operator()(const ConnectHost& c) const { return "host:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const OpenFiles& c) const { return "files:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const EditHost& c) const { return "edit:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const ConnectGroup& c) const { return "group:" + c.groupID.uuidString(); }
    // One snippet can have two ids, as running it here and running it on hosts are told apart by
    // prefix.
    std::optional<std::string> operator()(const RunSnippetInSession& c) const {
      return "snippet:" + c.snippetID.uuidString();
    }
    std::optional<std::string> operator()(const RunSnippetOnHosts& c) const {
      return "snippet-hosts:" + c.snippetID.uuidString();
    }
    std::optional<std::string> operator()(const SwitchSession&) const { return std::nullopt; }
    std::optional<std::string> operator()(const QuickConnect& c) const { return c.target.paletteID(); }
  };
  // std::visit needs an overload for each alternative, so a new kind without one does not compile.
  return std::visit(Visitor{}, value);
}

}  // namespace cvl
