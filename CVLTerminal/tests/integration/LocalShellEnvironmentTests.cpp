#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Sets or removes a variable of this process for one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string loginShell() {
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0' ? user->pw_shell
                                                                                 : "/bin/zsh";
}

TEST(LocalShellEnvironment, FixedVariables) {
  ScopedVariable language("LANG", "de_AT.UTF-8");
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
                           {"PATH", "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
                           {"LANG", "de_AT.UTF-8"},
                       }));
}

TEST(LocalShellEnvironment, TemporaryFolderCopiedEvenWhenEmpty) {
  ScopedVariable temporary("TMPDIR", "");
  EXPECT_EQ(LocalShell::environment("/", "/bin/sh", {}).at("TMPDIR"), "");
}

TEST(LocalShellEnvironment, LanguageFromTheLocaleWhenUnset) {
  ScopedVariable language("LANG", std::nullopt);
  ScopedVariable all("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(LocalShell::environment("/", "/bin/sh", {}).at("LANG"), "fr_FR.UTF-8");
}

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
  auto variables = LocalShell::environment("/", "/bin/sh", host);
  EXPECT_EQ(variables.at("TERM"), "vt100");
  EXPECT_EQ(variables.at("_Kept1"), "yes");
  EXPECT_EQ(variables.at(std::string(128, 'B')), "long");
  for (const auto& [name, value] : host) {
    if (name != "TERM" && name != "_Kept1" && name != std::string(128, 'B')) {
      EXPECT_FALSE(variables.contains(name)) << name;
    }
  }
  EXPECT_EQ(variables.size(), 9u + 2u + (variables.contains("TMPDIR") ? 1u : 0u));
}

TEST(LocalShellEnvironment, EntriesInCodePointOrder) {
  EXPECT_EQ(
      LocalShell::environmentEntries(
          {{"TERM_PROGRAM", "b"}, {"TERM", "a"}, {"HOME", "/"}, {"COLORTERM", "c"}, {"A", "1"}, {"A1", "2"}}),
      (std::vector<std::string>{"A1=2", "A=1", "COLORTERM=c", "HOME=/", "TERM=a", "TERM_PROGRAM=b"}));
}

TEST(LocalShellEnvironment, WindowSizeClamps) {
  const std::pair<std::int64_t, std::uint16_t> cases[] = {{-5, 1},  {0, 1},         {1, 1},
                                                          {80, 80}, {65535, 65535}, {100000, 65535}};
  for (const auto& [value, clamped] : cases) EXPECT_EQ(LocalShell::clampedSize(value), clamped) << value;
}

TEST(LocalShellEnvironment, ShellPathResolution) {
  EXPECT_EQ(LocalShell::resolveShellPath(std::nullopt), loginShell());
  EXPECT_EQ(LocalShell::resolveShellPath(" \t  "), loginShell());
  EXPECT_EQ(LocalShell::resolveShellPath("\t/bin/dash  "), "/bin/dash");
}

TEST(LocalShellEnvironment, NotExecutableShells) {
  TemporaryDirectory folder;
  const auto plain = folder.writeFile("plain", "#!/bin/sh\n");
  for (const std::string& path :
       {std::string("/cvl/no/such/shell"), plain.string(), folder.path().string()}) {
    try {
      LocalShell::start("  " + path + "\t", 80, 24, {});
      ADD_FAILURE() << "started " << path;
    } catch (const LocalShellError& error) {
      EXPECT_EQ(error, LocalShellError::notExecutable(path));
    }
  }
}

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
