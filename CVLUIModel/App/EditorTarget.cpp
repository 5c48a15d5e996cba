/*
 * Turns an editor target into a string identity: id() visits the variant and joins a prefix for
 * the case with what tells two sheets of that case apart, which is a record's UUID, a sheet name
 * or nothing. MainWindowState::setEditor compares these strings, so targets with equal ids count
 * as one sheet even when their other fields differ.
 */
#include "CVLUIModel/App/EditorTarget.h"

#include "CVLBase/Core/Overloaded.h"

namespace cvl {
namespace {

// Two new records of one kind share an id: new hosts for different groups both give "host-new".
std::string idOrNew(const std::optional<UUID>& id) { return id ? id->uuidString() : "new"; }

}  // namespace

std::string rawValue(HardwareKeySheet sheet) {
  switch (sheet) {
    case HardwareKeySheet::generateSecureEnclave:
      return "generateSecureEnclave";
    case HardwareKeySheet::generateSecurityKey:
      return "generateSecurityKey";
    case HardwareKeySheet::importSecurityKey:
      return "importSecurityKey";
  }
  return {};
}

std::string EditorTarget::id() const {
  return std::visit(
      Overloaded{
          [](const Host& host) { return "host-" + idOrNew(host.id); },
          [](const Group& group) { return "group-" + idOrNew(group.id); },
          [](const IdentityEditor& editor) {
            // The wrap in std::optional gives both branches a common type, which a bare UUID and
            // std::nullopt lack.
            return "identity-" + idOrNew(editor.identity ? std::optional(editor.identity->id) : std::nullopt);
          },
          [](const SnippetEditor& snippet) { return "snippet-" + idOrNew(snippet.id); },
          [](const RunSnippetOnHosts& run) { return "run-" + run.snippet.id.uuidString(); },
          [](const InstallKey& install) { return "install-key-" + install.key.id.uuidString(); },
          [](const HardwareKey& hardware) { return "hardware-key-" + rawValue(hardware.sheet); },
          [](const ImportKey&) { return std::string("import-key"); },
          [](const GenerateKey&) { return std::string("generate-key"); },
          [](const ImportSSHConfig&) { return std::string("import-ssh-config"); },
          [](const CloudAccounts&) { return std::string("cloud-accounts"); },
      },
      value);
}

}  // namespace cvl
