/*
 * Makes templates from live pane layouts, cuts saved ones down to the hosts that still exist, and
 * reads and writes lists of them as JSON text. `make` and `keepingHosts` work alike: both walk the
 * panes of the full layout while removing unwanted ones from a working copy, and give none when no
 * pane is left. The coding half is strict when writing, where one bad ratio refuses the whole
 * list, and forgiving when reading, where a bad entry costs only itself.
 */
#include "CVLUIModel/Workspaces/WorkspaceTemplate.h"

#include <cmath>
#include <map>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Network/OutsideJSON.h"

namespace cvl {

// Breaks are turned into spaces before the trim, so those at the ends go too: "\nweb\ndb\n" gives
// "web db". Trimming before the cut keeps leading blanks from using up the 100 characters.
std::optional<std::string> WorkspaceTemplate::normalizedName(std::string_view text) {
  std::string joined;
  for (const char32_t scalar : Text::scalars(text)) Text::appendScalar(joined, Text::isNewline(scalar) ? U' ' : scalar);
  auto name = Text::prefixCharacters(Text::trimmingWhitespace(joined), maxNameLength);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<WorkspaceTemplate> WorkspaceTemplate::make(
    std::string_view name, const PaneNode& layout, const std::function<std::optional<UUID>(const UUID&)>& hostLookup,
    Date now) {
  auto cleaned = normalizedName(name);
  if (!cleaned) return std::nullopt;
  // Removing the last pane leaves no tree, hence the optional and the test before each further
  // removal.
  std::optional<PaneNode> working = layout;
  std::map<UUID, UUID> mapping;
  std::vector<Slot> kept;
  for (const auto& pane : layout.paneIDs()) {
    if (const auto host = hostLookup(pane)) {
      // The same fresh id goes into the map and the slot, so the renamed layout and the slots
      // still name the same panes. `consistent` demands this when the template is read back.
      const UUID fresh;
      mapping[pane] = fresh;
      kept.push_back({fresh, *host});
    } else if (working) {
      working = working->removing(pane);
    }
  }
  if (kept.empty() || !working) return std::nullopt;
  // Renaming comes last because the host lookup and the removals above work with the live ids.
  // With panes A, B and C where B has no host, the tree is already down to A and C here, and both
  // are in the map.
  auto stamped = working->mapPanes([&](const UUID& id) {
    const auto found = mapping.find(id);
    return found == mapping.end() ? id : found->second;
  });
  return WorkspaceTemplate{UUID(), std::move(*cleaned), std::move(stamped), std::move(kept), now};
}

// A pane without a slot is treated like one whose host is gone. The ids stay those of the
// template, and the order comes from the layout, not from `paneSlots`. With A on host 1, B on host
// 2 and only host 2 left, the result is B alone with its one slot.
std::optional<std::pair<PaneNode, std::vector<WorkspaceTemplate::Slot>>> WorkspaceTemplate::keepingHosts(
    const std::set<UUID>& hostIDs) const {
  std::optional<PaneNode> working = layout;
  std::vector<Slot> kept;
  for (const auto& pane : layout.paneIDs()) {
    const auto slot = std::find_if(paneSlots.begin(), paneSlots.end(), [&](const Slot& s) { return s.pane == pane; });
    if (slot != paneSlots.end() && hostIDs.contains(slot->hostID)) {
      kept.push_back(*slot);
    } else if (working) {
      working = working->removing(pane);
    }
  }
  if (!working || kept.empty()) return std::nullopt;
  return std::make_pair(std::move(*working), std::move(kept));
}

namespace WorkspaceTemplateCoding {

namespace {

// A leaf has no split and passes; a split passes when its own ratio and both subtrees do. JSON has
// no number for infinity or NaN.
bool finiteRatios(const PaneNode& node) {
  const auto* split = node.splitNode();
  return !split || (std::isfinite(split->ratio) && finiteRatios(split->first) && finiteRatios(split->second));
}

// Throws for a value that is not a string as well as for a malformed id, so it is to be called
// inside the `try` of `lenient`.
UUID uuidValue(const nlohmann::json& json) {
  auto id = UUID::fromString(json.get<std::string>());
  if (!id) throw PaneTreeDecodingError("Not a valid UUID");
  return *id;
}

// One element of the document; none when it does not read as a template.
std::optional<WorkspaceTemplate> lenient(const nlohmann::json& json) {
  // `at` throws for a missing key and `get` for a wrong type, so one handler covers every field
  // that is not tested by hand.
  try {
    if (!json.is_object()) return std::nullopt;
    const auto createdAt = DateCoding::fromInternetDateTime(json.at("createdAt").get<std::string>());
    if (!createdAt) return std::nullopt;
    std::vector<WorkspaceTemplate::Slot> read;
    for (const auto& slot : json.at("slots")) {
      // Ranging over a JSON string or number visits that value itself once, so `slots` of such a
      // type is refused here too.
      if (!slot.is_object()) return std::nullopt;
      read.push_back({uuidValue(slot.at("pane")), uuidValue(slot.at("hostID"))});
    }
    // The name is taken as stored and does not pass through `normalizedName` again.
    return WorkspaceTemplate{uuidValue(json.at("id")), json.at("name").get<std::string>(),
                             PaneNode::fromJSON(json.at("layout")), std::move(read), *createdAt};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The three tests refuse a pane that stands twice in the layout, a slot set that differs from the
// panes, and two slots for one pane. Panes A, B with slots A, B, B have equal sets, but 3 slots
// against 2 panes fail the last test. The order of the slots is not checked.
bool consistent(const WorkspaceTemplate& workspaceTemplate) {
  const auto panes = workspaceTemplate.layout.paneIDs();
  const std::set<UUID> distinct(panes.begin(), panes.end());
  std::set<UUID> slotted;
  for (const auto& slot : workspaceTemplate.paneSlots) slotted.insert(slot.pane);
  return distinct.size() == panes.size() && slotted == distinct && workspaceTemplate.paneSlots.size() == distinct.size();
}

}  // namespace

// Text that is not valid UTF-8 does not fail the call: the bad bytes are written as replacement
// characters.
std::optional<std::string> encode(const std::vector<WorkspaceTemplate>& templates) {
  auto document = nlohmann::json::array();
  for (const auto& workspaceTemplate : templates) {
    if (!finiteRatios(workspaceTemplate.layout)) return std::nullopt;
    auto coded = nlohmann::json::array();
    for (const auto& slot : workspaceTemplate.paneSlots)
      coded.push_back({{"hostID", slot.hostID.uuidString()}, {"pane", slot.pane.uuidString()}});
    document.push_back({{"createdAt", DateCoding::internetDateTime(workspaceTemplate.createdAt)},
                        {"id", workspaceTemplate.id.uuidString()},
                        {"layout", workspaceTemplate.layout.toJSON()},
                        {"name", workspaceTemplate.name},
                        {"slots", std::move(coded)}});
  }
  // Keys come out sorted; slashes are escaped the way the stored documents have them. A slash
  // can only stand inside a string in JSON text.
  const auto text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // "a/b" is stored as "a\/b", which a JSON reader turns back into "a/b".
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::vector<WorkspaceTemplate> decode(std::string_view document) {
  const auto json = OutsideJSON::parse(document);
  // A discarded value is how the JSON library reports a failed parse without throwing.
  if (json.is_discarded() || !json.is_array()) return {};
  std::vector<WorkspaceTemplate> templates;
  for (const auto& element : json) {
    auto workspaceTemplate = lenient(element);
    if (workspaceTemplate && consistent(*workspaceTemplate)) templates.push_back(std::move(*workspaceTemplate));
  }
  return templates;
}

}  // namespace WorkspaceTemplateCoding

}  // namespace cvl
