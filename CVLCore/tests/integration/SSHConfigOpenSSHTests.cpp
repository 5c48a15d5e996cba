/*
 * Uses "ssh -G" as the reference for reading and writing client configs. The same text goes to
 * SSHConfigParser and to ssh, and the host name, port, user and jumps each of them finds are
 * compared alias by alias. For the exporter, hosts are saved in an in-memory database, exported,
 * and the result is read back by both. The inputs range from a typical config through single edge
 * cases to generated libraries of awkward names. Tests skip when ssh is not installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Vault/SSHConfigExporter.h"
#include "CVLCore/Vault/SSHConfigParser.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Counted from 1 January 2001: 788918400 / 86400 = 9131 days, which is 25 years with 6 leap days,
// so 1 January 2026. The export header is checked against this date.
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400);

// What OpenSSH itself resolves for an alias: `ssh -G -F file alias`, every value of each option.
std::multimap<std::string, std::string> openSSHValues(const std::filesystem::path& config,
                                                      const std::string& alias) {
  // The "--" ends ssh's options, so an alias that starts with a dash is still taken as a host.
  const CommandResult result = runCommand({"ssh", "-G", "-F", config.string(), "--", alias});
  EXPECT_EQ(result.exitCode, 0) << alias << ": " << result.standardError;
  std::multimap<std::string, std::string> options;
  std::size_t start = 0;
  while (start < result.standardOutput.size()) {
    std::size_t end = result.standardOutput.find('\n', start);
    // A last line without a line feed is still read.
    if (end == std::string::npos) end = result.standardOutput.size();
    const std::string line = result.standardOutput.substr(start, end - start);
    const std::size_t space = line.find(' ');
    // Split at the first space only, so "user ops user" gives the value "ops user". Equal keys
    // keep their insertion order in a multimap, which preserves the order of identity files.
    if (space != std::string::npos) options.emplace(line.substr(0, space), line.substr(space + 1));
    start = end + 1;
  }
  return options;
}

// The first value of each option.
std::map<std::string, std::string> openSSHOptions(const std::filesystem::path& config,
                                                  const std::string& alias) {
  const auto values = openSSHValues(config, alias);
  return {values.begin(), values.end()};
}

// The login name without its line feed: ssh reports this user for a host whose config sets none.
std::string localUser() {
  return runCommand({"id", "-un"})
      .standardOutput.substr(0, runCommand({"id", "-un"}).standardOutput.find('\n'));
}

#define SKIP_WITHOUT_SSH()                                                \
  do {                                                                    \
    if (runCommand({"sh", "-c", "command -v ssh"}).exitCode != 0)         \
      GTEST_SKIP() << missingPackage("openssh-client", "ssh is missing"); \
  } while (false)

TEST(SSHConfigOpenSSH, ParserAgreesWithSshG) {
  SKIP_WITHOUT_SSH();
  TemporaryDirectory folder("cvl-sshconfig");
  // Mixes plain hosts with wildcards, a negated pattern, "=" with and without spaces, a quoted
  // alias, a trailing comment and a Match block that never applies.
  const std::string text =
      "Include ~/.ssh/config.d/*.conf\n"
      "Host *\n"
      "    ServerAliveInterval 30\n"
      "Host !bad *.internal web\n"
      "    HostName %h.example.com\n"
      "    User deploy\n"
      "    Port 2201\n"
      "Host bastion jump2\n"
      "    HostName 192.0.2.10\n"
      "    User = admin\n"
      "Host db\n"
      "    HostName db.internal.example\n"
      "    ProxyJump admin@bastion:22,jump2\n"
      "    LocalForward 5432 localhost:5432\n"
      "    DynamicForward 127.0.0.1:1080\n"
      "Match exec false\n"
      "    User matched\n"
      "Host \"quoted\"\n"
      "    HostName=10.1.2.3\n"
      "    Port 2022 # comment\n"
      "Host plain\n";
  const auto config = folder.writeFile("config", text);
  const SSHConfigImportResult result = SSHConfigParser::parseSSHConfig(text, {});
  // In file order web, bastion, jump2, db, quoted and plain. Wildcards and the negated pattern
  // name no single host and yield none.
  ASSERT_EQ(result.hosts.size(), 6U);
  const std::string me = localUser();
  for (const SSHHostDraft& draft : result.hosts) {
    const auto options = openSSHOptions(config, draft.alias);
    // For web the "%h" has to be expanded, giving "web.example.com".
    EXPECT_EQ(options.at("hostname"), draft.effectiveAddress()) << draft.alias;
    EXPECT_EQ(options.at("port"), std::to_string(draft.port.value_or(22))) << draft.alias;
    EXPECT_EQ(options.at("user"), draft.user.value_or(me)) << draft.alias;
    const auto jump = options.find("proxyjump");
    // ssh leaves the option out when there is no jump, which is compared as an empty string.
    EXPECT_EQ(jump == options.end() ? std::string() : jump->second, draft.proxyJump.value_or(""))
        << draft.alias;
  }
  // The host at index 3 is db; the user and port of "admin@bastion:22" are cut away.
  EXPECT_EQ(result.hosts[3].proxyJumpHosts(), (std::vector<std::string>{"bastion", "jump2"}));
  EXPECT_EQ(result.warnings.size(), 3U);  // Include, Host *, Match
}

TEST(SSHConfigOpenSSH, ExportReadsBackAndKeepsHostileAddressesOut) {
  SKIP_WITHOUT_SSH();
  TemporaryDirectory folder("cvl-sshexport");
  const AppDatabase database = AppDatabase::inMemoryDatabase();
  // Supplies port and user to a host that sets neither, which is the "web" with a small letter
  // below.
  HostGroup group;
  group.name = "ops";
  group.port = 2222;
  group.username = "ops user";
  group = database.saveRecord(group, kNow);
  // Applies the change before saving and returns the saved record, because later hosts refer to
  // its id in their jump lists. A jump host therefore has to be added before the hosts that use
  // it.
  const auto add = [&](const std::string& label, const std::string& address, auto&& change) {
    SSHHost host;
    host.label = label;
    host.address = address;
    change(host);
    return database.saveRecord(host, kNow);
  };
  const auto nothing = [](SSHHost&) {};
  const SSHHost bastion = add("Bastion Host #1", "bastion.example", nothing);
  add("Web", "web.example", [&](SSHHost& h) {
    h.port = 2201;
    h.username = "deploy";
    h.jumpHostIDs = {bastion.id};
    h.agentForwarding = true;
  });
  // Differs from "Web" in case alone, and the exporter counts that as a clash: this one becomes
  // "web-2".
  add("web", "10.0.0.7", [&](SSHHost& h) { h.groupID = group.id; });
  add("proxied", "internal.example", [](SSHHost& h) {
    h.proxyType = "socks5";
    h.proxyHost = "proxy.example";
    h.proxyPort = 1080;
  });
  add("v6", "[2001:db8::1]", nothing);
  const SSHHost eu = add("prod(eu)", "eu.example", nothing);
  add("api", "api.example", [&](SSHHost& h) { h.jumpHostIDs = {eu.id}; });
  // Shell syntax, a "%" token and a space, none of which may reach a file where an address can end
  // up in a command. The hosts also get an HTTP proxy, the case in which the exporter would write
  // such a command.
  const std::vector<std::string> hostile = {
      "evil.example;touch /tmp/cvl-pwned", "$(id).example", "a`id`b", "x.example%h", "host name", "a|b"};
  std::vector<UUID> hostileIDs;
  for (const std::string& address : hostile) {
    // The size is read before the new id is appended, so the labels run from hostile0 to hostile5.
    // That keeps label order and creation order the same for the comparison of skipped ids.
    hostileIDs.push_back(add("hostile" + std::to_string(hostileIDs.size()), address, [](SSHHost& h) {
                           h.proxyType = "http";
                           h.proxyHost = "proxy.example";
                           h.proxyPort = 3128;
                         }).id);
  }
  add("mosh box", "m.example", [](SSHHost& h) { h.connectionKind = "mosh"; });

  const SSHConfigExporter::Result exported = SSHConfigExporter::exportSSHConfig(database, kNow);
  EXPECT_EQ(exported.skippedHostIDs, hostileIDs);
  EXPECT_EQ(exported.nonSSHHostIDs.size(), 1U);
  EXPECT_EQ(exported.text.substr(0, exported.text.find('\n')),
            "# Exported by CorvelSSH on 2026-01-01T00:00:00Z.");
  // The address must not appear anywhere in the text, so a skipped host may not leave it in a
  // comment either.
  for (const std::string& address : hostile)
    EXPECT_EQ(exported.text.find(address), std::string::npos) << address;
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const auto& host : exported.renamedHosts) renamed.emplace_back(host.hostLabel, host.alias);
  // Spaces become dashes, and "#" and parentheses are dropped.
  EXPECT_EQ(renamed, (std::vector<std::pair<std::string, std::string>>{
                         {"Bastion Host #1", "Bastion-Host-1"}, {"prod(eu)", "prodeu"}, {"web", "web-2"}}));

  const auto config = folder.writeFile("config", exported.text);
  // An empty proxyjump or proxycommand means that ssh should not report that option.
  struct Expected {
    std::string alias, hostname, port, user, proxyjump, proxycommand;
  };
  const std::string me = localUser();
  // The jump columns hold aliases, not labels: api jumps through "prodeu", the new name of
  // "prod(eu)".
  const Expected expected[] = {
      {"Bastion-Host-1", "bastion.example", "22", me, "", ""},
      {"Web", "web.example", "2201", "deploy", "Bastion-Host-1", ""},
      {"proxied", "internal.example", "22", me, "", "nc -X 5 -x proxy.example:1080 %h %p"},
      {"v6", "[2001:db8::1]", "22", me, "", ""},
      {"web-2", "10.0.0.7", "2222", "ops user", "", ""},
      {"prodeu", "eu.example", "22", me, "", ""},
      {"api", "api.example", "22", me, "prodeu", ""},
  };
  for (const Expected& row : expected) {
    // Searched as a whole line, so "web-2" cannot be satisfied by a longer alias and an alias
    // cannot hide in a list of patterns.
    ASSERT_NE(exported.text.find("\nHost " + row.alias + "\n"), std::string::npos) << exported.text;
    const auto options = openSSHOptions(config, row.alias);
    EXPECT_EQ(options.at("hostname"), row.hostname) << row.alias;
    EXPECT_EQ(options.at("port"), row.port) << row.alias;
    EXPECT_EQ(options.at("user"), row.user) << row.alias;
    EXPECT_EQ(options.contains("proxyjump") ? options.at("proxyjump") : "", row.proxyjump) << row.alias;
    EXPECT_EQ(options.contains("proxycommand") ? options.at("proxycommand") : "", row.proxycommand)
        << row.alias;
  }
}

// Each file is read by the import and by `ssh -G`; an alias the import proposes no host for
// must resolve in ssh to itself, untouched by the file.
TEST(SSHConfigOpenSSH, ImportReadsEachCaseAsSshGDoes) {
  SKIP_WITHOUT_SSH();
  TemporaryDirectory folder("cvl-sshconfig-cases");
  // Far longer than a usual host name; the case using it gives a second, short HostName after it
  // to see which one counts.
  const std::string longName(300, 'x');
  struct Case {
    std::string text;
    // Names to ask ssh about, including ones the text is meant to exclude.
    std::vector<std::string> aliases;
  };
  // In the third case "!b*" takes b out of the first block, so b gets user bee and port 22 while a
  // and c get port 2200. Other rows set ProxyJump and ProxyCommand in both orders, or quote and
  // escape values. Several use a bare carriage return, vertical tab, form feed or a Unicode line
  // separator, which some line splitters treat as a line end; the import has to divide the text
  // where ssh does.
  const Case cases[] = {
      {"Host web1 web2 !web2\n  User deploy\n", {"web1", "web2"}},
      {"Host a !a\n  HostName b\n", {"a"}},
      {"Host a b !b* c\n  Port 2200\nHost b\n  User bee\n", {"a", "b", "c"}},
      {"Host a\n  HostName 'b'\n  User 'ann'\n  IdentityFile '~/.ssh/my key'\n", {"a"}},
      {"Host a\n  HostName b\\ c\n  User \"o'brien\"\n  IdentityFile ~/k\\\"q\n  IdentityFile \"~/two "
       "words\"\n",
       {"a"}},
      {"Host a\n  User a#b # note\n  Port = 2201\n  IdentityFile=~/x\\y\n", {"a"}},
      {"Host a\n  ProxyCommand ssh -W %h:%p gw # via gw\n  ProxyJump j\n", {"a"}},
      {"Host a\n  ProxyJump ann@j:2200,k\n  ProxyCommand nc %h %p\n", {"a"}},
      {"Host a\n  ProxyCommand none\n  ProxyJump j\nHost b\n  ProxyJump none\n  ProxyCommand nc %h %p\n",
       {"a", "b"}},
      {"Host a\rHostName b\n", {"a", "b"}},
      {"Host a\x0bHostName b\nHost c\x0cHostName d\n", {"a", "b", "c", "d"}},
      {"Host a\xc2\x85HostName b\nHost c\xe2\x80\xa8HostName d\xe2\x80\xa9Port 2\n", {"a", "c"}},
      {"Host a\r\n  HostName b\r\n  User ann\r\n", {"a"}},
      {"Host a\n  HostName " + longName + "\n  HostName b\n", {"a"}},
  };
  const std::string me = localUser();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    const auto config = folder.writeFile("config", row.text);
    const SSHConfigImportResult result = SSHConfigParser::parseSSHConfig(row.text, {});
    for (const std::string& alias : row.aliases) {
      SCOPED_TRACE(alias);
      const auto values = openSSHValues(config, alias);
      // Gives an empty string for an option ssh did not print, so that it compares with an unset
      // field of the draft.
      const auto first = [&](const std::string& key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
      };
      std::vector<std::string> identities;
      for (auto [at, end] = values.equal_range("identityfile"); at != end; ++at) {
        if (at->second != "none") identities.push_back(at->second);
      }
      const auto draft = std::find_if(result.hosts.begin(), result.hosts.end(),
                                      [&](const SSHHostDraft& host) { return host.alias == alias; });
      if (draft == result.hosts.end()) {
        EXPECT_EQ(first("hostname"), alias);
        EXPECT_EQ(first("port"), "22");
        EXPECT_EQ(first("user"), me);
        EXPECT_EQ(first("proxyjump"), "");
        EXPECT_EQ(first("proxycommand"), "");
        continue;
      }
      EXPECT_EQ(first("hostname"), draft->effectiveAddress());
      EXPECT_EQ(first("port"), std::to_string(draft->port.value_or(22)));
      EXPECT_EQ(first("user"), draft->user.value_or(me));
      if (draft->identityFiles.empty()) {
        // Without an IdentityFile ssh lists its built-in defaults, which vary between versions, so
        // just their common prefix is checked.
        for (const std::string& file : identities) EXPECT_TRUE(file.starts_with("~/.ssh/id_")) << file;
      } else {
        EXPECT_EQ(identities, draft->identityFiles);
      }
      EXPECT_EQ(first("proxyjump"), draft->proxyJump.value_or(""));
      // Compares whether a command is set, not its text.
      EXPECT_EQ(!first("proxycommand").empty(), draft->proxyCommand.has_value());
    }
  }
}

// Libraries of awkward names, users and addresses: every exported file is read by `ssh -G`
// for each of its hosts, and the import gives back each host's address, port and user.
TEST(SSHConfigOpenSSH, EveryExportReadsBackInSshAndInTheImport) {
  SKIP_WITHOUT_SSH();
  TemporaryDirectory folder("cvl-sshexport-property");
  // Used for labels and for user names: quotes, comment signs, backslashes, blanks at either end,
  // and words or signs with a meaning in the config syntax.
  const std::vector<std::string> texts = {"",
                                          "o'brien",
                                          "#ann",
                                          "a#b",
                                          "back\\slash",
                                          "two words",
                                          "tab\tin",
                                          "quote\"d",
                                          "\xc3\xbcnic\xc3\xb6"
                                          "de",
                                          "trail\\",
                                          "'",
                                          "ends ",
                                          "-lead",
                                          "none",
                                          "at@sign",
                                          "x:22",
                                          "%h",
                                          "=",
                                          "=eq",
                                          " lead"};
  // Includes addresses the exporter may refuse; the loop below leaves out whatever it reports as
  // skipped.
  const std::vector<std::string> addresses = {
      "web.example", "10.0.0.7", "[2001:db8::1]", "a_b-c.example", "bad host", "x'y", "#z"};
  // Each character ssh refuses in a host name on its command line, in a label of its own, and
  // jumps through such hosts.
  const std::string refused = "$&;(){}<>|`";
  // A fixed seed, and "%" in place of a standard distribution, give the same libraries with any
  // standard library, so a failure can be repeated from its library number.
  std::mt19937 random(96);
  const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  for (int library = 0; library < 9; ++library) {
    SCOPED_TRACE(library);
    const AppDatabase database = AppDatabase::inMemoryDatabase();
    std::vector<SSHHost> hosts;
    // Libraries 0 to 7 are drawn at random; this last one uses a fixed set of labels.
    if (library == 8) {
      std::vector<std::string> labels = {"a&b", "prod(eu)", "web$1", "-lead", "--", "(", "$HOME"};
      for (char c : refused) labels.push_back(std::string("x") + c + "y");
      for (const std::string& label : labels) {
        SSHHost host;
        host.label = label;
        host.address = pick(addresses);
        // Each host jumps through the one before it, so the alias of nearly every label here is
        // also used as a jump name.
        if (!hosts.empty()) host.jumpHostIDs = {hosts.back().id};
        hosts.push_back(database.saveRecord(host, kNow));
      }
    }
    for (int index = 0; library < 8 && index < 12; ++index) {
      SSHHost host;
      // The number keeps labels apart, for instance "o'brien304" for library 3 and index 4, so the
      // sort below has no ties.
      host.label = pick(texts) + std::to_string(library * 100 + index);
      host.address = pick(addresses);
      if (random() % 3 != 0) host.username = pick(texts);
      // From 1 to 65535, so never the invalid port 0.
      if (random() % 2 == 0) host.port = 1 + random() % 65535;
      // Jumps go to hosts already saved, which rules out cycles.
      if (!hosts.empty() && random() % 3 == 0) host.jumpHostIDs = {hosts[random() % hosts.size()].id};
      hosts.push_back(database.saveRecord(host, kNow));
    }
    const auto exported = SSHConfigExporter::exportSSHConfig(database, kNow);
    const auto config = folder.writeFile("config", exported.text);
    const SSHConfigImportResult read = SSHConfigParser::parseSSHConfig(exported.text, {});
    EXPECT_TRUE(read.warnings.empty()) << exported.text;
    // An alias of no host makes ssh read the whole file, so a syntax error shows even when hosts
    // were skipped.
    const auto probe = runCommand({"ssh", "-G", "-F", config.string(), "cvl-not-a-host"});
    EXPECT_EQ(probe.exitCode, 0) << probe.standardError << exported.text;

    // Drafts come in file order and the exporter writes hosts by label, so sorting the same way
    // lets the two lists be walked in step. Aliases may have been changed and could not serve as a
    // key.
    std::sort(hosts.begin(), hosts.end(),
              [](const SSHHost& a, const SSHHost& b) { return a.label < b.label; });
    auto draft = read.hosts.begin();
    for (const SSHHost& host : hosts) {
      if (std::find(exported.skippedHostIDs.begin(), exported.skippedHostIDs.end(), host.id) !=
          exported.skippedHostIDs.end())
        continue;
      ASSERT_NE(draft, read.hosts.end()) << exported.text;
      SCOPED_TRACE(draft->alias);
      // An empty user name counts as none, because the export leaves it out.
      const std::optional<std::string> user =
          host.username && !host.username->empty() ? host.username : std::nullopt;
      EXPECT_EQ(draft->effectiveAddress(), host.address);
      EXPECT_EQ(draft->port.value_or(22), host.port.value_or(22));
      EXPECT_EQ(draft->user, user);
      EXPECT_FALSE(draft->alias.starts_with("-"));
      EXPECT_EQ(draft->alias.find_first_of(refused), std::string::npos);
      // ssh reads an alias with "@" as a user and host.
      if (draft->alias.find('@') == std::string::npos) {
        auto options = openSSHOptions(config, draft->alias);
        // On a missing option the index yields an empty string, which shows up as a mismatch and
        // does not throw.
        EXPECT_EQ(options["hostname"], host.address);
        EXPECT_EQ(options["port"], std::to_string(host.port.value_or(22)));
        EXPECT_EQ(options["user"], user.value_or(localUser()));
        // A jump is a name ssh is given on its command line again.
        if (options.contains("proxyjump")) {
          for (const std::string& jump : draft->proxyJumpHosts()) {
            // Passed without "--", so a jump alias starting with a dash would be read as an option
            // and fail here.
            const auto proxy = runCommand({"ssh", "-G", "-F", config.string(), jump});
            EXPECT_EQ(proxy.exitCode, 0) << jump << ": " << proxy.standardError;
          }
        }
      }
      // Moves on only for exported hosts; skipped ones have no draft to consume.
      ++draft;
    }
    // A draft left over would be a host the import read from the file but the library never had.
    EXPECT_EQ(draft, read.hosts.end());
  }
}

}  // namespace
}  // namespace cvl
