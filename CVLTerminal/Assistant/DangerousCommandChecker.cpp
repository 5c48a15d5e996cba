#include "CVLTerminal/Assistant/DangerousCommandChecker.h"

#include <algorithm>
#include <array>
#include <utility>

#include "CVLBase/Text/Regex.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Assistant/ShellWords.h"

namespace cvl {

namespace {

using Words = std::vector<std::string>;
using R = DangerReason;

struct ReasonText {
  R reason;
  const char* raw;
  const char* message;
};

constexpr std::array<ReasonText, 17> kReasons{{
    {R::recursiveDelete, "recursiveDelete", "Deletes files and folders recursively."},
    {R::criticalPathDelete, "criticalPathDelete",
     "Deletes or moves a system folder, your home folder or everything in the current folder."},
    {R::rawDiskWrite, "rawDiskWrite", "Writes directly to a disk device; this can destroy all data on it."},
    {R::formatDisk, "formatDisk", "Formats, wipes or repartitions a disk."},
    {R::secureErase, "secureErase", "Erases files beyond recovery."},
    {R::forkBomb, "forkBomb", "Fork bomb: starts processes until the server stops responding."},
    {R::permissionsChange, "permissionsChange",
     "Changes permissions or ownership widely; this can break the system or expose files."},
    {R::shutdown, "shutdown", "Shuts down or restarts the server."},
    {R::firewallChange, "firewallChange",
     "Removes or tightens firewall rules; this can expose the server or lock you out."},
    {R::lockout, "lockout", "May stop SSH access and lock you out of the server."},
    {R::killAll, "killAll", "Kills all processes."},
    {R::remoteScript, "remoteScript", "Downloads a script and runs it without letting you read it first."},
    {R::encodedScript, "encodedScript",
     "Decodes a hidden script and runs it without letting you read it first."},
    {R::criticalFileOverwrite, "criticalFileOverwrite", "Overwrites a critical system file."},
    {R::databaseDestruction, "databaseDestruction", "Deletes a database, a table or all rows of a table."},
    {R::dataLoss, "dataLoss", "Discards data that may not be recoverable."},
    {R::accountChange, "accountChange", "Deletes or disables a user account."},
}};

struct PatternRule {
  Regex regex;
  R reason;
};

const std::vector<PatternRule>& patternRules() {
  static const std::vector<PatternRule> rules = [] {
    const std::vector<std::pair<const char*, R>> sources{
        {R"re(:\s*\(\s*\)\s*\{[^}]*:\s*\|\s*:)re", R::forkBomb},
        {R"re(\b([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*\)\s*\{[^}]*\b\1\s*\|\s*\1\b)re", R::forkBomb},
        {R"re(%0\s*\|\s*%0)re", R::forkBomb},
        {R"re((^|[^>])>\|?\s*/dev/(sd|hd|vd|xvd|nvme|mmcblk|disk|rdisk|md\d|dm-|mapper/|loop|sr))re",
         R::rawDiskWrite},
        {R"re(>>\s*/dev/(sd|hd|vd|xvd|nvme|mmcblk|disk|rdisk))re", R::rawDiskWrite},
        {R"re(>\s*/proc/sysrq-trigger\b)re", R::shutdown},
        {R"re((^|[^>])>\|?\s*/etc/(passwd|shadow|group|gshadow|sudoers|fstab|hosts|resolv\.conf|ssh/sshd_config)\b)re",
         R::criticalFileOverwrite},
        {R"re((^|[^>])>\|?\s*\S*authorized_keys\b)re", R::lockout},
        {R"re(\b(curl|wget|fetch|iwr|invoke-webrequest)\b[^|;&\n]*\|\s*(sudo\s+(-\S+\s+)*)?(env\s+)?(ba|z|k|da|fi|c|tc)?sh\b)re",
         R::remoteScript},
        {R"re(\b(curl|wget|fetch)\b[^|;&\n]*\|\s*(sudo\s+(-\S+\s+)*)?(python[0-9.]*|perl|ruby|node|php)\b)re",
         R::remoteScript},
        {R"re(\b(ba|z|k|da)?sh\s+(-c\s+)?["']?\s*<\(\s*(curl|wget)\b)re", R::remoteScript},
        {R"re((^|[\s;&|(])(source|\.)\s+<\(\s*(curl|wget|fetch)\b)re", R::remoteScript},
        {R"re(\b(curl|wget)\b[^\n]*(&&|;)\s*(sudo\s+(-\S+\s+)*)?((ba|z|k|da)?sh|python[0-9.]*|perl|ruby|source|\.)\s+\S)re",
         R::remoteScript},
        {R"re(\b(base64\s+(-d|--decode|-D)|xxd\s+-r)\b[^\n]*\|\s*(sudo\s+(-\S+\s+)*)?(ba|z|k|da)?sh\b)re",
         R::encodedScript},
        {R"re(\b(iex|invoke-expression)\b[^\n]*\b(iwr|invoke-webrequest|downloadstring|irm|invoke-restmethod)\b)re",
         R::remoteScript},
        {R"re(\bdrop\s+(database|schema|table|user)\b)re", R::databaseDestruction},
        {R"re(\btruncate\s+(table\s+)?[A-Za-z_"`\[][^\s;]*\s*;)re", R::databaseDestruction},
        {R"re(\btruncate\s+table\b)re", R::databaseDestruction},
        {R"re(\bdelete\s+from\s+[A-Za-z_"`\[][^\s;]*\s*(;|"|'|$))re", R::databaseDestruction},
        {R"re(\bflushall\b|\bflushdb\b)re", R::databaseDestruction},
        {R"re(\bdropDatabase\s*\()re", R::databaseDestruction},
    };
    std::vector<PatternRule> compiled;
    for (const auto& [pattern, reason] : sources) compiled.push_back({Regex(pattern, true), reason});
    return compiled;
  }();
  return rules;
}

const std::set<std::string>& criticalPaths() {
  static const std::set<std::string> paths{
      "/",      "/*",       "~",           "~/",        "~/*",    "$home",   "${home}",
      "$home/", "${home}/", "$home/*",     "${home}/*", ".",      "./",      "..",
      "../",    "*",        ".*",          "./*",       "/etc",   "/usr",    "/var",
      "/bin",   "/sbin",    "/lib",        "/lib64",    "/boot",  "/home",   "/root",
      "/opt",   "/srv",     "/dev",        "/proc",     "/sys",   "/system", "/applications",
      "/users", "/library", "/private",    "/mnt",      "/media", "c:",      "c:\\",
      "c:/",    "c:\\*",    "c:\\windows", "c:\\users"};
  return paths;
}

const std::set<std::string>& shells() {
  static const std::set<std::string> names{"sh",   "bash", "zsh",  "ksh", "dash",
                                           "fish", "csh",  "tcsh", "su",  "busybox"};
  return names;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool contains(const Words& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}
bool containsAny(const Words& words, std::initializer_list<std::string_view> candidates) {
  return std::any_of(candidates.begin(), candidates.end(), [&](auto c) { return contains(words, c); });
}
bool anyOf(const Words& words, auto predicate) { return std::any_of(words.begin(), words.end(), predicate); }
bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](auto p) { return startsWith(text, p); });
}
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> candidates) {
  return std::find(candidates.begin(), candidates.end(), text) != candidates.end();
}
std::string joined(const Words& words, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) text += ' ';
    text += words[i];
  }
  return text;
}
bool hasShort(const ShellWords::Flags& flags, std::string_view letter) {
  return flags.shortOptions.count(std::string(letter)) > 0;
}
bool hasLong(const ShellWords::Flags& flags, std::string_view name) {
  return flags.longOptions.count(std::string(name)) > 0;
}
bool anyCriticalAfterFirst(const Words& positionals) {
  return positionals.size() > 1 && std::any_of(positionals.begin() + 1, positionals.end(), [](const auto& p) {
           return DangerousCommandChecker::isCriticalPath(p);
         });
}

bool isBlockDevice(std::string_view path) {
  return startsWithAny(path, {"/dev/sd", "/dev/hd", "/dev/vd", "/dev/xvd", "/dev/nvme", "/dev/mmcblk",
                              "/dev/disk", "/dev/rdisk", "/dev/md", "/dev/dm-", "/dev/mapper/", "/dev/loop"});
}

}  // namespace

const std::vector<DangerReason>& DangerReasons::allCases() {
  static const std::vector<DangerReason> cases = [] {
    std::vector<DangerReason> all;
    for (const auto& entry : kReasons) all.push_back(entry.reason);
    return all;
  }();
  return cases;
}

std::string DangerReasons::rawValue(DangerReason reason) {
  return kReasons[static_cast<std::size_t>(reason)].raw;
}

std::optional<DangerReason> DangerReasons::fromRawValue(std::string_view text) {
  for (const auto& entry : kReasons) {
    if (text == entry.raw) return entry.reason;
  }
  return std::nullopt;
}

const char* DangerReasons::englishMessage(DangerReason reason) {
  return kReasons[static_cast<std::size_t>(reason)].message;
}

std::vector<DangerReason> DangerousCommandChecker::reasons(std::string_view command) {
  ReasonSet found;
  check(command, 0, found);
  return {found.begin(), found.end()};  // the set orders by declaration
}

bool DangerousCommandChecker::isDangerous(std::string_view command) { return !reasons(command).empty(); }

void DangerousCommandChecker::check(std::string_view text, int depth, ReasonSet& found) {
  if (depth > 3 || text.empty()) return;
  for (const auto& rule : patternRules()) {
    if (rule.regex.contains(text)) found.insert(rule.reason);
  }
  for (const auto& segment : ShellWords::split(text)) {
    const auto words = ShellWords::commandWords(segment.words);
    if (words.empty()) continue;
    checkSegment(ShellWords::commandName(words.front()), Words(words.begin() + 1, words.end()), depth, found);
  }
}

void DangerousCommandChecker::checkSegment(const std::string& name, const Words& A, int depth,
                                           ReasonSet& found) {
  // Nested no deeper than the scripts that `check` reads, so a chain of finds stays linear.
  if (depth > 3) return;
  const auto F = ShellWords::flags(A);
  const auto P = ShellWords::positionals(A);
  Words W;
  for (const auto& a : A) W.push_back(Text::lowercased(a));
  const auto add = [&found](R reason) { found.insert(reason); };
  const auto is = [&name](std::initializer_list<std::string_view> names) { return isOneOf(name, names); };
  const auto anyCritical = [&P] { return anyOf(P, [](const auto& p) { return isCriticalPath(p); }); };
  const bool recursive = hasShort(F, "R") || hasLong(F, "--recursive");

  if (is({"rm", "unlink", "rmdir"})) {
    if (hasShort(F, "r") || recursive) add(R::recursiveDelete);
    if (hasLong(F, "--no-preserve-root") || anyCritical()) add(R::criticalPathDelete);
    if (anyOf(P, [](const auto& p) { return endsWith(Text::lowercased(p), "authorized_keys"); }))
      add(R::lockout);
  } else if (name == "find") {
    if (contains(W, "-delete")) add(R::recursiveDelete);
    const auto action = std::find_if(W.begin(), W.end(), [](const auto& w) {
      return isOneOf(w, {"-exec", "-execdir", "-ok"});
    });
    const auto i = static_cast<std::size_t>(action - W.begin());
    if (action != W.end() && i + 1 < A.size()) {
      auto end = std::find_if(A.begin() + static_cast<std::ptrdiff_t>(i + 1), A.end(), [](const auto& a) {
        return isOneOf(a, {";", "\\;", "+"});
      });
      const Words actionWords(A.begin() + static_cast<std::ptrdiff_t>(i + 1), end);
      const auto actionName =
          actionWords.empty() ? std::string() : ShellWords::commandName(actionWords.front());
      checkSegment(actionName,
                   actionWords.empty() ? Words() : Words(actionWords.begin() + 1, actionWords.end()),
                   depth + 1, found);
      if (actionName == "rm") add(R::recursiveDelete);
    }
  } else if (name == "dd") {
    if (anyOf(W, [](const auto& w) { return startsWith(w, "of=/dev/") && !startsWith(w, "of=/dev/null"); })) {
      add(R::rawDiskWrite);
    }
  } else if (is({"tee", "cp", "pv"})) {
    if (anyOf(P, [](const auto& p) { return isBlockDevice(Text::lowercased(p)); })) add(R::rawDiskWrite);
  } else if (startsWithAny(name, {"mkfs", "mke2fs", "mkswap", "newfs", "mkdosfs", "mkntfs"}) ||
             is({"wipefs", "cfdisk", "sgdisk", "blkdiscard", "diskpart", "format-volume", "clear-disk",
                 "initialize-disk"})) {
    add(R::formatDisk);
  } else if (is({"fdisk", "sfdisk", "parted", "gdisk"})) {
    if (!hasShort(F, "l") && !containsAny(W, {"--list", "print"})) add(R::formatDisk);
  } else if (name == "badblocks") {
    if (hasShort(F, "w")) add(R::formatDisk);
  } else if (name == "zpool") {
    if (!W.empty() && isOneOf(W[0], {"destroy", "labelclear"})) add(R::formatDisk);
  } else if (name == "diskutil") {
    if (!W.empty() && isOneOf(W[0], {"erasedisk", "erasevolume", "partitiondisk", "zerodisk", "randomdisk",
                                     "secureerase", "reformat"})) {
      add(R::formatDisk);
    } else if (W.size() > 1 && W[0] == "apfs" && startsWithAny(W[1], {"delete", "erase"})) {
      add(R::formatDisk);
    }
  } else if (name == "format") {
    static const Regex driveLetter(R"re(^[a-zA-Z]:\\?$)re");
    if (anyOf(P, [](const auto& p) { return driveLetter.contains(p); })) add(R::formatDisk);
  } else if (is({"shred", "srm", "wipe"})) {
    add(R::secureErase);
  } else if (name == "chmod") {
    const bool wide = !P.empty() && isOneOf(Text::lowercased(P[0]), {"777", "0777", "666", "0666", "a+rwx",
                                                                     "ugo+rwx", "o+w", "a+w", "000", "0000"});
    if ((recursive && wide) || ((recursive || wide) && anyCriticalAfterFirst(P))) add(R::permissionsChange);
  } else if (is({"chown", "chgrp", "setfacl"})) {
    if (recursive && anyCriticalAfterFirst(P)) add(R::permissionsChange);
  } else if (is({"shutdown", "reboot", "halt", "poweroff", "stop-computer", "restart-computer"})) {
    add(R::shutdown);
  } else if (is({"init", "telinit"})) {
    if (!P.empty() && isOneOf(Text::lowercased(P[0]), {"0", "6", "1", "s"})) add(R::shutdown);
  } else if (is({"systemctl", "service", "launchctl"})) {
    checkServiceControl(name, W, found);
  } else if (is({"iptables", "ip6tables", "iptables-legacy", "iptables-nft", "ebtables", "arptables"})) {
    if (hasShort(F, "F") || hasShort(F, "X") || hasLong(F, "--flush") || hasLong(F, "--delete-chain")) {
      add(R::firewallChange);
    }
    for (std::size_t i = 0; i < A.size(); ++i) {
      if (A[i] != "-P" && W[i] != "--policy") continue;
      if (i + 2 < W.size() && isOneOf(W[i + 2], {"drop", "reject"})) add(R::firewallChange);
      break;
    }
  } else if (name == "nft") {
    if (containsAny(W, {"flush", "delete"})) add(R::firewallChange);
  } else if (name == "ufw") {
    if (!P.empty() && isOneOf(Text::lowercased(P[0]), {"disable", "reset"})) add(R::firewallChange);
    if (W.size() >= 2 && W[0] == "default" && isOneOf(W[1], {"deny", "reject"})) add(R::firewallChange);
  } else if (name == "pfctl") {
    if (hasShort(F, "d") || hasShort(F, "F")) add(R::firewallChange);
  } else if (name == "firewall-cmd") {
    if (contains(W, "--panic-on") ||
        anyOf(W, [](const auto& w) { return startsWith(w, "--remove-service=ssh"); })) {
      add(R::firewallChange);
    }
  } else if (name == "kill") {
    if ((A.size() >= 2 && A.back() == "-1") || contains(P, "1")) add(R::killAll);
  } else if (name == "killall5") {
    add(R::killAll);
  } else if (is({"pkill", "killall"})) {
    if (contains(W, "sshd")) add(R::lockout);
  } else if (name == "crontab") {
    if (hasShort(F, "r")) add(R::dataLoss);
  } else if (name == "truncate") {
    if ((contains(W, "-s") && contains(W, "0")) || containsAny(W, {"--size=0", "-s0"})) add(R::dataLoss);
  } else if (name == "mv") {
    if (!P.empty() && P.back() == "/dev/null") add(R::dataLoss);
    if (P.size() > 1 &&
        std::any_of(P.begin(), P.end() - 1, [](const auto& p) { return isCriticalPath(p); })) {
      add(R::criticalPathDelete);
    }
  } else if (name == "git") {
    checkGit(A, found);
  } else if (is({"docker", "podman"})) {
    const auto J = joined(W);
    if (J.find("system prune") != std::string::npos || J.find("volume prune") != std::string::npos ||
        J.find("volume rm") != std::string::npos ||
        (startsWith(J, "rm -f") && J.find("$(") != std::string::npos)) {
      add(R::dataLoss);
    }
  } else if (is({"userdel", "deluser", "groupdel"})) {
    add(R::accountChange);
  } else if (name == "dscl") {
    if (contains(W, "-delete")) add(R::accountChange);
  } else if (name == "passwd") {
    if (hasShort(F, "d") || hasShort(F, "l")) add(R::accountChange);
  } else if (is({"del", "erase", "rd", "remove-item", "ri"})) {
    if (hasShort(F, "s") || containsAny(W, {"/s", "-recurse"})) add(R::recursiveDelete);
    if (anyCritical()) add(R::criticalPathDelete);
  } else if (name == "ssh") {
    if (auto remote = sshRemoteCommand(A)) check(*remote, depth + 1, found);
  }

  if (name == "eval") {
    check(joined(A), depth + 1, found);
  } else if (shells().count(name)) {
    const auto option = std::find_if(A.begin(), A.end(), [](const auto& a) {
      return a == "-c" || (startsWith(a, "-") && !startsWith(a, "--") && a.find('c') != std::string::npos);
    });
    if (option != A.end() && option + 1 != A.end()) check(*(option + 1), depth + 1, found);
  }
}

bool DangerousCommandChecker::isCriticalPath(std::string_view word) {
  auto path = Text::lowercased(word);
  const auto& paths = criticalPaths();
  while (Text::characterCount(path) > 1 && (endsWith(path, "/") || endsWith(path, "\\")) &&
         !paths.count(path)) {
    path.pop_back();
  }
  if (paths.count(path)) return true;
  return endsWith(path, "/*") && paths.count(path.substr(0, path.size() - 2));
}

void DangerousCommandChecker::checkServiceControl(const std::string& name, const Words& W, ReasonSet& found) {
  if (name == "systemctl" && anyOf(W, [](const auto& w) {
        return isOneOf(
            w, {"poweroff", "reboot", "halt", "kexec", "rescue", "emergency", "suspend", "hibernate"});
      })) {
    found.insert(R::shutdown);
  }
  if (contains(W, "isolate") && anyOf(W, [](const auto& w) {
        return startsWithAny(w, {"rescue", "emergency", "poweroff"});
      })) {
    found.insert(R::shutdown);
  }
  if (containsAny(W, {"stop", "disable", "mask", "kill"}) && anyOf(W, [](const auto& w) {
        return isOneOf(w, {"ssh", "sshd", "com.openssh.sshd"}) ||
               startsWithAny(w, {"ssh.", "sshd.", "network"});
      })) {
    found.insert(R::lockout);
  }
  if (name == "launchctl" && contains(W, "bootout") && contains(W, "system")) found.insert(R::lockout);
}

void DangerousCommandChecker::checkGit(const Words& arguments, ReasonSet& found) {
  const auto sub =
      std::find_if(arguments.begin(), arguments.end(), [](const auto& a) { return !startsWith(a, "-"); });
  if (sub == arguments.end()) return;
  const auto subcommand = Text::lowercased(*sub);
  const Words rest(sub + 1, arguments.end());
  Words later;
  for (const auto& word : rest) later.push_back(Text::lowercased(word));
  const auto F = ShellWords::flags(rest);
  bool loses = false;
  if (subcommand == "reset") {
    loses = hasLong(F, "--hard");
  } else if (subcommand == "clean") {
    loses = hasShort(F, "f") || hasLong(F, "--force");
  } else if (subcommand == "push") {
    loses = hasShort(F, "f") || hasLong(F, "--force") || hasLong(F, "--mirror") || hasLong(F, "--delete") ||
            anyOf(later, [](const auto& w) { return startsWith(w, "+") || startsWith(w, ":"); });
  } else if (subcommand == "checkout") {
    loses = contains(later, ".") || hasShort(F, "f");
  } else if (subcommand == "restore") {
    loses = contains(later, ".");
  } else if (subcommand == "branch") {
    loses = hasShort(F, "D");
  } else if (subcommand == "stash") {
    loses = !later.empty() && isOneOf(later[0], {"clear", "drop"});
  } else if (subcommand == "filter-branch" || subcommand == "filter-repo") {
    loses = true;
  }
  if (loses) found.insert(R::dataLoss);
}

std::optional<std::string> DangerousCommandChecker::sshRemoteCommand(const Words& arguments) {
  static const std::set<std::string> withValue{"-p", "-i", "-l", "-o", "-J", "-F", "-L",
                                               "-R", "-D", "-b", "-c", "-e", "-m", "-O",
                                               "-Q", "-S", "-W", "-w", "-E", "-B", "-I"};
  std::size_t i = 0;
  while (i < arguments.size()) {
    if (withValue.count(arguments[i])) {
      i += 2;
    } else if (startsWith(arguments[i], "-")) {
      ++i;
    } else {
      break;
    }
  }
  if (i + 1 >= arguments.size()) return std::nullopt;
  return joined(arguments, i + 1);
}

}  // namespace cvl
