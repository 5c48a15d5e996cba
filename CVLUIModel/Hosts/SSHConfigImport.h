#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Vault/SSHConfigParser.h"

namespace cvl {

// The rows of an OpenSSH client configuration the user may import, and their import.
struct SSHConfigImport {
  static constexpr std::int64_t maxFileBytes = 1048576;

  struct Row {
    std::int64_t index = 0;
    SSHHostDraft draft;
    bool isDuplicate = false;
    // The address passes the editor's address rules; other rows cannot be imported.
    bool isImportable = true;
    bool selected = true;

    bool operator==(const Row&) const = default;
  };

  std::vector<Row> rows;
  std::vector<SSHConfigWarning> warnings;

  // Throws SSHConfigParseError.
  SSHConfigImport(std::string_view text, const std::vector<SSHHost>& libraryHosts);

  // Writes the selected rows as hosts in the group, with their jump hosts and forwards, in
  // one write transaction: a failure writes nothing. Returns the number of hosts written.
  std::size_t importSelected(const std::optional<UUID>& groupID, const AppDatabase& database) const;

  static std::string duplicateKey(std::string_view label, std::string_view address);

 private:
  void warnProxyCommands();
  void warnUnresolvedJumps(const std::vector<SSHHost>& libraryHosts);
};

}  // namespace cvl
