/*
 * Feeds ssh_config text to the parser and compares the host drafts and the warnings, which carry
 * line numbers, with what is expected. Input that is too large or binary throws, while a bad line
 * or value only adds a warning and parsing goes on. Settings apply to the drafts named by the
 * current Host line, and for single values the first one stays. The last test turns drafts and
 * their forwards into stored records.
 */
#include <gtest/gtest.h>

#include "CVLCore/Vault/SSHConfigParser.h"

namespace cvl {
namespace {

using Kind = SSHConfigWarning::Kind;

SSHConfigImportResult parse(const std::string& text, SSHConfigParser::Limits limits = {}) {
  return SSHConfigParser::parseSSHConfig(text, limits);
}

// If nothing is thrown, ADD_FAILURE marks the test as failed. The value returned after it only
// completes the function; it equals the error one caller expects, so the comparison alone would
// not notice.
SSHConfigParseError parseError(const std::string& text, SSHConfigParser::Limits limits = {}) {
  try {
    parse(text, limits);
  } catch (const SSHConfigParseError& error) {
    return error;
  }
  ADD_FAILURE() << "parsed";
  return SSHConfigParseError::binaryContent();
}

TEST(SSHConfigParser, InputChecks) {
  SSHConfigParser::Limits small;
  small.maxBytes = 16;
  EXPECT_EQ(parse("Host abcdefghijk", small).hosts.size(), 1U);  // exactly 16 bytes
  EXPECT_EQ(parseError("Host abcdefghijkl", small), SSHConfigParseError::inputTooLarge(16));
  // The explicit length keeps the text going past its NUL byte. At 18 bytes it is both too large
  // and binary, which shows that the size is checked first.
  EXPECT_EQ(parseError(std::string("Host a\0bcdefghijkl", 18), small),
            SSHConfigParseError::inputTooLarge(16));
  EXPECT_EQ(parseError(std::string("Host a\n  Port 22\n\0", 18)), SSHConfigParseError::binaryContent());
}

TEST(SSHConfigParser, HostsSettingsAndWarnings) {
  // The numbers in the comments are the line numbers the warnings must carry, so adding or
  // removing a line here shifts the expected values below.
  const std::string text =
      "# defaults\n"
      "User nobody\n"  // before any Host: skipped
      "Host *\n"       // 3
      "  User everyone\n"
      "Host web *.example !bad\r\n"  // 5
      "  HostName %h.example.com\n"
      "  Port=2222\n"
      "  User deploy\n"
      "  IdentityFile ~/.ssh/id_ed25519\n"
      "  IdentityFile ~/.ssh/id_ed25519\n"
      "  IdentityFile none\n"
      "  ForwardAgent YES\n"
      "  ProxyJump admin@bastion:2200,[fe80::1]:22\n"
      "  LocalForward 8080 localhost:80\n"  // 14
      "  LocalForward *:8081 db:5432\n"
      "  RemoteForward :0 localhost:22\n"
      "  DynamicForward 1080\n"
      "  LocalForward 9000 9001\n"    // 18: bare destination port
      "  DynamicForward 1 2\n"        // 19
      "  Include other.conf\n"        // 20
      "  Port 99\n"                   // first wins
      "Host \"two words\" \"\" db\n"  // 22
      "  Port 70000\n"                // 23: two warnings
      "  HostName 100%%-%H\n"
      "  Ciphers\n"
      "  SomeOption \"\"\n"  // 26
      "  ProxyJump none\n"
      "  ProxyJump other\n"
      "Match host x\n"  // 29
      "  User matched\n"
      "Host web\n"  // 31: joins the first draft
      "  User second\n"
      "  Port 22#x\n"  // 33: port already set
      "Host \"open\n"  // 34
      "Host q\n"
      "  Port==22\n"       // 36: only the first "=" separates
      "  User \"a\tb\"\n"  // 37: control character
      "  Port 22 #x\n";
  const SSHConfigImportResult result = parse(text);
  ASSERT_EQ(result.hosts.size(), 4U);
  const SSHHostDraft& web = result.hosts[0];
  EXPECT_EQ(web.alias, "web");
  // The second "Host web" block adds to this draft, which keeps the line of the first.
  EXPECT_EQ(web.line, 5);
  // %h stands for the alias, here "web".
  EXPECT_EQ(web.hostName, "web.example.com");
  EXPECT_EQ(web.port, 2222);
  EXPECT_EQ(web.user, "deploy");
  // The repeated path is stored once and "none" adds nothing.
  EXPECT_EQ(web.identityFiles, (std::vector<std::string>{"~/.ssh/id_ed25519"}));
  EXPECT_EQ(web.forwardAgent, true);
  EXPECT_EQ(web.proxyJumpHosts(), (std::vector<std::string>{"bastion", "[fe80::1]:22"}));
  EXPECT_EQ(web.forwards, (std::vector<SSHConfigForward>{
                              {PortForwardKind::local, "127.0.0.1", 8080, "localhost", 80},
                              {PortForwardKind::local, "0.0.0.0", 8081, "db", 5432},
                              {PortForwardKind::remote, "0.0.0.0", 0, "localhost", 22},
                              {PortForwardKind::dynamic, "127.0.0.1", 1080, std::nullopt, std::nullopt}}));
  EXPECT_EQ(result.hosts[1].alias, "two words");
  // "%%" turns into "%", and the unknown "%H" stays as written.
  EXPECT_EQ(result.hosts[1].hostName, "100%-%H");
  // "none" is stored as an empty text, not as absent, so the later "ProxyJump other" finds the
  // setting taken.
  EXPECT_EQ(result.hosts[1].proxyJump, "");
  EXPECT_TRUE(result.hosts[1].proxyJumpHosts().empty());
  EXPECT_EQ(result.hosts[1].port, std::nullopt);
  EXPECT_EQ(result.hosts[2].alias, "db");
  EXPECT_EQ(result.hosts[3].alias, "q");
  // The rejected "=22" left the port unset, so the later valid line could still fill it.
  EXPECT_EQ(result.hosts[3].port, 22);
  // The user from the "Host *" block is not passed on to other hosts, and the value with a tab is
  // refused.
  EXPECT_EQ(result.hosts[3].user, std::nullopt);

  // Port 70000 is reported twice because its block names two hosts, "two words" and "db". Settings
  // before the first Host line and the empty alias leave no warning.
  EXPECT_EQ(result.warnings, (std::vector<SSHConfigWarning>{
                                 {3, Kind::wildcardBlockIgnored, "*"},
                                 {18, Kind::invalidValue, "LocalForward"},
                                 {19, Kind::invalidValue, "DynamicForward"},
                                 {20, Kind::includeSkipped, "other.conf"},
                                 {23, Kind::invalidValue, "Port 70000"},
                                 {23, Kind::invalidValue, "Port 70000"},
                                 {26, Kind::invalidValue, "SomeOption"},
                                 {29, Kind::matchBlockSkipped, "host x"},
                                 {34, Kind::unbalancedQuote, "line ignored"},
                                 {36, Kind::invalidValue, "Port =22"},
                                 {37, Kind::invalidValue, "User"},
                             }));
  EXPECT_EQ(web.user, "deploy");  // the second block fills only absent fields
}

TEST(SSHConfigParser, LimitsOnLinesHostsAndLists) {
  SSHConfigParser::Limits limits;
  limits.maxLineLength = 20;
  limits.maxHosts = 2;
  // The User line has 7 + 13 = 20 bytes and just fits; the second Host line has 5 + 16 = 21 and is
  // dropped.
  std::string text = "Host a b c\n  User " + std::string(13, 'u') + "\nHost " + std::string(16, 'x') +
                     "\n  Port 2200\nHost d a\n  Port 23\n";
  const auto result = parse(text, limits);
  ASSERT_EQ(result.hosts.size(), 2U);
  EXPECT_EQ(result.hosts[0].user, std::string(13, 'u'));  // a 20-byte line is read
  EXPECT_EQ(result.hosts[0].port, 2200);                  // the long Host line left the block as it was
  // "c" and later "d" both exceed the limit of two hosts, but only the first is reported. "a" on
  // the last Host line joins its existing draft and keeps port 2200.
  EXPECT_EQ(result.warnings, (std::vector<SSHConfigWarning>{{1, Kind::tooManyHosts, "limit 2"},
                                                            {3, Kind::lineTooLong, "line ignored"}}));

  std::string many = "Host k\n";
  for (int i = 0; i < 40; ++i)
    many += "  IdentityFile id" + std::to_string(i) + "\n  DynamicForward " + std::to_string(2000 + i) + "\n";
  const auto big = parse(many);
  // Of 40 different values the first list keeps 32, and the rest are dropped without a warning.
  EXPECT_EQ(big.hosts[0].identityFiles.size(), 32U);
  EXPECT_EQ(big.hosts[0].forwards.size(), 32U);
  EXPECT_TRUE(big.warnings.empty());
  EXPECT_EQ(parse("Host " + std::string(256, 'a')).warnings,
            (std::vector<SSHConfigWarning>{{1, Kind::invalidValue, "Host alias"}}));
}

// Lines, quotes and the first of ProxyCommand and ProxyJump as ssh reads them.
TEST(SSHConfigParser, ReadsLinesAsSshDoes) {
  const std::string longName(256, 'n');
  const auto result = parse(
      "Host a\rHostName b\x0c\n"                           // 1: one line, the FF at its end dropped
      "  User 'ann'\n"                                     // 2
      "Host c d !d\n"                                      // 3
      "  HostName \"c\\\\x\" # c\n"                        // 4
      "  IdentityFile ~/.ssh/my\\ key\n"                   // 5
      "  ProxyCommand = ssh -W '%h:%p' gw  # via gw \r\n"  // 6
      "  ProxyJump j\n"                                    // 7
      "Host e\n"                                           // 8
      "  HostName " +
      longName +
      "\n"                      // 9
      "  HostName e.example\n"  // 10
      "  User \"open\n");       // 11
  ASSERT_EQ(result.hosts.size(), 3U);
  // A CR inside a line does not end it, so this is one Host line with two names. The one
  // containing the CR is refused as an alias and "b" remains.
  EXPECT_EQ(result.hosts[0].alias, "b");
  EXPECT_EQ(result.hosts[0].user, "ann");
  const SSHHostDraft& c = result.hosts[1];
  // "!d" cancels the "d" on the same line, so only "c" gets a draft.
  EXPECT_EQ(c.alias, "c");
  EXPECT_EQ(c.hostName, "c\\x");
  EXPECT_EQ(c.identityFiles, std::vector<std::string>{"~/.ssh/my key"});
  // ProxyCommand takes the rest of the line as it stands, with quotes and "#", and loses only the
  // blanks and CR at its end.
  EXPECT_EQ(c.proxyCommand, "ssh -W '%h:%p' gw  # via gw");
  EXPECT_EQ(c.proxyCommandLine, 6);
  // ProxyCommand came first, so the ProxyJump after it is ignored.
  EXPECT_EQ(c.proxyJump, std::nullopt);
  // The 256-character name is reported but still kept, so the second HostName does not replace it.
  EXPECT_EQ(result.hosts[2].hostName, longName);
  EXPECT_EQ(result.warnings, (std::vector<SSHConfigWarning>{{1, Kind::invalidValue, "Host alias"},
                                                            {9, Kind::invalidValue, "HostName"},
                                                            {11, Kind::unbalancedQuote, "line ignored"}}));
}

TEST(SSHConfigParser, ConversionsMakeNewRecords) {
  const auto result = parse(
      "Host app\n  HostName 10.0.0.5\n  Port 2022\n  User ops\n  ForwardAgent yes\n"
      "  LocalForward 5432 db:5432\nHost plain\n");
  const UUID group;
  const SSHHost host = result.hosts[0].makeHost(group);
  EXPECT_EQ(host.label, "app");
  EXPECT_EQ(host.address, "10.0.0.5");
  EXPECT_EQ(host.port, 2022);
  EXPECT_EQ(host.username, "ops");
  EXPECT_EQ(host.groupID, group);
  EXPECT_TRUE(host.agentForwarding);
  EXPECT_EQ(host.connectionKind, "ssh");
  EXPECT_EQ(host.version, 0U);
  // Without a HostName the alias serves as the address.
  EXPECT_EQ(result.hosts[1].makeHost(std::nullopt).address, "plain");
  EXPECT_FALSE(result.hosts[1].makeHost(std::nullopt).agentForwarding);
  // A forward does not know its host, so the id of the new record is passed in to link the two.
  const PortForwardRule rule = result.hosts[0].forwards[0].makeRule(host.id);
  EXPECT_EQ(rule.hostID, host.id);
  EXPECT_EQ(rule.kind, "local");
  EXPECT_EQ(rule.bindAddress, "127.0.0.1");
  EXPECT_EQ(rule.destinationHost, "db");
  EXPECT_TRUE(rule.isValid());
}

}  // namespace
}  // namespace cvl
