#include "CVLTerminal/History/SecretRedactor.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "CVLBase/Text/Regex.h"
#include "CVLTerminal/Assistant/ShellWords.h"

namespace cvl {

namespace {

struct Rule {
  Regex regex;
  std::string replacementTemplate;
  // The value after the first group is replaced only where that keeps the shell's reading of
  // the line, not where its quotes are read wrongly (`'pwd='&'x'`, whose quote closes a string).
  bool keepsShellReading = false;
};

// Where a shell line stands, quote-wise, read piece by piece.
class QuoteState {
 public:
  void read(std::string_view text) {
    for (const char c : text) {
      if (escaped_) {
        escaped_ = false;
      } else if (quote_ == '\'') {
        if (c == '\'') quote_ = 0;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (quote_ == '"') {
        if (c == '"') quote_ = 0;
      } else if (c == '\'' || c == '"') {
        quote_ = c;
      }
    }
  }
  // Whether `span`, read next and replaced by a text without quotes, blanks or operators,
  // leaves the shell's reading of the rest as it was: it ends where it began, quote-wise, and
  // holds no blank or operator outside quotes.
  bool replaceable(std::string_view span) const {
    QuoteState after = *this;
    for (const char c : span) {
      if (after.quote_ == 0 && !after.escaped_ && std::string_view(" \t\n&|;<>()`").find(c) != std::string_view::npos) {
        return false;
      }
      after.read(std::string_view(&c, 1));
    }
    return after.quote_ == quote_ && !after.escaped_;
  }

 private:
  char quote_ = 0;
  bool escaped_ = false;
};

constexpr const char* kPlaceholder = "[REDACTED]";

// An unquoted value, never a redirection's descriptor (`2>`) nor a brace of a group. It ends at
// a blank or a shell operator (in a form body `&` ends it too), and a quote belongs to it only as
// a closed pair without blanks, so that the quote closing a string it stands in is never taken.
constexpr const char* kBareValue = R"re((?![0-9]++[<>]|[{}])(?:[^\s'"&|;<>()`]++|'[^'\s&|;<>()`]*+'|"[^"\s&|;<>()`]*+")++)re";
// A bare value ending at a comma or semicolon too (a list of pairs).
constexpr const char* kBareListValue = R"re((?![0-9]++[<>]|[{}])(?:[^\s,;'"&|<>()`]++|'[^'\s,;&|<>()`]*+'|"[^"\s,;&|<>()`]*+")++)re";

// The words that make a key a secret's key (`client_secret: …`, `DB_PASSWORD=…`).
constexpr const char* kSecretKeyWords =
    "(?:password|passwd|passphrase|pwd|secret|token|api[_\\-]?key|apikey|access[_\\-]?key|private[_\\-]?key|"
    "client[_\\-]?secret|credential|auth[_\\-]?key)";
// The options whose value is a secret (`--password …`, `-token=…`).
constexpr const char* kSecretOptionWords =
    "--?(?:password|passwd|pass|pwd|token|secret|api[-_]?key|access[-_]?key|secret[-_]?key|auth)";

std::string secretKeyPattern() {
  return std::string("(?=[A-Za-z0-9_.\\-]*") + kSecretKeyWords + R"re()[A-Za-z0-9_.\-]*+["']?\s*[:=])re";
}

// Where another secret form begins. A value never starts there, so that a form whose own value
// is missing (`--password client_secret: "…"`) leaves the next form whole for its own rule.
std::string otherForms() {
  return std::string("(?:") + secretKeyPattern() + R"re(\s*[^\s=])re" + "|" + kSecretOptionWords +
         R"re((?:=|\s+)\S)re" + R"re(|[a-zA-Z][a-zA-Z0-9+.\-]*+://[^\s:/@]+:)re" +
         R"re(|(?:authorization|proxy-authorization)\s*:)re" + R"re(|sshpass\b[^\n]*?\s-p)re" +
         R"re(|(?:-u|--user)(?:\s+|=)?[^\s:'"]+:)re" +
         R"re(|(?:mysql|mysqldump|mariadb)\b[^\n]*?\s-p(?!\s)))re";
}

// Read over a bounded stretch, so that asking at every word of a long line stays linear.
bool startsOtherForm(std::string_view text) {
  static const Regex form(std::string("^").append(otherForms()), true);
  return form.contains(text.substr(0, 4096));
}

std::vector<Rule> makeRules() {
  std::vector<Rule> rules;
  // A bare value, or one in quotes with blanks and what is glued to it (a bare value takes
  // closed quotes within it, so `''s` is read whole).
  const std::string kValue = std::string("(?:") + kBareValue + R"re(|(?:'[^']*+'|"[^"]*+"))re" + "(?:" + kBareValue + ")?)";
  const auto add = [&rules](const std::string& pattern, const char* templ, bool caseInsensitive = false,
                            bool keepsShellReading = false) {
    rules.push_back({Regex(pattern, caseInsensitive), templ, keepsShellReading});
  };
  // Key blocks, whole or up to the end of the text when the END line is missing.
  add(R"re(-----BEGIN [A-Z0-9 ]*(?:PRIVATE KEY|PGP PRIVATE KEY BLOCK|ENCRYPTED PRIVATE KEY)[A-Z0-9 ]*-----[\s\S]*?(?:-----END [A-Z0-9 ]*-----|\z))re",
      kPlaceholder);
  add(R"re(-----(?:BEGIN|END) [A-Z0-9 ]*PRIVATE KEY[A-Z0-9 ]*-----)re", kPlaceholder);
  // Passwords in URLs, headers and command-line options.
  // Written to start only where a run of scheme characters starts, and the key of the pair
  // rule below only where a run of key characters starts: the matches are those of the plain
  // forms, but a long unbroken run costs linear rather than quadratic time.
  add(R"re((?<![a-zA-Z0-9+.\-])([0-9+.\-]*+)([a-zA-Z][a-zA-Z0-9+.\-]*+://[^\s:/@]+:)[^\s'"&|;<>()`]*(@))re",
      "$1$2[REDACTED]$3");
  const auto ahead = "(?!" + otherForms() + ")";
  add(std::string(
          R"re(((?:authorization|proxy-authorization)(?>\s*:\s*(?:bearer|basic|token|digest)?\s*))(?!\[REDACTED\]))re") +
          ahead + kValue,
      "$1[REDACTED]", true, true);
  add(std::string(R"re(((?:^|\s))re") + kSecretOptionWords + R"re((?:=|\s+))(?!\[REDACTED\]))re" + ahead +
          "(?:" + kBareValue + R"re(|(?:'[^']*'|"[^"]*"))re" + "(?:" + kBareValue + ")?)",
      "$1[REDACTED]", true, true);
  add(std::string(R"re(((?:^|\s)sshpass\b[^\n]*?\s-p\s*)(?!\[REDACTED\]))re") + ahead + kValue,
      "$1[REDACTED]", false, true);
  add(std::string(R"re(((?:^|\s)(?:-u|--user)(?:\s+|=)?[^\s:'"]+:)(?!\[REDACTED\]))re") + ahead + kValue,
      "$1[REDACTED]", false, true);
  add(std::string(R"re(((?:^|\s)(?:mysql|mysqldump|mariadb)\b[^\n]*?\s-p)(?!\s))re") + ahead + kValue,
      "$1[REDACTED]", false, true);
  add(std::string(R"re(((?<![A-Za-z0-9_.\-]))re") + secretKeyPattern() + R"re(\s*)(?!\[REDACTED\]))re" +
          ahead + "(?:" + kBareListValue + R"re(|"[^"\n]*"|'[^'\n]*')re" + ")",
      "$1[REDACTED]", true, true);
  // A password told in words (`my sudo password is Hunter2!`, `the password for bob is …`,
  // `db pw is …`): the one word after "is".
  add(R"re(((?<![A-Za-z0-9])(?:password|passwd|passphrase|pw)(?:[ \t]+(?:for|of|on|to|at)(?:[ \t]+(?!is\b)\S+){1,3}?)?[ \t]+is:?[ \t]+)(?!\[REDACTED\])(?:"[^"\n]*"|'[^'\n]*'|\S+))re",
      "$1[REDACTED]", true);
  // Vendors' tokens by their published prefixes.
  add(R"re(\bsk-ant-[A-Za-z0-9_\-]{10,})re", kPlaceholder);
  add(R"re(\bsk-(?:proj-)?[A-Za-z0-9_\-]{20,})re", kPlaceholder);
  add(R"re(\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,})re", kPlaceholder);
  add(R"re(\bgithub_pat_[A-Za-z0-9_]{20,})re", kPlaceholder);
  add(R"re(\bglpat-[A-Za-z0-9_\-]{20,})re", kPlaceholder);
  add(R"re(\bxox[abprs]-[A-Za-z0-9\-]{10,})re", kPlaceholder);
  add(R"re(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)re", kPlaceholder);
  add(R"re(\bAIza[A-Za-z0-9_\-]{35})re", kPlaceholder);
  add(R"re(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,})re", kPlaceholder);
  add(R"re(\b(?:npm_[A-Za-z0-9]{30,}|pypi-[A-Za-z0-9_\-]{30,}|hvs\.[A-Za-z0-9_\-]{20,}|xapp-[A-Za-z0-9\-]{10,}|xoxe[.\-][A-Za-z0-9.\-]{10,}))re",
      kPlaceholder);
  add(R"re(\beyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})re", kPlaceholder);
  // Long opaque runs and bare hex digests.
  add(R"re((?<![A-Za-z0-9+/=_\-])(?=[A-Za-z0-9+/=_\-]*[0-9])(?=[A-Za-z0-9+/=_\-]*[A-Za-z])[A-Za-z0-9+/=_\-]{40,}(?![A-Za-z0-9+/=_\-]))re",
      kPlaceholder);
  add(R"re(\b(?:[0-9a-f]{32}|[0-9A-F]{32})\b)re", kPlaceholder);
  return rules;
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = makeRules();
  return compiled;
}


// How a tool takes a secret on its command line.
struct SecretOption {
  std::string word;         // the secret is the next word after this one
  std::string gluedPrefix;  // or the rest of a word that starts with this
  char keptUpTo = 0;        // the value up to this character is no secret (user%password)
  std::string secretAfter;  // the value holds a secret only after this prefix (pass:secret)
};

SecretOption next(std::string word) { return {std::move(word), {}, 0, {}}; }
SecretOption glued(std::string prefix) { return {{}, std::move(prefix), 0, {}}; }
// `-w secret` and `-wsecret`; `--name secret` and `--name=secret`.
SecretOption either(std::string word) {
  auto prefix = word.rfind("--", 0) == 0 ? word + "=" : word;
  return {std::move(word), std::move(prefix), 0, {}};
}
SecretOption keptUpTo(SecretOption option, char separator) {
  option.keptUpTo = separator;
  return option;
}
SecretOption after(SecretOption option, std::string prefix) {
  option.secretAfter = std::move(prefix);
  return option;
}

struct ToolSecrets {
  std::vector<std::string> tools{};
  std::string subcommand{};  // the first word after the tool that is not an option
  std::vector<SecretOption> options{};
  // A secret among the words after the tool (and subcommand) that are not options.
  std::optional<std::size_t> positional{};
  bool lastPositional = false;
  std::string positionalFlag{};  // the positional is a secret only with this short option
  char positionalKeptUpTo = 0;
  // What makes the tool read a secret piped or fed into it: a short option letter, a whole
  // word, or "*" for always.
  std::vector<std::string> stdinWhen{};
};

const std::vector<ToolSecrets>& toolSecrets() {
  static const std::vector<ToolSecrets> table{
      {.tools = {"docker", "podman", "nerdctl", "buildah", "skopeo", "oras"},
       .subcommand = "login",
       .options = {either("-p"), either("--password")},
       .stdinWhen = {"--password-stdin"}},
      {.tools = {"helm"}, .subcommand = "registry", .options = {either("-p"), either("--password")}},
      {.tools = {"az"}, .subcommand = "login", .options = {next("-p"), either("--password")}},
      {.tools = {"mongo", "mongosh", "mongodump", "mongorestore", "mongoexport", "mongoimport", "mongostat",
                 "mongotop", "mongofiles"},
       .options = {next("-p"), either("--password")}},
      {.tools = {"redis-cli", "keydb-cli"}, .options = {next("-a"), either("--pass")}},
      {.tools = {"ldapsearch", "ldapadd", "ldapmodify", "ldapdelete", "ldapmodrdn", "ldapcompare", "ldapwhoami",
                 "ldapexop", "ldapurl"},
       .options = {either("-w")}},
      {.tools = {"ldappasswd"}, .options = {either("-w"), either("-s"), either("-a")}},
      {.tools = {"zip", "zipcloak", "unzip", "funzip"}, .options = {either("-P"), either("--password")}},
      {.tools = {"7z", "7za", "7zr", "7zz", "rar", "unrar"}, .options = {glued("-p")}},
      {.tools = {"openssl"},
       .options = {next("-k"), next("-K"), after(next("-pass"), "pass:"), after(next("-passin"), "pass:"),
                   after(next("-passout"), "pass:")}},
      {.tools = {"smbclient", "smbcacls", "smbcquotas", "smbget", "smbtree", "rpcclient", "net"},
       .options = {keptUpTo(either("-U"), '%'), keptUpTo(either("--user"), '%')}},
      {.tools = {"curl"},
       .options = {keptUpTo(either("-U"), ':'), keptUpTo(either("--proxy-user"), ':'), either("--oauth2-bearer")}},
      {.tools = {"wget"}, .options = {either("--http-password"), either("--ftp-password"), either("--proxy-password")}},
      {.tools = {"lftp"}, .options = {keptUpTo(next("-u"), ',')}},
      {.tools = {"mysqladmin", "mysqlimport", "mysqlcheck", "mysqlshow", "mysqlpump", "mysqlbinlog", "mysqlsh",
                 "mariadb-dump", "mariadb-admin"},
       .options = {glued("-p")}},
      {.tools = {"sqlcmd", "bcp"}, .options = {either("-P")}},
      {.tools = {"isql"}, .positional = 2},
      {.tools = {"sqlplus", "sqlldr", "expdp", "impdp"}, .positional = 0, .positionalKeptUpTo = '/'},
      {.tools = {"cqlsh"}, .options = {next("-p")}},
      {.tools = {"ipmitool"}, .options = {either("-P")}},
      {.tools = {"mosquitto_pub", "mosquitto_sub", "mosquitto_rr"}, .options = {either("-P"), either("--pw")}},
      {.tools = {"keytool", "jarsigner"},
       .options = {next("-storepass"), next("-keypass"), next("-srcstorepass"), next("-deststorepass"),
                   next("-srckeypass"), next("-destkeypass"), next("-new")}},
      {.tools = {"gpg", "gpg2"}, .options = {either("--passphrase")}},
      {.tools = {"xfreerdp", "xfreerdp3", "wlfreerdp", "sdl-freerdp", "sdl-freerdp3"},
       .options = {glued("/p:"), glued("/gp:")}},
      {.tools = {"rdesktop"}, .options = {either("-p")}},
      {.tools = {"nmcli"}, .options = {next("password"), next("wifi-sec.psk"), next("802-11-wireless-security.psk")}},
      {.tools = {"wpa_passphrase"}, .positional = 1},
      {.tools = {"htpasswd"}, .lastPositional = true, .positionalFlag = "b"},
      {.tools = {"snmpwalk", "snmpget", "snmpset", "snmpbulkwalk", "snmpbulkget", "snmpgetnext", "snmptrap",
                 "snmptable", "snmpinform", "snmpdelta", "snmpstatus", "snmptest"},
       .options = {either("-A"), either("-X"), either("-c")}},
      {.tools = {"vault", "bao"}, .subcommand = "login", .positional = 0, .stdinWhen = {"-"}},
      {.tools = {"gh"}, .subcommand = "auth", .stdinWhen = {"--with-token"}},
      {.tools = {"sudo"}, .stdinWhen = {"S", "--stdin"}},
      {.tools = {"passwd"}, .stdinWhen = {"--stdin"}},
      {.tools = {"chpasswd", "kinit", "cryptsetup"}, .stdinWhen = {"*"}},
  };
  return table;
}

const std::map<std::string, std::vector<const ToolSecrets*>>& toolIndex() {
  static const auto index = [] {
    std::map<std::string, std::vector<const ToolSecrets*>> byName;
    for (const auto& entry : toolSecrets()) {
      for (const auto& tool : entry.tools) byName[tool].push_back(&entry);
    }
    return byName;
  }();
  return index;
}

using Token = ShellWords::Token;

// One simple command of a line: its words, its redirections and what ended it.
struct Command {
  std::vector<const Token*> words;
  std::vector<const Token*> redirections;
  std::string separator;
};

std::vector<Command> commandsOf(const std::vector<Token>& tokens) {
  std::vector<Command> commands(1);
  for (const auto& token : tokens) {
    if (token.kind == Token::Kind::word) {
      commands.back().words.push_back(&token);
    } else if (token.kind == Token::Kind::redirection) {
      commands.back().redirections.push_back(&token);
    } else {
      commands.back().separator = token.text;
      commands.emplace_back();
    }
  }
  return commands;
}

struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string text;
  std::size_t redactions = 1;
};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A variable's name holds no secret of its own.
bool isVariableReference(std::string_view value) {
  return value.size() > 1 && value[0] == '$' && std::all_of(value.begin() + 1, value.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '{' || c == '}';
         });
}

bool isQuote(char c) { return c == '\'' || c == '"'; }

// The placeholder for `source`, keeping a quote pair that encloses all of it, or the opening
// quote of one that the line never closes.
std::string placeholderFor(std::string_view source) {
  if (!source.empty() && isQuote(source.front())) {
    const auto close = source.find(source.front(), 1);
    if (close == std::string_view::npos) return std::string(1, source.front()) + kPlaceholder;
    if (close == source.size() - 1) return source.front() + std::string(kPlaceholder) + source.front();
  }
  return kPlaceholder;
}

// Replaces the value of `token` after its first `kept` characters, changing no quote outside
// what it replaces.
std::optional<Edit> redaction(std::string_view line, const Token& token, std::size_t kept) {
  const std::string_view value = token.text;
  if (kept >= value.size()) return std::nullopt;
  const auto secret = value.substr(kept);
  if (secret == "-" || secret.find(kPlaceholder) != std::string_view::npos || isVariableReference(secret)) {
    return std::nullopt;
  }
  const auto source = line.substr(token.begin, token.end - token.begin);
  const auto prefix = value.substr(0, kept);
  if (startsWith(source, prefix)) {
    return Edit{token.begin + kept, token.end, placeholderFor(source.substr(kept))};
  }
  if (source.size() >= 2 && isQuote(source.front()) && source.find(source.front(), 1) == source.size() - 1 &&
      startsWith(source.substr(1), prefix)) {
    return Edit{token.begin + 1 + kept, token.end - 1, kPlaceholder};
  }
  return Edit{token.begin, token.end, placeholderFor(source)};
}

std::optional<Edit> optionValue(std::string_view line, const Token& token, std::size_t kept,
                                const SecretOption& option) {
  const std::string_view value = token.text;
  if (option.keptUpTo) {
    const auto separator = value.find(option.keptUpTo, kept);
    if (separator == std::string_view::npos) return std::nullopt;
    kept = separator + 1;
  }
  if (!option.secretAfter.empty()) {
    if (!startsWith(value.substr(std::min(kept, value.size())), option.secretAfter)) return std::nullopt;
    kept += option.secretAfter.size();
  }
  return redaction(line, token, kept);
}

bool readsStdin(const ToolSecrets& tool, const std::vector<std::string>& arguments) {
  const auto flags = ShellWords::flags(arguments);
  return std::any_of(tool.stdinWhen.begin(), tool.stdinWhen.end(), [&](const std::string& when) {
    if (when == "*") return true;
    if (when.size() == 1) return flags.shortOptions.count(when) > 0;
    return std::find(arguments.begin(), arguments.end(), when) != arguments.end();
  });
}

// What `echo` or `printf` writes into a pipe that ends in a tool reading its secret there.
void pipedSecrets(std::string_view line, const Command& producer, std::vector<Edit>& edits) {
  const auto& words = producer.words;
  std::size_t at = words.size();
  for (std::size_t i = words.size(); i-- > 0;) {
    const auto name = ShellWords::commandName(words[i]->text);
    if (name == "echo" || name == "printf") {
      at = i + 1;
      if (name == "echo") {
        while (at < words.size() && startsWith(words[at]->text, "-")) ++at;
      } else if (words.size() - at > 1) {
        ++at;  // printf's format, when the secret is an argument
      }
      break;
    }
  }
  for (; at < words.size(); ++at) {
    if (auto edit = redaction(line, *words[at], 0)) edits.push_back(std::move(*edit));
  }
}

// Whether an escaped blank inside the word runs on into another secret form (`-p\ --token x`),
// whose value is then the next word.
bool runsIntoOtherForm(std::string_view line, const Token& token) {
  const auto source = line.substr(token.begin, token.end - token.begin);
  for (auto at = source.find('\\'); at != std::string_view::npos && at + 1 < source.size();
       at = source.find('\\', at + 2)) {
    if ((source[at + 1] == ' ' || source[at + 1] == '\t') && startsOtherForm(line.substr(token.begin + at + 2)))
      return true;
  }
  return false;
}

void toolSecretsIn(std::string_view line, const ToolSecrets& tool, const std::vector<Command>& commands,
                   std::size_t command, std::size_t from, std::size_t to, std::vector<Edit>& edits) {
  const auto& words = commands[command].words;
  // The value of word `at`, and the next word where the value runs on into another form.
  const auto addValue = [&](std::size_t at, std::optional<Edit> edit) {
    if (!edit) return;
    edits.push_back(std::move(*edit));
    if (at + 1 < words.size() && runsIntoOtherForm(line, *words[at])) {
      if (auto next = redaction(line, *words[at + 1], 0)) edits.push_back(std::move(*next));
    }
  };
  std::size_t afterSubcommand = from;
  if (!tool.subcommand.empty()) {
    while (afterSubcommand < to && startsWith(words[afterSubcommand]->text, "-")) ++afterSubcommand;
    if (afterSubcommand >= to || words[afterSubcommand]->text != tool.subcommand) return;
    ++afterSubcommand;
  }
  std::vector<std::string> arguments;
  std::vector<const Token*> positionals;
  // The words of another secret form are not this tool's positionals.
  bool positionalsEnded = false;
  for (std::size_t i = from; i < to; ++i) {
    const auto& word = words[i]->text;
    positionalsEnded = positionalsEnded || startsOtherForm(line.substr(words[i]->begin));
    arguments.push_back(word);
    bool option = false;
    for (const auto& secret : tool.options) {
      if (!secret.word.empty() && word == secret.word) {
        option = true;
        if (i + 1 < to && !startsWith(words[i + 1]->text, "-") &&
            !startsOtherForm(line.substr(words[i + 1]->begin))) {
          addValue(i + 1, optionValue(line, *words[i + 1], 0, secret));
          arguments.push_back(words[++i]->text);
        }
        break;
      }
      if (!secret.gluedPrefix.empty() && word.size() > secret.gluedPrefix.size() &&
          startsWith(word, secret.gluedPrefix)) {
        option = true;
        addValue(i, optionValue(line, *words[i], secret.gluedPrefix.size(), secret));
        break;
      }
    }
    if (!option && !positionalsEnded && i >= afterSubcommand && !startsWith(word, "-"))
      positionals.push_back(words[i]);
  }
  const bool positionalApplies =
      tool.positionalFlag.empty() || ShellWords::flags(arguments).shortOptions.count(tool.positionalFlag) > 0;
  const Token* positional = nullptr;
  if (tool.positional && *tool.positional < positionals.size()) positional = positionals[*tool.positional];
  if (tool.lastPositional && !positionals.empty()) positional = positionals.back();
  if (positional && positionalApplies && positional->text.find('=') == std::string::npos) {
    std::size_t kept = 0;
    if (tool.positionalKeptUpTo) kept = positional->text.find(tool.positionalKeptUpTo) + 1;  // npos + 1 is 0
    if (!tool.positionalKeptUpTo || kept > 0) {
      if (auto edit = redaction(line, *positional, kept)) edits.push_back(std::move(*edit));
    }
  }
  if (!tool.stdinWhen.empty() && readsStdin(tool, arguments)) {
    if (command > 0 && commands[command - 1].separator == "|") pipedSecrets(line, commands[command - 1], edits);
    for (const auto* redirection : commands[command].redirections) {
      // The operator is written literally, before any quote: `<'<<<'` reads a file.
      const auto source = std::string_view(line).substr(redirection->begin, redirection->end - redirection->begin);
      const auto written = source.find("<<<");
      if (written == std::string_view::npos || source.find_first_of("'\"\\") < written) continue;
      const auto hereString = redirection->text.find("<<<");
      if (hereString == std::string::npos) continue;
      if (auto edit = redaction(line, *redirection, hereString + 3)) edits.push_back(std::move(*edit));
    }
  }
}

SecretRedactor::Result redactToolSecrets(std::string text, int depth = 0);

// A quoted word that holds a script (`sh -c '…'`, `ssh host "…"`) whose text is written
// literally between its quotes: its own tool secrets, put back between the same quotes.
std::optional<Edit> scriptSecrets(std::string_view line, const Token& token, int depth) {
  const auto source = line.substr(token.begin, token.end - token.begin);
  if (depth >= 3 || source.size() < 2 || !isQuote(source.front()) || source.back() != source.front() ||
      source.substr(1, source.size() - 2) != token.text || token.text.find_first_of(" \t") == std::string::npos) {
    return std::nullopt;
  }
  auto inner = redactToolSecrets(token.text, depth + 1);
  if (inner.redactions == 0) return std::nullopt;
  return Edit{token.begin + 1, token.end - 1, std::move(inner.text), inner.redactions};
}

// Secrets that tools take on their command lines, wherever such a tool stands in the text.
SecretRedactor::Result redactToolSecrets(std::string text, int depth) {
  const auto tokens = ShellWords::tokens(text);
  const auto commands = commandsOf(tokens);
  const auto& index = toolIndex();
  std::vector<Edit> edits;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const auto& words = commands[c].words;
    std::vector<const std::vector<const ToolSecrets*>*> tools(words.size(), nullptr);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (const auto found = index.find(ShellWords::commandName(words[i]->text)); found != index.end()) {
        tools[i] = &found->second;
      }
    }
    // Each tool reads the words up to the next tool, so that every word is read once.
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (auto edit = scriptSecrets(text, *words[i], depth)) edits.push_back(std::move(*edit));
      if (!tools[i]) continue;
      std::size_t to = i + 1;
      while (to < words.size() && !tools[to]) ++to;
      for (const auto* tool : *tools[i]) toolSecretsIn(text, *tool, commands, c, i + 1, to, edits);
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  SecretRedactor::Result result;
  std::size_t at = 0;
  for (const auto& edit : edits) {
    if (edit.begin < at) continue;
    result.text.append(text, at, edit.begin - at);
    result.text += edit.text;
    at = edit.end;
    result.redactions += edit.redactions;
  }
  result.text.append(text, at, std::string::npos);
  return result;
}

}  // namespace

namespace {

SecretRedactor::Result redactOnce(std::string_view text) {
  // Tools first: a rule's value may be a tool's name, and the tool's secret follows it.
  auto result = redactToolSecrets(std::string(text));
  for (const auto& rule : rules()) {
    QuoteState state;
    auto replaced =
        rule.keepsShellReading
            ? rule.regex.replaceAll(result.text, rule.replacementTemplate,
                                    [&state](std::string_view before, std::string_view match, std::string_view key) {
                                      state.read(before);
                                      state.read(key);
                                      const bool replaceable = state.replaceable(match.substr(key.size()));
                                      state.read(match.substr(key.size()));
                                      return replaceable;
                                    })
            : rule.regex.replaceAll(result.text, rule.replacementTemplate);
    if (replaced.count == 0) continue;
    result.text = std::move(replaced.text);
    result.redactions += replaced.count;
  }
  return result;
}

}  // namespace

SecretRedactor::Result SecretRedactor::redact(std::string_view text) {
  Result result{std::string(text), 0};
  // Of two edits that overlap only the first is made; the next pass takes what the other held.
  for (int pass = 0; pass < 4; ++pass) {
    auto once = redactOnce(result.text);
    if (once.redactions == 0) break;
    result.text = std::move(once.text);
    result.redactions += once.redactions;
  }
  return result;
}

}  // namespace cvl
