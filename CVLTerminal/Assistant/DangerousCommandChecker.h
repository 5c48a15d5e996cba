#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// Why a proposed command is dangerous, in the order the reasons are shown.
enum class DangerReason {
  recursiveDelete,
  criticalPathDelete,
  rawDiskWrite,
  formatDisk,
  secureErase,
  forkBomb,
  permissionsChange,
  shutdown,
  firewallChange,
  lockout,
  killAll,
  remoteScript,
  encodedScript,
  criticalFileOverwrite,
  databaseDestruction,
  dataLoss,
  accountChange,
};

struct DangerReasons {
  static const std::vector<DangerReason>& allCases();
  static std::string rawValue(DangerReason reason);
  static std::optional<DangerReason> fromRawValue(std::string_view text);
  // The English sentence; the UI looks it up in its string table.
  static const char* englishMessage(DangerReason reason);
  DangerReasons() = delete;
};

// Decides whether a command line can destroy data, lock the user out or take the server
// down, and why. Pure: safe on any thread.
struct DangerousCommandChecker {
  using ReasonSet = std::set<DangerReason>;

  // Each reason at most once, in declaration order.
  static std::vector<DangerReason> reasons(std::string_view command);
  static bool isDangerous(std::string_view command);

  static void check(std::string_view text, int depth, ReasonSet& found);
  static void checkSegment(const std::string& name, const std::vector<std::string>& arguments, int depth,
                           ReasonSet& found);
  static bool isCriticalPath(std::string_view word);
  static void checkServiceControl(const std::string& name, const std::vector<std::string>& lowered,
                                  ReasonSet& found);
  static void checkGit(const std::vector<std::string>& arguments, ReasonSet& found);
  static std::optional<std::string> sshRemoteCommand(const std::vector<std::string>& arguments);

  DangerousCommandChecker() = delete;
};

}  // namespace cvl
