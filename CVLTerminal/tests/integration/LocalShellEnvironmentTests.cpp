/*
 * Checks what a local shell is started with: its environment, its path, its window size and the
 * notice shown when another shell takes its place. Most tests call the static functions of
 * LocalShell directly, and a few start a real shell and read its terminal. The inputs are largely
 * variables of this very process, so tests override them through ScopedVariable objects, whose
 * order of construction matters: the session is cleared first and single values are set after it.
 * As the environment is shared by the whole process, these tests cannot run side by side in
 * threads.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLSSH/tests/integration/ShellOutputReader.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTestSupport/Process/ScopedVariable.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// The shell expected where no choice is made, read from the user database independently of
// LocalShell. A user without an entry, or with an empty shell field, counts as having /bin/sh.
std::string loginShell() {
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0' ? user->pw_shell : "/bin/sh";
}

// Removes the desktop session's variables from this process for one test, as on a console.
class WithoutSession {
 public:
  WithoutSession() {
    std::vector<std::string> names(LocalShell::sessionVariables.begin(), LocalShell::sessionVariables.end());
    // Names are collected first and unset afterwards, because unsetting a variable changes the
    // environ array this loop walks.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      // The LC_ variables are found by prefix, whatever the machine has set: "LC_TIME=en_DK.UTF-8"
      // adds LC_TIME.
      if (text.starts_with("LC_")) names.push_back(text.substr(0, text.find('=')));
    }
    for (const auto& name : names)
      removed_.push_back(std::make_unique<ScopedVariable>(name.c_str(), std::nullopt));
  }

 private:
  std::vector<std::unique_ptr<ScopedVariable>> removed_;
};

// The exact PATH expected of a started shell, whatever PATH this process runs with.
constexpr const char* linuxSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

TEST(LocalShellEnvironment, FixedVariables) {
  // Comes before the variables below, so that clearing the session cannot undo what they set.
  WithoutSession console;
  ScopedVariable language("LANG", "de_AT.UTF-8");
  // A TMPDIR would be copied into the result and add a tenth entry to the nine expected.
  ScopedVariable temporary("TMPDIR", std::nullopt);
  ScopedVariable other("CVL_APPLICATION_ONLY", "1");
  const auto variables = LocalShell::environment("/home/someone", "/bin/sh", {});
  const passwd* user = ::getpwuid(::getuid());
  const std::string name = user != nullptr ? user->pw_name : "user";
  EXPECT_EQ(variables, (LocalShell::Variables{
                           {"TERM", "xterm-256color"},
                           {"COLORTERM", "truecolor"},
                           {"TERM_PROGRAM", "CorvelSSH"},
                           {"HOME", "/home/someone"},
                           {"USER", name},
                           {"LOGNAME", name},
                           {"SHELL", "/bin/sh"},
                           {"PATH", linuxSearchPath},
                           {"LANG", "de_AT.UTF-8"},
                       }));
}

// The session's variables pass; the rest of this process's environment does not; a host's own
// value still comes last.
const std::vector<std::pair<std::string, std::string>> desktopSession{
    {"DISPLAY", ":7"},
    {"WAYLAND_DISPLAY", "wayland-7"},
    {"XAUTHORITY", "/run/user/1000/.mutter-Xwaylandauth.7"},
    {"XDG_RUNTIME_DIR", "/run/user/1000"},
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
    {"XDG_SESSION_TYPE", "wayland"},
    {"XDG_CURRENT_DESKTOP", "GNOME"},
    {"XDG_SESSION_DESKTOP", "gnome"},
    {"DESKTOP_SESSION", "gnome"},
    {"SSH_AUTH_SOCK", "/run/user/1000/keyring/ssh"},
    {"LANGUAGE", "de_AT:de"},
    {"XDG_CONFIG_HOME", "/home/someone/.config-7"},
    {"XDG_DATA_HOME", "/home/someone/.data-7"},
    {"XDG_CACHE_HOME", "/home/someone/.cache-7"},
    {"QT_IM_MODULE", "ibus"},
    {"GTK_IM_MODULE", "ibus"},
    {"XMODIFIERS", "@im=ibus"},
    {"http_proxy", "http://proxy.example:3128/"},
    {"HTTPS_PROXY", "http://proxy.example:3129/"},
    {"no_proxy", "localhost,127.0.0.1"},
    {"ALL_PROXY", "socks5://proxy.example:1080"},
    {"SSL_CERT_FILE", "/home/someone/corporate-ca.pem"},
    {"SSL_CERT_DIR", "/home/someone/certificates"},
    {"LC_TIME", "en_DK.UTF-8"},
    {"LC_ALL", "de_AT.UTF-8"},
};

// This process in that session, with a variable of its own besides.
class InDesktopSession {
 public:
  InDesktopSession() {
    for (const auto& [name, value] : desktopSession)
      set_.push_back(std::make_unique<ScopedVariable>(name.c_str(), value));
  }

 private:
  // Member order matters: console_ is built first, so the machine's own session is cleared before
  // set_ fills in the fixed one, and destroyed last, so the machine's values come back after the
  // fixed ones are undone.
  WithoutSession console_;
  std::vector<std::unique_ptr<ScopedVariable>> set_;
  // A variable on no list, there to show that the environment is picked by name and not inherited
  // whole.
  ScopedVariable own_{"CVL_APPLICATION_ONLY", "1"};
};

TEST(LocalShellEnvironment, TheDesktopSessionsVariablesPass) {
  InDesktopSession session;
  // The host sets DISPLAY again, to :9, which must win over the session's :7. LD_PRELOAD must be
  // refused even though the host asks for it.
  const auto variables = LocalShell::environment("/", "/bin/sh", {{"DISPLAY", ":9"}, {"LD_PRELOAD", "x.so"}});
  for (const auto& [name, value] : desktopSession) {
    ASSERT_TRUE(variables.contains(name)) << name;
    EXPECT_EQ(variables.at(name), name == "DISPLAY" ? ":9" : value) << name;
  }
  EXPECT_FALSE(variables.contains("CVL_APPLICATION_ONLY"));
  EXPECT_FALSE(variables.contains("LD_PRELOAD"));
  EXPECT_EQ(variables.at("PATH"), linuxSearchPath);
}

// What a real shell is started with, read back from inside it.
TEST(LocalShellEnvironment, AStartedShellReachesTheDesktopSession) {
  InDesktopSession session;
  auto shell = LocalShell::start("/bin/sh", 200, 24, {});
  testing::ShellOutputReader reader(shell->output());
  // The terminal echoes the typed line, which holds "DONE$((20+22))". Only the shell's evaluated
  // output holds "DONE42", so the wait below cannot end on the echo.
  shell->write(bytesFromString("env; echo DONE$((20+22))\r"));
  ASSERT_TRUE(reader.waitFor("DONE42")) << reader.text();
  const std::string printed = reader.text();
  // The line break before the name and the carriage return after the value pin down a whole line
  // of env output, so a longer name or value ending or starting alike does not match. The terminal
  // ends lines with "\r\n", hence the "\r".
  for (const auto& [name, value] : desktopSession)
    EXPECT_NE(printed.find("\n" + name + "=" + value + "\r"), std::string::npos) << name << "\n" << printed;
  EXPECT_EQ(printed.find("CVL_APPLICATION_ONLY"), std::string::npos);
  shell->close();
}

// Set but empty differs from unset: the empty value is passed on, while an unset TMPDIR gets no
// entry.
TEST(LocalShellEnvironment, TemporaryFolderCopiedEvenWhenEmpty) {
  ScopedVariable temporary("TMPDIR", "");
  EXPECT_EQ(LocalShell::environment("/", "/bin/sh", {}).at("TMPDIR"), "");
}

// LANG is still given to the shell when this process has none, here taken from LC_ALL.
TEST(LocalShellEnvironment, LanguageFromTheLocaleWhenUnset) {
  ScopedVariable language("LANG", std::nullopt);
  ScopedVariable all("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(LocalShell::environment("/", "/bin/sh", {}).at("LANG"), "fr_FR.UTF-8");
}

// Encoding and modifier are dropped and UTF-8 is put in their place, so "ca_ES@valencia" gives
// "ca_ES.UTF-8". Names lacking a language or a region, and the numeric region in "es_419", fall
// back to en_US.UTF-8.
TEST(LocalShellEnvironment, DefaultLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr_FR", "fr_FR.UTF-8"},
      {"de_DE.ISO-8859-1", "de_DE.UTF-8"},
      {"ca_ES@valencia", "ca_ES.UTF-8"},
      {"es_419", "en_US.UTF-8"},
      {"C", "en_US.UTF-8"},
      {"POSIX", "en_US.UTF-8"},
      {"", "en_US.UTF-8"},
      {"_FR", "en_US.UTF-8"},
      {"fr_", "en_US.UTF-8"},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(LocalShell::defaultLanguage(locale), language) << locale;
}

// A host may add or replace variables, but not ones that steer the shell or the loader, such as
// PS0, ENV or DYLD_INSERT_LIBRARIES, and such names are refused in any letter case. Names must
// also be well formed and at most 128 characters long, so 128 times B passes and 129 times A does
// not. A value holding a NUL is refused too; its length is given explicitly because the literal
// would otherwise end at "a".
TEST(LocalShellEnvironment, HostVariableRules) {
  const LocalShell::Variables host{
      {"ifs", "x"},
      {"Ld_Preload", "/tmp/evil.so"},
      {"DYLD_INSERT_LIBRARIES", "x"},
      {"1ABC", "x"},
      {"MY-VAR", "x"},
      {"NUL_VALUE", std::string("a\0b", 3)},
      {"ps1", "$(touch /tmp/owned)"},
      {"PS0", "x"},
      {"PS2", "$(touch /tmp/owned)"},
      {"PS4", "x"},
      {"PROMPT_COMMAND", "x"},
      {"Bash_Env", "x"},
      {"ENV", "x"},
      {"ZDOTDIR", "x"},
      {"SHELLOPTS", "x"},
      {"BASHOPTS", "x"},
      {"", "x"},
      {std::string(129, 'A'), "x"},
      {"TERM", "vt100"},
      {"_Kept1", "yes"},
      {std::string(128, 'B'), "long"},
  };
  // Without the session's variables the total counted at the end is the same on every machine,
  // TMPDIR aside.
  WithoutSession console;
  auto variables = LocalShell::environment("/", "/bin/sh", host);
  EXPECT_EQ(variables.at("TERM"), "vt100");
  EXPECT_EQ(variables.at("_Kept1"), "yes");
  EXPECT_EQ(variables.at(std::string(128, 'B')), "long");
  for (const auto& [name, value] : host) {
    if (name != "TERM" && name != "_Kept1" && name != std::string(128, 'B')) {
      EXPECT_FALSE(variables.contains(name)) << name;
    }
  }
  // Nine fixed variables plus _Kept1 and the 128-character name. The host's TERM replaces one of
  // the nine and adds nothing. TMPDIR counts only where this process has it.
  EXPECT_EQ(variables.size(), 9u + 2u + (variables.contains("TMPDIR") ? 1u : 0u));
}

// The order is that of the whole "NAME=value" strings, not of the names. "A1=2" precedes "A=1"
// because '1' sorts before '=', and "TERM=a" precedes "TERM_PROGRAM=b" because '=' sorts before
// '_'.
TEST(LocalShellEnvironment, EntriesInCodePointOrder) {
  EXPECT_EQ(
      LocalShell::environmentEntries(
          {{"TERM_PROGRAM", "b"}, {"TERM", "a"}, {"HOME", "/"}, {"COLORTERM", "c"}, {"A", "1"}, {"A1", "2"}}),
      (std::vector<std::string>{"A1=2", "A=1", "COLORTERM=c", "HOME=/", "TERM=a", "TERM_PROGRAM=b"}));
}

// Sizes are held to 1 through 65535, the range of the 16-bit result without zero. A bare
// conversion would wrap 100000 to 34464 instead of stopping at 65535.
TEST(LocalShellEnvironment, WindowSizeClamps) {
  const std::pair<std::int64_t, std::uint16_t> cases[] = {{-5, 1},  {0, 1},         {1, 1},
                                                          {80, 80}, {65535, 65535}, {100000, 65535}};
  for (const auto& [value, clamped] : cases) EXPECT_EQ(LocalShell::clampedSize(value), clamped) << value;
}

TEST(LocalShellEnvironment, ShellPathResolution) {
  EXPECT_EQ(LocalShell::resolveShellPath(std::nullopt), loginShell());
  // A choice of nothing but blanks counts as none, and blanks around a real path are trimmed.
  EXPECT_EQ(LocalShell::resolveShellPath(" \t  "), loginShell());
  EXPECT_EQ(LocalShell::resolveShellPath("\t/bin/dash  "), "/bin/dash");
  // One resolution: the shell chosen by the user, the account's login shell and the value of
  // SHELL, where nullopt means not given or unset.
  struct Case {
    std::optional<std::string> chosen;
    std::optional<std::string> login;
    std::optional<std::string> shellVariable;
    std::string expected;
    // The shell the one started stands in for.
    std::optional<std::string> passedOver;
  };
  // A login shell the machine lacks gives way to SHELL, then to /bin/sh; a chosen one never does.
  const std::string missing = "/nonexistent/zsh";
  // passedOver names the first shell that was wanted but is missing: with both login shell and
  // SHELL missing it is the login shell, and with no login shell it is SHELL. It stays empty for a
  // chosen path, even a missing one, and when nothing was there to pass over. The rows need
  // /bin/bash and /bin/dash on the machine, since a missing one would itself be passed over.
  const std::vector<Case> cases{
      {"/bin/dash", "/bin/bash", "/bin/sh", "/bin/dash", std::nullopt},
      {missing, "/bin/bash", "/bin/dash", missing, std::nullopt},
      {std::nullopt, "/bin/bash", "/bin/dash", "/bin/bash", std::nullopt},
      {std::nullopt, missing, "/bin/dash", "/bin/dash", missing},
      {" ", missing, std::nullopt, "/bin/sh", missing},
      {std::nullopt, missing, "/nonexistent/fish", "/bin/sh", missing},
      {" ", std::nullopt, "/bin/dash", "/bin/dash", std::nullopt},
      {std::nullopt, "", "/bin/dash", "/bin/dash", std::nullopt},
      {std::nullopt, std::nullopt, "/nonexistent/fish", "/bin/sh", "/nonexistent/fish"},
      {std::nullopt, std::nullopt, "", "/bin/sh", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, "/bin/sh", std::nullopt},
  };
  for (const auto& c : cases) {
    // Set before both calls below, as SHELL reaches them through the environment and not as an
    // argument.
    ScopedVariable shell("SHELL", c.shellVariable);
    const auto resolved = LocalShell::resolveShell(c.chosen, c.login);
    EXPECT_EQ(LocalShell::resolveShellPath(c.chosen, c.login), c.expected)
        << c.chosen.value_or("-") << " " << c.login.value_or("-") << " " << c.shellVariable.value_or("-");
    EXPECT_EQ(resolved.path, c.expected);
    EXPECT_EQ(resolved.passedOver, c.passedOver)
        << c.chosen.value_or("-") << " " << c.login.value_or("-") << " " << c.shellVariable.value_or("-");
  }
}

// A shell started in place of the login shell says so on its terminal, ahead of its own output;
// one that is the login shell says nothing.
TEST(LocalShellEnvironment, AFallenBackShellSaysSoFirst) {
  // The caller supplies the wording, so the test knows the exact text to look for.
  const LocalShell::FallbackNotice notice = [](const std::string& passedOver, const std::string& started) {
    return "no " + passedOver + ", so " + started;
  };
  struct Case {
    LocalShell::ResolvedShell shell;
    // What the terminal shows first, when it is the notice.
    std::string first;
  };
  const Case cases[] = {
      {{"/bin/sh", "/nonexistent/zsh"}, "no /nonexistent/zsh, so /bin/sh\r"},
      {{"/bin/sh", std::nullopt}, ""},
  };
  for (const auto& c : cases) {
    auto shell = LocalShell::start(c.shell, 200, 24, {}, notice);
    testing::ShellOutputReader reader(shell->output());
    // As with DONE42 above, the sum keeps the echoed command from ending the wait early.
    shell->write(bytesFromString("echo READY$((20+22))\r"));
    ASSERT_TRUE(reader.waitFor("READY42")) << reader.text();
    const auto text = reader.text();
    EXPECT_EQ(text.find("no /nonexistent/zsh") != std::string::npos, c.shell.passedOver.has_value()) << text;
    if (!c.first.empty()) {
      // Searching backwards from position 0 can match only at the very start, so any output ahead
      // of the notice fails this.
      EXPECT_EQ(text.rfind(c.first, 0), 0u) << text;
    }
    shell->close();
  }
}

// Three paths that cannot be run: one that does not exist, a plain file and a folder. The folder
// matters because folders carry execute permission too, so that bit alone does not make a shell.
TEST(LocalShellEnvironment, NotExecutableShells) {
  TemporaryDirectory folder;
  const auto plain = folder.writeFile("plain", "#!/bin/sh\n");
  for (const std::string& path :
       {std::string("/cvl/no/such/shell"), plain.string(), folder.path().string()}) {
    try {
      // The path is padded with blanks, yet the error must name the trimmed one.
      LocalShell::start("  " + path + "\t", 80, 24, {});
      ADD_FAILURE() << "started " << path;
    } catch (const LocalShellError& error) {
      EXPECT_EQ(error, LocalShellError::notExecutable(path));
    }
  }
}

// Presence of the variable decides, not its value, so an empty one still counts. The inner scope
// ends the first override before the second begins.
TEST(LocalShellEnvironment, Sandbox) {
  {
    ScopedVariable sandbox("APP_SANDBOX_CONTAINER_ID", "");
    EXPECT_TRUE(LocalShell::isSandboxed());
  }
  ScopedVariable sandbox("APP_SANDBOX_CONTAINER_ID", std::nullopt);
  EXPECT_FALSE(LocalShell::isSandboxed());
}

}  // namespace
}  // namespace cvl
