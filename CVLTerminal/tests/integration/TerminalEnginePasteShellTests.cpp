// Pastes through the engine into real shells with bracketed paste on.
#include <gtest/gtest.h>

#include <QByteArray>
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

struct Shell {
  std::string name;
  // Runs the shell in the folder given, with no start-up files of the user's.
  std::string command;
  // Keys that empty the whole edit buffer, pasted lines included.
  std::string emptyBuffer;
};

const Shell bash{"bash",
                 "exec env -i HOME=\"$PWD\" INPUTRC=inputrc TERM=xterm-256color PATH=/usr/bin:/bin PS1='$ ' "
                 "bash --norc --noprofile -i",
                 "\x15"};
const Shell zsh{"zsh", "exec env -i HOME=\"$PWD\" TERM=xterm-256color PATH=/usr/bin:/bin PS1='$ ' zsh -f -i",
                "\x18\x0b"};

class TerminalEnginePasteShell : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("cvl-paste-shell-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Pastes the text into a fresh shell at its prompt, then empties the line and waits for a mark the
  // shell computes, so that whatever the paste could have run has run. True when the file "pwned"
  // exists then.
  bool pasteRunsACommand(const Shell& shell, const std::string& text) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "inputrc") << "set enable-bracketed-paste on\n";
    PtyProgram program("cd '" + folder.string() + "' && " + shell.command, 80, 24);
    EXPECT_TRUE(program.started());
    TerminalEngine engine(24, 80);
    const auto delegate = std::make_shared<PtyDelegate>(program);
    engine.setDelegate(delegate);
    // The prompt comes after the line editor has asked for bracketed paste.
    const std::string greeting = program.readUntil("\x1b[?2004h");
    EXPECT_NE(greeting.find("\x1b[?2004h"), std::string::npos) << shell.name << ": " << greeting;
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(greeting.data()), greeting.size()));

    engine.pasteText(text);
    program.write(shell.emptyBuffer + "echo mark-$((6*7))\r");
    const std::string after = program.readUntil("mark-42\r\n");
    EXPECT_NE(after.find("mark-42\r\n"), std::string::npos) << shell.name << ": " << after;
    return std::filesystem::exists(folder / "pwned");
  }

  std::filesystem::path folder;
};

// An end marker assembled by removing another one, and bash's Ctrl+O (accept the line) after it:
// the whole text must reach bash as pasted text, so nothing runs.
TEST_F(TerminalEnginePasteShell, AssembledEndMarkerRunsNothingInBash) {
  EXPECT_FALSE(pasteRunsACommand(bash, "echo hi \x1b[20\x1b[201~1~; touch pwned \x0f"));
}

// Controls that the pty turns into signals or quotes (^C, ^Z, ^\, ^V) cut a paste short, so what
// follows would arrive as typed keys, where ^O or ^J accepts the line. None of them reaches the shell.
TEST_F(TerminalEnginePasteShell, ControlCharactersRunNothingInBashOrZsh) {
  const std::string breaks[] = {"just a word\x03X", "harmless words\x1a", "harmless words\x1c",
                                "harmless words\x16\x03"};
  const std::string accepts[] = {"\x0f", "\x0a"};
  for (const Shell& shell : {bash, zsh}) {
    for (const std::string& cut : breaks) {
      for (const std::string& accept : accepts) {
        const std::string text = cut + "touch pwned" + accept;
        EXPECT_FALSE(pasteRunsACommand(shell, text))
            << shell.name << ": " << QByteArray::fromStdString(text).toHex(' ').data();
      }
    }
  }
}

}  // namespace
}  // namespace cvl
