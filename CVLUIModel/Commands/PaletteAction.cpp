/*
 * Gives a palette action its two identities: a text id to remember it by and a hash that agrees
 * with its equality. Both visit the variant and depend on which case it holds.
 */
#include "CVLUIModel/Commands/PaletteAction.h"

#include <type_traits>

namespace cvl {

// The visitor needs an overload for every case, so a new case does not compile until its id is
// decided. The prefixes are shared text: PaletteCatalog builds its row ids with the same ones, and
// NavigationState::pruneRecents reads them back.
std::optional<std::string> PaletteAction::recentID() const {
  struct Visitor {
    std::optional<std::string> operator()(const App& app) const {
      if (app.action == AppAction::commandPalette) return std::nullopt;
      return "app:" + rawValue(app.action);
    }
    std::optional<std::string> operator()(const ConnectHost& c) const { return "host:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const OpenFiles& c) const { return "files:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const EditHost& c) const { return "edit:" + c.hostID.uuidString(); }
    std::optional<std::string> operator()(const ConnectGroup& c) const { return "group:" + c.groupID.uuidString(); }
    std::optional<std::string> operator()(const RunSnippetInSession& c) const {
      return "snippet:" + c.snippetID.uuidString();
    }
    std::optional<std::string> operator()(const RunSnippetOnHosts& c) const {
      return "snippet-hosts:" + c.snippetID.uuidString();
    }
    std::optional<std::string> operator()(const SwitchSession&) const { return std::nullopt; }
    std::optional<std::string> operator()(const QuickConnect& c) const { return c.target.paletteID(); }
  };
  return std::visit(Visitor{}, value);
}

std::size_t PaletteAction::hashValue() const {
  std::size_t seed = 0;
  const auto feed = [&seed]<class T>(const T& part) {
    // Mixing in the running seed makes the result depend on the order of the parts, not just on
    // their values.
    seed ^= std::hash<T>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  // The case number separates actions with equal payloads, such as connecting to a host and
  // editing the same host.
  feed(value.index());
  std::visit(
      [&](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, App>) {
          feed(rawValue(payload.action));
        } else if constexpr (std::is_same_v<Payload, QuickConnect>) {
          feed(payload.target.username);
          feed(payload.target.host);
          feed(payload.target.port);
        } else {
          // Every other case carries one UUID.
          const auto& [id] = payload;
          // The binding above compiles only for a payload with exactly one member, so a case with
          // more needs its own branch.
          feed(id);
        }
      },
      value);
  return seed;
}

}  // namespace cvl
