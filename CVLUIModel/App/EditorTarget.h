#pragma once

#include <optional>
#include <string>
#include <variant>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLUIModel/Hosts/HostDraft.h"

namespace cvl {

// The kinds of hardware-key sheet the credentials views open.
enum class HardwareKeySheet { generateSecureEnclave, generateSecurityKey, importSecurityKey };
std::string rawValue(HardwareKeySheet sheet);

// Which editor sheet of the main window is open, with what it starts from. The drafts of the
// host, group and snippet editors are named by the id of the record they edit (none: new).
struct EditorTarget {
  struct Host {
    std::optional<UUID> id;
    // The group a new host starts in.
    std::optional<UUID> groupID = std::nullopt;
    // What a new host starts from, in place of the empty draft.
    std::optional<HostDraft> draft = std::nullopt;
  };
  struct Group {
    std::optional<UUID> id;
    // The parent a new group starts under.
    std::optional<UUID> parentID = std::nullopt;
  };
  struct IdentityEditor {
    std::optional<Identity> identity;
  };
  struct SnippetEditor {
    std::optional<UUID> id;
  };
  struct RunSnippetOnHosts {
    Snippet snippet;
  };
  struct InstallKey {
    SSHKeyRecord key;
  };
  struct HardwareKey {
    HardwareKeySheet sheet;
  };
  struct ImportKey {};
  struct GenerateKey {};
  struct ImportSSHConfig {};
  struct CloudAccounts {};

  using Case = std::variant<Host, Group, IdentityEditor, SnippetEditor, RunSnippetOnHosts, InstallKey, HardwareKey,
                            ImportKey, GenerateKey, ImportSSHConfig, CloudAccounts>;
  Case value;

  // The sheet's identity: a target with the same id keeps the open sheet.
  std::string id() const;
};

}  // namespace cvl
