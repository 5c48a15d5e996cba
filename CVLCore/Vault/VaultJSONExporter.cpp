/*
 * Builds the readable export in three stages: live records are mapped to entry structs, the
 * structs become a JSON tree, and the tree is printed as text. exportJSON calls makeDocument,
 * which opens a read access and hands it to buildDocument. Password references are reduced to
 * booleans in the mapping lambdas, so neither a password nor the name of its item reaches the
 * document.
 */
#include "CVLCore/Vault/VaultJSONExporter.h"

namespace cvl {

namespace {

// Callers name Record and Entry and let Map be deduced from the lambda. The entries keep the order
// in which the query returned the records, and no records give an empty vector.
template <class Record, class Entry, class Map>
std::vector<Entry> entries(Database& database, Map map) {
  const std::vector<Record> records = AppDatabase::liveRecords<Record>().fetchAll(database);
  std::vector<Entry> out;
  out.reserve(records.size());
  for (const Record& record : records) out.push_back(map(record));
  return out;
}

}  // namespace

nlohmann::json VaultJSONExporter::Document::encode() const {
  return encodeJSON(*this, JSONDateForm::internetDateTime);
}

VaultJSONExporter::Document VaultJSONExporter::Document::decode(const nlohmann::json& json) {
  return decodeJSON<Document>(json, JSONDateForm::internetDateTime);
}

std::string VaultJSONExporter::knownHostsLine(const HostKeyAuthority& authority) {
  // Marker "cert-authority", patterns "*.lan", algorithm "ssh-ed25519" and key "AAAA" give
  // "@cert-authority *.lan ssh-ed25519 AAAA".
  std::string line = "@" + authority.marker + " " + authority.hostPatterns + " " + authority.algorithm + " " +
                     authority.keyBase64;
  // The separating space is added together with the comment, so a line without a comment has no
  // trailing space.
  if (!authority.comment.empty()) line += " " + authority.comment;
  return line;
}

VaultJSONExporter::Document VaultJSONExporter::buildDocument(Database& database, Date exportedAt) {
  Document document;
  document.exportedAt = exportedAt;
  document.hosts = entries<SSHHost, Host>(database, [](const SSHHost& h) {
    // The values are matched to members by position. The order must follow the declaration of
    // Host: label and address are both strings, so swapping them would still compile.
    return Host{h.id,
                h.label,
                h.address,
                h.port,
                h.username,
                h.groupID,
                h.tagIDs,
                h.identityID,
                h.keyID,
                h.passwordSecretRef.has_value(),
                h.allowLegacyAlgorithms,
                h.themeName,
                h.notes,
                h.startupSnippetID,
                h.osHint,
                h.jumpHostIDs,
                h.proxyType,
                h.proxyHost,
                h.proxyPort,
                h.proxyUsername,
                h.proxyPasswordSecretRef.has_value(),
                h.agentForwarding,
                h.connectionKind,
                h.serialSettings,
                h.moshSettings};
  });
  document.groups = entries<HostGroup, Group>(database, [](const HostGroup& g) {
    return Group{g.id, g.name, g.parentID, g.username, g.port, g.identityID, g.themeName, g.jumpHostID};
  });
  document.tags = entries<Tag, TagEntry>(database, [](const Tag& t) { return TagEntry{t.id, t.name}; });
  document.snippets = entries<Snippet, SnippetEntry>(database, [](const Snippet& s) {
    return SnippetEntry{s.id, s.name, s.script, s.summary, s.tagIDs};
  });
  document.identities = entries<Identity, IdentityEntry>(database, [](const Identity& i) {
    return IdentityEntry{i.id, i.name, i.username, i.keyID, i.passwordSecretRef.has_value()};
  });
  document.portForwards = entries<PortForwardRule, PortForwardEntry>(database, [](const PortForwardRule& p) {
    return PortForwardEntry{p.id,
                            p.hostID,
                            p.kind,
                            p.label,
                            p.bindAddress,
                            p.bindPort,
                            p.destinationHost,
                            p.destinationPort,
                            p.autoStart};
  });
  document.keys = entries<SSHKeyRecord, KeyEntry>(database, [](const SSHKeyRecord& k) {
    return KeyEntry{k.id, k.name, k.keyType, k.publicKey, k.certificate};
  });
  document.hostAuthorities =
      entries<HostKeyAuthority, HostAuthorityEntry>(database, [](const HostKeyAuthority& a) {
        // Algorithm, key and comment have no members of their own in the entry; they appear only
        // inside the composed line.
        return HostAuthorityEntry{a.id, a.marker, a.hostPatterns, knownHostsLine(a), a.fingerprint};
      });
  return document;
}

VaultJSONExporter::Document VaultJSONExporter::makeDocument(const AppDatabase& database, Date exportedAt) {
  // One read access covers the whole build, so the lists are not collected in separate accesses
  // with room for a write between them.
  return database.writer().read([&](Database& db) { return buildDocument(db, exportedAt); });
}

Bytes VaultJSONExporter::exportJSON(const AppDatabase& database, Date exportedAt) {
  // The argument 2 is the indent width. With its default error handling dump throws on a string
  // that is not valid UTF-8, and that exception leaves this function.
  const std::string text = makeDocument(database, exportedAt).encode().dump(2);
  return Bytes(text.begin(), text.end());
}

}  // namespace cvl
