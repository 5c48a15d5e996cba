/*
 * Declares the exporter, the plain structs that make up its document, and a fields template for
 * each struct. buildDocument fills the structs from the database, and encode and decode convert
 * between them and JSON. The fields templates pair every member with its JSON key, so one list of
 * names can serve both directions. Records refer to each other by UUID, and the document keeps
 * them in flat lists instead of nesting them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/MoshSettings.h"
#include "CVLCore/Records/RecordCoding.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Records/SerialSettings.h"

namespace cvl {

// The live library as one readable JSON document without secrets: a secret shows only as
// whether it is set. Dates are ISO 8601 text; nothing reads it back into the library.
class VaultJSONExporter {
 public:
  VaultJSONExporter() = delete;

  // Both constants are the member defaults of Document, so buildDocument gets them without setting
  // them itself.
  static constexpr std::string_view formatIdentifier = "vidoravev-avoz";
  static constexpr std::int64_t formatVersion = 1;

  // A new member has to be added in three places: here, in the lambda of buildDocument at the same
  // position, and in the fields overload. A member appended here but left out of the lambda would
  // still compile and keep its default value.
  struct Host {
    UUID id;
    std::string label;
    std::string address;
    // An unset port stays unset in the export; buildDocument fills in no default and does not look
    // at the group.
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<UUID> groupID;
    // The ids are copied as stored and are not checked against the tags list of the document.
    std::vector<UUID> tagIDs;
    std::optional<UUID> identityID;
    std::optional<UUID> keyID;
    // True means that the record holds a secret reference. The secret store is not asked whether
    // the item exists.
    bool hasPassword = false;
    bool allowLegacyAlgorithms = false;
    std::optional<std::string> themeName;
    std::string notes;
    std::optional<UUID> startupSnippetID;
    std::optional<std::string> osHint;
    std::vector<UUID> jumpHostIDs;
    std::optional<std::string> proxyType;
    std::optional<std::string> proxyHost;
    std::optional<std::int64_t> proxyPort;
    std::optional<std::string> proxyUsername;
    bool hasProxyPassword = false;
    bool agentForwarding = false;
    std::optional<std::string> connectionKind;
    std::optional<SerialSettings> serialSettings;
    std::optional<MoshSettings> moshSettings;
    bool operator==(const Host&) const = default;
  };

  // The tree of groups is carried by parentID alone, so a reader has to rebuild it from the flat
  // list.
  struct Group {
    UUID id;
    std::string name;
    std::optional<UUID> parentID;
    std::optional<std::string> username;
    std::optional<std::int64_t> port;
    std::optional<UUID> identityID;
    std::optional<std::string> themeName;
    std::optional<UUID> jumpHostID;
    bool operator==(const Group&) const = default;
  };

  struct TagEntry {
    UUID id;
    std::string name;
    bool operator==(const TagEntry&) const = default;
  };

  struct SnippetEntry {
    UUID id;
    std::string name;
    std::string script;
    std::string summary;
    std::vector<UUID> tagIDs;
    bool operator==(const SnippetEntry&) const = default;
  };

  struct IdentityEntry {
    UUID id;
    std::string name;
    std::string username;
    std::optional<UUID> keyID;
    bool hasPassword = false;
    bool operator==(const IdentityEntry&) const = default;
  };

  // hostID is mandatory while both destination members are optional, so a rule can be exported
  // without a destination but not without its host.
  struct PortForwardEntry {
    UUID id;
    UUID hostID;
    std::string kind;
    std::string label;
    std::string bindAddress;
    std::int64_t bindPort = 0;
    std::optional<std::string> destinationHost;
    std::optional<std::int64_t> destinationPort;
    bool autoStart = false;
    bool operator==(const PortForwardEntry&) const = default;
  };

  // Holds the public key and the optional certificate only. There is no member for the private
  // key, nor one telling whether it is stored.
  struct KeyEntry {
    UUID id;
    std::string name;
    SSHKeyType keyType = SSHKeyType::ed25519;
    std::string publicKey;
    std::optional<std::string> certificate;
    bool operator==(const KeyEntry&) const = default;
  };

  // The marker and patterns are repeated outside knownHostsLine, so a reader can use them without
  // splitting the line.
  struct HostAuthorityEntry {
    UUID id;
    std::string marker;
    std::string hostPatterns;
    std::string knownHostsLine;
    std::string fingerprint;
    bool operator==(const HostAuthorityEntry&) const = default;
  };

  struct Document {
    // The string is built explicitly because std::string has no implicit conversion from
    // std::string_view.
    std::string format = std::string(formatIdentifier);
    std::int64_t version = formatVersion;
    Date exportedAt;
    std::vector<Host> hosts;
    std::vector<Group> groups;
    std::vector<TagEntry> tags;
    std::vector<SnippetEntry> snippets;
    std::vector<IdentityEntry> identities;
    std::vector<PortForwardEntry> portForwards;
    // buildDocument sets both optional lists even when there are no records, which gives empty
    // lists. The unset state is distinct from that and stands for a document that does not carry
    // the list.
    std::optional<std::vector<KeyEntry>> keys;
    std::optional<std::vector<HostAuthorityEntry>> hostAuthorities;
    // The comparison covers exportedAt and the order of the lists, so two exports of an unchanged
    // library made at different times are not equal.
    bool operator==(const Document&) const = default;

    nlohmann::json encode() const;
    // Throws DatabaseError (decoding) for a missing required key or a value of another type.
    static Document decode(const nlohmann::json& json);
  };

  // Pretty-printed UTF-8 with sorted keys; database and encoder errors pass through.
  static Bytes exportJSON(const AppDatabase& database, Date exportedAt);
  // Opens the read access itself; code that already holds one calls buildDocument directly.
  static Document makeDocument(const AppDatabase& database, Date exportedAt);
  // Inside a read access the caller holds.
  static Document buildDocument(Database& database, Date exportedAt);
  // "@marker patterns algorithm key", then " comment" when there is one.
  static std::string knownHostsLine(const HostKeyAuthority& authority);
};

// The record is taken by non-const reference so that a visitor can assign to the members as well
// as read them. The strings are the keys of the exported format: renaming a member is harmless to
// it, while changing a string changes the format.
template <class V>
void fields(V& v, VaultJSONExporter::Host& r) {
  v("id", r.id);
  v("label", r.label);
  v("address", r.address);
  v("port", r.port);
  v("username", r.username);
  v("groupID", r.groupID);
  v("tagIDs", r.tagIDs);
  v("identityID", r.identityID);
  v("keyID", r.keyID);
  v("hasPassword", r.hasPassword);
  v("allowLegacyAlgorithms", r.allowLegacyAlgorithms);
  v("themeName", r.themeName);
  v("notes", r.notes);
  v("startupSnippetID", r.startupSnippetID);
  v("osHint", r.osHint);
  v("jumpHostIDs", r.jumpHostIDs);
  v("proxyType", r.proxyType);
  v("proxyHost", r.proxyHost);
  v("proxyPort", r.proxyPort);
  v("proxyUsername", r.proxyUsername);
  // Like hasPassword, this key carries a boolean; the reference it was derived from is not passed
  // to the visitor.
  v("hasProxyPassword", r.hasProxyPassword);
  v("agentForwarding", r.agentForwarding);
  v("connectionKind", r.connectionKind);
  v("serialSettings", r.serialSettings);
  v("moshSettings", r.moshSettings);
}

template <class V>
void fields(V& v, VaultJSONExporter::Group& r) {
  v("id", r.id);
  v("name", r.name);
  v("parentID", r.parentID);
  v("username", r.username);
  v("port", r.port);
  v("identityID", r.identityID);
  v("themeName", r.themeName);
  v("jumpHostID", r.jumpHostID);
}

template <class V>
void fields(V& v, VaultJSONExporter::TagEntry& r) {
  v("id", r.id);
  v("name", r.name);
}

template <class V>
void fields(V& v, VaultJSONExporter::SnippetEntry& r) {
  v("id", r.id);
  v("name", r.name);
  v("script", r.script);
  v("summary", r.summary);
  v("tagIDs", r.tagIDs);
}

template <class V>
void fields(V& v, VaultJSONExporter::IdentityEntry& r) {
  v("id", r.id);
  v("name", r.name);
  v("username", r.username);
  v("keyID", r.keyID);
  v("hasPassword", r.hasPassword);
}

template <class V>
void fields(V& v, VaultJSONExporter::PortForwardEntry& r) {
  v("id", r.id);
  v("hostID", r.hostID);
  v("kind", r.kind);
  v("label", r.label);
  v("bindAddress", r.bindAddress);
  v("bindPort", r.bindPort);
  v("destinationHost", r.destinationHost);
  v("destinationPort", r.destinationPort);
  v("autoStart", r.autoStart);
}

template <class V>
void fields(V& v, VaultJSONExporter::KeyEntry& r) {
  v("id", r.id);
  v("name", r.name);
  v("keyType", r.keyType);
  v("publicKey", r.publicKey);
  v("certificate", r.certificate);
}

template <class V>
void fields(V& v, VaultJSONExporter::HostAuthorityEntry& r) {
  v("id", r.id);
  v("marker", r.marker);
  v("hostPatterns", r.hostPatterns);
  v("knownHostsLine", r.knownHostsLine);
  v("fingerprint", r.fingerprint);
}

// The lists hold structs that have their own fields overloads, so a new kind of entry needs an
// overload as well as a line here.
template <class V>
void fields(V& v, VaultJSONExporter::Document& r) {
  v("format", r.format);
  v("version", r.version);
  v("exportedAt", r.exportedAt);
  v("hosts", r.hosts);
  v("groups", r.groups);
  v("tags", r.tags);
  v("snippets", r.snippets);
  v("identities", r.identities);
  v("portForwards", r.portForwards);
  v("keys", r.keys);
  v("hostAuthorities", r.hostAuthorities);
}

}  // namespace cvl
