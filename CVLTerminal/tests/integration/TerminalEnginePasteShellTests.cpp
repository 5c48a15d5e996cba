// A paste through the engine into a real bash with bracketed paste on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CVLTerminal/Engine/TerminalEngine.h"
#include "CVLTerminal/tests/ui/PtyProgram.h"

namespace cvl {
namespace {

// What the engine sends goes to the program's terminal.
struct PtyDelegate : TerminalEngineDelegate {
  explicit PtyDelegate(PtyProgram& program) : program(program) {}
  void send(ByteView bytes) override { program.write(std::string(bytes.begin(), bytes.end())); }
  PtyProgram& program;
};

// An end marker assembled by removing another one, and bash's Ctrl+O (accept the line) after it:
// the whole text must reach bash as pasted text, so nothing runs.
TEST(TerminalEnginePasteShell, AssembledEndMarkerRunsNothingInBash) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("cvl-paste-shell-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "inputrc") << "set enable-bracketed-paste on\n";
  PtyProgram bash("cd '" + folder.string() + "' && exec env -i HOME='" + folder.string() +
                      "' INPUTRC=inputrc TERM=xterm-256color PATH=/usr/bin:/bin PS1='$ ' "
                      "bash --norc --noprofile -i",
                  80, 24);
  ASSERT_TRUE(bash.started());
  TerminalEngine engine(24, 80);
  const auto delegate = std::make_shared<PtyDelegate>(bash);
  engine.setDelegate(delegate);
  auto show = [&engine](const std::string& out) {
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  };
  // The prompt comes after readline has asked for bracketed paste.
  const std::string greeting = bash.readUntil("\x1b[?2004h");
  ASSERT_NE(greeting.find("\x1b[?2004h"), std::string::npos) << greeting;
  show(greeting);

  engine.pasteText("echo hi \x1b[20\x1b[201~1~; touch pwned \x0f");
  // Ctrl+U drops the pasted line; the next line runs after anything the paste could have run.
  bash.write("\x15if test -e pwned; then echo verdict-$((1+1)); else echo verdict-$((2+2)); fi\r");
  const std::string verdict = bash.readUntil("verdict-4\r\n");
  EXPECT_NE(verdict.find("verdict-4\r\n"), std::string::npos) << verdict;
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace cvl
