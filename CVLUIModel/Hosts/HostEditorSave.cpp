/*
 * Saves an edited host in steps, with the row first because the passwords and forwarding rules are
 * filed under its id.
 */
#include "CVLUIModel/Hosts/HostEditorSave.h"

#include "CVLBase/Date/Date.h"
#include "CVLUIModel/Hosts/PortForwardDraft.h"

namespace cvl::HostEditorSave {

namespace {

// No text and empty text stay distinct, since passing no secret is how the callers below ask for
// removal.
std::optional<SecretBytes> secretOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return SecretBytes(std::string_view(*text));
}

}  // namespace

SSHHost save(HostDraft& draft, const AppDatabase& database, SecretStore& secrets, const Library& library) {
  std::optional<SSHHost> stored;
  if (draft.id) stored = database.fetchRecord<SSHHost>(*draft.id);
  auto host = draft.makeHost(stored);
  // Checked before the first write, so a bad route leaves the database as it was.
  HostRouteDraft::checkRoute(host, library.hosts, library.groups);
  auto saved = database.saveRecord(std::move(host), Date::clock::now());
  draft.id = saved.id;

  // A new password takes precedence over a removal request.
  if (draft.newPassword) {
    HostDraftConnection::savePassword(database, secrets, secretOf(draft.newPassword), saved.id);
  } else if (draft.removePassword) {
    HostDraftConnection::savePassword(database, secrets, std::nullopt, saved.id);
  }
  const auto& route = draft.route;
  if (route.newProxyPassword && route.proxyType) {
    HostDraftConnection::saveProxyPassword(database, secrets, secretOf(route.newProxyPassword), saved.id);
  } else if (route.clearsProxyPassword() && saved.proxyPasswordSecretRef) {
    HostDraftConnection::saveProxyPassword(database, secrets, std::nullopt, saved.id);
  }
  PortForwardRules::save(route.forwards, saved.id, database);
  // Read again because the password steps run after the first save and may have changed the row.
  return database.fetchRecord<SSHHost>(saved.id).value_or(saved);
}

}  // namespace cvl::HostEditorSave
