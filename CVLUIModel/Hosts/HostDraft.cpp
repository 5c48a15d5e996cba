/*
 * Converts hosts and groups to editable drafts and drafts back to records. A draft holds ports as
 * text and absent names as empty strings; the way back trims, parses and validates them, throwing
 * before any record is returned. Nothing is written to a database here: the make functions return
 * a record for the caller to save.
 */
#include "CVLUIModel/Hosts/HostDraft.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/QuickConnectTarget.h"
#include "CVLUIModel/Hosts/DraftText.h"
#include "CVLUIModel/Hosts/Inheritance.h"

namespace cvl {

std::optional<HostEnvironment::Problem> EnvironmentEntry::problem() const {
  auto trimmedName = DraftText::spaceTrimmed(name);
  // A row left wholly blank is no error, as makeHost skips it too. A value without a name still
  // goes to validation. One row is checked by itself here, so clashes between rows show up in
  // makeHost.
  if (trimmedName.empty() && value.empty()) return std::nullopt;
  return HostEnvironment::validateEntry(trimmedName, value);
}

HostDraft HostDraft::empty(std::optional<UUID> groupID) {
  HostDraft draft;
  draft.groupID = groupID;
  return draft;
}

// The saved password is reduced to a flag and its secret is not read. Environment rows get new
// ids, so two drafts built separately from one host that has variables are not equal.
HostDraft::HostDraft(const SSHHost& host)
    : id(host.id),
      label(host.label),
      address(host.address),
      port(DraftText::numberText(host.port)),
      username(DraftText::orEmpty(host.username)),
      groupID(host.groupID),
      tagIDs(host.tagIDs),
      identityID(host.identityID),
      keyID(host.keyID),
      allowLegacyAlgorithms(host.allowLegacyAlgorithms),
      themeName(host.themeName),
      notes(host.notes),
      hasSavedPassword(host.passwordSecretRef.has_value()),
      startupSnippetID(host.startupSnippetID),
      route(host),
      connectionKind(host.connectionKind),
      serialSettings(host.serialSettings.value_or(SerialSettings())),
      moshSettings(host.moshSettings.value_or(MoshSettings())) {
  // std::map orders names by code point already.
  for (const auto& [name, value] : host.environment) environment.push_back({UUID(), name, value});
}

HostDraft QuickConnectTarget::hostDraft() const {
  auto draft = HostDraft::empty();
  draft.label = host;
  draft.address = host;
  // The default port is left blank, and parsePort later reads blank as no port, so the host stores
  // none.
  draft.port = port == defaultPort ? std::string() : std::to_string(port);
  draft.username = username;
  return draft;
}

HostDraftConnection HostDraft::connection() const {
  HostDraftConnection fields;
  fields.address = address;
  fields.connectionKind = connectionKind;
  fields.serialSettings = serialSettings;
  fields.moshSettings = moshSettings;
  return fields;
}

std::optional<std::int64_t> HostDraft::parsePort(std::string_view text) {
  auto trimmed = DraftText::spaceTrimmed(text);
  if (trimmed.empty()) return std::nullopt;
  auto number = Text::decimalInteger(trimmed);
  // " 2222 " gives 2222, while "0" and "65536" throw. Blank text has already returned above, so it
  // never counts as invalid.
  if (!number || *number < 1 || *number > 65535) throw HostDraftError::invalidPort();
  return number;
}

SSHHost HostDraft::makeHost(const std::optional<SSHHost>& existing) const {
  const auto fields = connection();
  // The order of these checks decides which error the user sees first: address, then port, then
  // environment.
  const auto validatedAddress = fields.validatedAddress();
  const auto parsedPort = parsePort(port);
  const auto trimmedLabel = DraftText::trimmed(label);
  const auto trimmedUsername = DraftText::trimmed(username);

  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : environment) {
    auto trimmedName = DraftText::spaceTrimmed(entry.name);
    // Must match the blank test in EnvironmentEntry::problem, or a row shown without a problem
    // could fail on saving.
    if (trimmedName.empty() && entry.value.empty()) continue;
    entries.emplace_back(std::move(trimmedName), entry.value);
  }
  HostEnvironment::Variables variables;
  try {
    variables = HostEnvironment::validate(entries);
  } catch (const HostEnvironment::Problem& problem) {
    throw HostDraftError::environment(problem);
  }
  // Runs on the validated variables, so the names compared are already trimmed.
  if (fields.kind() == HostConnectionKind::local) {
    for (const auto& [name, value] : variables) {
      if (LocalShell::refusesHostVariable(name)) throw HostDraftError::refusedLocalVariable(name);
    }
  }

  SSHHost host;
  if (existing) {
    // Starting from the stored record carries over what the steps below do not set. Without one,
    // the draft's id is reused if it has one, so a host whose row has vanished comes back under
    // the same id.
    host = *existing;
  } else {
    host.id = id.value_or(UUID());
    host.updatedAt = Date::clock::now();
  }
  host.label = trimmedLabel.empty() ? fields.defaultLabel(validatedAddress) : trimmedLabel;
  host.address = validatedAddress;
  host.port = parsedPort;
  host.username = DraftText::nonEmpty(trimmedUsername);
  host.groupID = groupID;
  host.tagIDs = tagIDs;
  host.identityID = identityID;
  host.keyID = keyID;
  host.allowLegacyAlgorithms = allowLegacyAlgorithms;
  host.themeName = themeName;
  host.notes = notes;
  host.environment = std::move(variables);
  host.startupSnippetID = startupSnippetID;
  // The route and the connection settings are applied last, so what they write wins over the
  // assignments above.
  route.apply(host);
  fields.applyConnectionSettings(host);
  return host;
}

GroupDraft GroupDraft::empty(std::optional<UUID> parentID) {
  GroupDraft draft;
  draft.parentID = parentID;
  return draft;
}

GroupDraft::GroupDraft(const HostGroup& group)
    : id(group.id),
      name(group.name),
      parentID(group.parentID),
      username(DraftText::orEmpty(group.username)),
      port(DraftText::numberText(group.port)),
      identityID(group.identityID),
      themeName(group.themeName),
      jumpHostID(group.jumpHostID) {}

HostGroup GroupDraft::makeGroup(const std::optional<HostGroup>& existing, const std::vector<HostGroup>& groups) const {
  auto trimmedName = DraftText::trimmed(name);
  if (trimmedName.empty()) throw HostDraftError::missingName();
  // Moving A under its own child B is refused, because the chain from B upwards contains A. A new
  // group without an id cannot have children yet, so it needs no check.
  if (id && parentID && Inheritance::chainContains(*parentID, *id, groups)) throw HostDraftError::groupCycle();
  auto trimmedUsername = DraftText::trimmed(username);
  HostGroup group;
  if (existing) {
    group = *existing;
  } else {
    group.id = id.value_or(UUID());
    group.updatedAt = Date::clock::now();
  }
  group.name = trimmedName;
  group.parentID = parentID;
  group.username = DraftText::nonEmpty(trimmedUsername);
  // Groups share the host's port rule: blank means none, and anything outside 1 to 65535 throws.
  group.port = HostDraft::parsePort(port);
  group.identityID = identityID;
  group.themeName = themeName;
  group.jumpHostID = jumpHostID;
  return group;
}

}  // namespace cvl
