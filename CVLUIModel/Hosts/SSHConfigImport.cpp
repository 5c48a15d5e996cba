#include "CVLUIModel/Hosts/SSHConfigImport.h"

#include <algorithm>
#include <map>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Vault/SSHConfigExporter.h"
#include "CVLUIModel/Connection/HostDraftConnection.h"
#include "CVLUIModel/Connection/HostDraftError.h"

namespace cvl {

namespace {

// The editor's rules, and plain host characters only, as the exporter writes them: an address
// from a file is never a place for shell syntax.
bool hasUsableAddress(const SSHHostDraft& draft) {
  HostDraftConnection fields;
  fields.address = draft.effectiveAddress();
  try {
    return fields.validatedAddress() == fields.address && SSHConfigExporter::isWritableHostName(fields.address);
  } catch (const HostDraftError&) {
    return false;
  }
}

// A command from the file, shown in one line: control characters become U+FFFD and a long
// command is cut.
std::string displayedCommand(std::string_view command) {
  constexpr std::size_t maxShown = 200;
  std::string shown;
  std::size_t count = 0;
  for (const std::string& character : Text::characters(command)) {
    if (++count > maxShown) return shown + "\u2026";
    const char32_t first = Text::firstScalar(character);
    if (Text::isControlCharacter(first) || Text::isNewline(first)) {
      shown += "\uFFFD";
    } else {
      shown += character;
    }
  }
  return shown;
}

}  // namespace

std::string SSHConfigImport::duplicateKey(std::string_view label, std::string_view address) {
  return Text::lowercased(label) + "|" + Text::lowercased(address);
}

SSHConfigImport::SSHConfigImport(std::string_view text, const std::vector<SSHHost>& libraryHosts) {
  auto parsed = SSHConfigParser::parseSSHConfig(text, SSHConfigParser::Limits::standard());
  std::set<std::string> keys;
  for (const auto& host : libraryHosts) keys.insert(duplicateKey(host.label, host.address));
  std::int64_t index = 0;
  for (auto& draft : parsed.hosts) {
    Row row;
    row.index = index++;
    row.isDuplicate = keys.contains(duplicateKey(draft.alias, draft.effectiveAddress()));
    row.isImportable = hasUsableAddress(draft);
    row.selected = !row.isDuplicate && row.isImportable;
    row.draft = std::move(draft);
    rows.push_back(std::move(row));
  }
  warnings = std::move(parsed.warnings);
  warnProxyCommands();
  warnUnresolvedJumps(libraryHosts);
}

// A host that works only through its proxy command would be imported as a direct one.
void SSHConfigImport::warnProxyCommands() {
  for (const auto& row : rows) {
    if (!row.isImportable || !row.draft.proxyCommand) continue;
    warnings.push_back({row.draft.proxyCommandLine, SSHConfigWarning::Kind::proxyCommandIgnored,
                        "The route of " + row.draft.alias + " is not imported: its ProxyCommand " +
                            displayedCommand(*row.draft.proxyCommand) +
                            " runs a program, which hosts here cannot do, so it would connect directly"});
  }
}

// The import would connect such a host directly: say so before the user imports it.
void SSHConfigImport::warnUnresolvedJumps(const std::vector<SSHHost>& libraryHosts) {
  std::set<std::string> known;
  for (const auto& host : libraryHosts) known.insert(Text::lowercased(host.label));
  for (const auto& row : rows) {
    if (row.isImportable) known.insert(Text::lowercased(row.draft.alias));
  }
  for (const auto& row : rows) {
    if (!row.isImportable) continue;
    for (const auto& name : row.draft.proxyJumpHosts()) {
      const auto key = Text::lowercased(name);
      if (known.contains(key) && key != Text::lowercased(row.draft.alias)) continue;
      warnings.push_back({row.draft.line, SSHConfigWarning::Kind::unresolvedJumpHost,
                          "ProxyJump " + name + " of " + row.draft.alias +
                              " is not a host here; it would connect directly"});
      break;
    }
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
}

std::size_t SSHConfigImport::importSelected(const std::optional<UUID>& groupID, const AppDatabase& database) const {
  std::vector<const Row*> chosen;
  for (const auto& row : rows) {
    if (row.selected && row.isImportable) chosen.push_back(&row);
  }
  if (chosen.empty()) return 0;
  std::vector<SSHHost> hosts;
  hosts.reserve(chosen.size());
  for (const auto* row : chosen) hosts.push_back(row->draft.makeHost(groupID));

  return database.writer().write([&](Database& db) {
    std::map<std::string, UUID> byName;
    for (const auto& host : AppDatabase::liveRecords<SSHHost>().fetchAll(db)) {
      byName[Text::lowercased(host.label)] = host.id;
    }
    for (const auto& host : hosts) byName[Text::lowercased(host.label)] = host.id;

    const auto now = Date::clock::now();
    for (std::size_t index = 0; index < hosts.size(); ++index) {
      auto& host = hosts[index];
      const auto& draft = chosen[index]->draft;
      std::vector<UUID> jumps;
      bool complete = true;
      for (const auto& name : draft.proxyJumpHosts()) {
        auto found = byName.find(Text::lowercased(name));
        if (found == byName.end() || found->second == host.id) {
          complete = false;
          break;
        }
        jumps.push_back(found->second);
      }
      host.jumpHostIDs = complete ? jumps : std::vector<UUID>();
      auto saved = AppDatabase::saveRecordInDatabase(db, host, now);
      for (const auto& forward : draft.forwards) {
        AppDatabase::saveRecordInDatabase(db, forward.makeRule(saved.id), now);
      }
    }
    return hosts.size();
  });
}

}  // namespace cvl
