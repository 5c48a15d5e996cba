#pragma once

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLUIModel/Hosts/HostDraft.h"
#include "CVLUIModel/Library/Library.h"

namespace cvl::HostEditorSave {

// Stores the draft: the host, then its login and proxy passwords (new secret first, old one
// removed after), then its forwarding rules. Once the host row is written the draft takes its
// id, so a retry after a later failure updates the same host. Throws the first error.
SSHHost save(HostDraft& draft, const AppDatabase& database, SecretStore& secrets, const Library& library);

}  // namespace cvl::HostEditorSave
