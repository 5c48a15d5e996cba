#include <algorithm>
#include <map>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Vault/SSHConfigExporter.h"
#include "CVLCore/Vault/SSHConfigParser.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A library exported as OpenSSH configuration and read back by the import. Each host: a flags
// byte, then a label and an address (byte-length pieces); flag 1 adds a user name (a piece),
// flag 2 a port (two bytes), flag 4 a jump host (a byte picking an earlier host). The export
// reads back without a warning, every written host with its address, port and user, and a
// ProxyJump written names the aliases its jump hosts were written under.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto database = AppDatabase::inMemoryDatabase();
  std::map<std::string, SSHHost> byLabel;
  std::vector<UUID> saved;
  while (!in.empty() && saved.size() < 16) {
    const std::uint8_t flags = in.byte();
    SSHHost host;
    host.label = std::string(in.text(std::min<std::size_t>(in.byte(), 200)));
    host.address = std::string(in.pieceText());
    if (flags & 1) host.username = std::string(in.pieceText());
    if (flags & 2) {
      const int high = in.byte();
      host.port = 1 + (high << 8 | in.byte()) % 65535;
    }
    if ((flags & 4) && !saved.empty()) host.jumpHostIDs = {saved[in.byte() % saved.size()]};
    // Equal labels have no defined export order.
    if (byLabel.contains(host.label)) continue;
    const auto stored = fuzz::parsedOrNothing([&] { return database.saveRecord(host, fuzz::someDate()); });
    if (!stored) continue;
    saved.push_back(stored->id);
    byLabel.emplace(stored->label, *stored);
  }
  const auto exported = SSHConfigExporter::exportSSHConfig(database, fuzz::someDate());
  const auto read = SSHConfigParser::parseSSHConfig(exported.text, SSHConfigParser::Limits::standard());
  fuzz::require(read.warnings.empty());

  // Hosts are written in label order, each unless skipped.
  std::map<UUID, const SSHHostDraft*> draftOf;
  auto draft = read.hosts.begin();
  for (const auto& [label, host] : byLabel) {
    if (std::find(exported.skippedHostIDs.begin(), exported.skippedHostIDs.end(), host.id) !=
        exported.skippedHostIDs.end())
      continue;
    fuzz::require(draft != read.hosts.end());
    fuzz::require(draft->effectiveAddress() == host.address);
    fuzz::require(draft->port.value_or(22) == host.port.value_or(22));
    fuzz::require(draft->user == (host.username && !host.username->empty() ? host.username : std::nullopt));
    draftOf.emplace(host.id, &*draft);
    ++draft;
  }
  fuzz::require(draft == read.hosts.end());
  for (const auto& [id, written] : draftOf) {
    const SSHHost& host = std::find_if(byLabel.begin(), byLabel.end(), [&hostID = id](const auto& entry) {
                            return entry.second.id == hostID;
                          })->second;
    if (!written->proxyJump || host.jumpHostIDs.empty()) continue;
    const auto jump = draftOf.find(host.jumpHostIDs.front());
    if (jump != draftOf.end())
      fuzz::require(written->proxyJumpHosts() == std::vector<std::string>{jump->second->alias});
  }
  return 0;
}
