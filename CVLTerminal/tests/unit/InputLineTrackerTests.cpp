/*
 * Drives InputLineTracker from both sides: input() takes the bytes the user types, output() the
 * bytes the host sends, and either call can return commands that have just been recognised as
 * entered. A typed line counts as a command only once the host has echoed it, so the tests vary
 * when, how and whether the echo comes. If Return arrives first, the line waits as unconfirmed
 * until later output settles it. Around this core the tests cover secret prompts, shell prompt
 * detection, editing keys, escape sequences and the size limits.
 */
#include <gtest/gtest.h>

#include <random>

#include "CVLTerminal/History/InputLineTracker.h"

namespace cvl {
namespace {

using Commands = std::vector<std::string>;

// Types each text, then lets the host answer with its echo (when given).
struct Session {
  InputLineTracker tracker;
  // Gathers what both input() and output() return, in order, so a test need not know which side
  // confirmed the command.
  Commands entered;

  void type(std::string_view text) { add(tracker.input(bytesFromString(text))); }
  void show(std::string_view text) { add(tracker.output(bytesFromString(text))); }
  // A key and its echo, as an echoing shell sends it back.
  void typeEchoed(std::string_view text) {
    // Goes byte by byte, so a multi-byte character reaches the tracker in pieces.
    for (char c : text) {
      type(std::string(1, c));
      show(std::string(1, c));
    }
  }

 private:
  void add(Commands commands) { entered.insert(entered.end(), commands.begin(), commands.end()); }
};

TEST(InputLineTracker, EchoedLineIsEnteredAtReturn) {
  Session s;
  s.show("$ ");
  s.typeEchoed("ls");
  s.type("\r");
  EXPECT_EQ(s.entered, Commands{"ls"});
  // An empty string means a known, empty line; a line the tracker has lost track of gives nullopt
  // instead.
  EXPECT_EQ(s.tracker.currentLine(), "");
}

// Lines typed at a program's own prompt, or without echo, are no commands; the shell's prompt
// is known from the terminal's input mode where the session sees it, else from OSC 133 marks.
TEST(InputLineTracker, OnlyLinesTypedAtTheShellsOwnPromptAreCommands) {
  // lineEditor and hidden differ only in the second flag, yet the first lets commands through and
  // the second does not: a line editor turns terminal echo off and draws the text itself. With the
  // third flag off, nothing typed is a command.
  const TerminalInputMode shell{true, true, true};
  const TerminalInputMode lineEditor{false, false, true};
  const TerminalInputMode program{true, true, false};
  const TerminalInputMode hidden{false, true, true};
  // The marks end in BEL or in ESC backslash; both endings have to be recognised.
  const std::string promptStart = "\x1b]133;A\x07";
  const std::string promptEnd = "\x1b]133;B\x1b\\";
  const std::string commandStart = "\x1b]133;C\x07";
  struct Case {
    const char* name;
    // nullopt stands for a session that cannot see the terminal's mode, so only the marks and the
    // prompt text are left to go by.
    std::optional<TerminalInputMode> mode;
    std::string prompt;
    bool entered;
  };
  // The row with 600 x pushes the command mark out of both the 256-byte tail and the 512 bytes
  // scanned per chunk. The tracker therefore has to remember that a command is running instead of
  // looking for the mark again. The next prompt mark ends that state.
  const std::vector<Case> cases{
      {"no marks, mode unknown", std::nullopt, "$ ", true},
      {"no marks, a key asked for", std::nullopt, "Enter decryption key:", false},
      {"the shell reads, echoing", shell, "$ ", true},
      {"the shell's line editor echoes", lineEditor, "$ ", true},
      {"a program in the foreground", program, "Enter decryption key:", false},
      {"mysql in the foreground", program, "mysql> ", false},
      {"no echo", hidden, "Enter decryption key:", false},
      {"a marked prompt", std::nullopt, promptStart + "$ " + promptEnd, true},
      {"a program after a marked command", std::nullopt,
       promptStart + "$ " + promptEnd + "mysql\r\n" + commandStart + "mysql> ", false},
      {"a long program output after the mark", std::nullopt,
       commandStart + std::string(600, 'x') + "\r\nmysql> ", false},
      {"the next marked prompt", std::nullopt, commandStart + "done\r\n" + promptStart + "$ " + promptEnd,
       true},
  };
  for (const auto& c : cases) {
    Session s;
    s.tracker.setInputMode(c.mode);
    s.show(c.prompt);
    s.typeEchoed("select 1;");
    // Suggestions follow the same rule as entering: a line that would not be recorded is not
    // offered for completion either.
    EXPECT_EQ(s.tracker.suggestionPrefix().has_value(), c.entered) << c.name;
    s.type("\r");
    EXPECT_EQ(s.entered, c.entered ? Commands{"select 1;"} : Commands{}) << c.name;
    // Nor once its echo comes late.
    Session late;
    late.tracker.setInputMode(c.mode);
    late.show(c.prompt);
    // Text and Return arrive before any echo, so the verdict about the prompt has to be kept with
    // the waiting line until the output comes.
    late.type("select 1;\r");
    late.show("select 1;\r\n");
    EXPECT_EQ(late.entered, c.entered ? Commands{"select 1;"} : Commands{}) << c.name << " (late echo)";
  }
}

TEST(InputLineTracker, LateEchoIsConfirmedByTheOutput) {
  struct Case {
    std::vector<std::string> output;
    Commands entered;
  };
  // In the second row the echo comes in pieces: the title sequence leaves "l" and the next chunk
  // brings "s", which completes "ls". In the last row the escape bytes show nothing but still use
  // up the echo window, so the "ls" after them comes too late.
  const Case cases[] = {
      {{"ls\r\n"}, {"ls"}},
      {{"\x1b[?2004l", "\x1b]0;title\x07l", "s\r\n"}, {"ls"}},  // escape sequences only, then the echo
      {{"total 0\r\n"}, {}},                                    // other visible text first
      {{std::string(2048, '\x1b') + "ls"}, {}},                 // the echo window ran out
  };
  for (const auto& c : cases) {
    Session s;
    s.show("$ ");
    s.type("ls\r");
    // Return alone enters nothing; the command waits for its echo.
    EXPECT_TRUE(s.entered.empty());
    ASSERT_TRUE(s.tracker.unconfirmed());
    for (const auto& chunk : c.output) s.show(chunk);
    EXPECT_EQ(s.entered, c.entered) << c.output.front();
  }
}

TEST(InputLineTracker, EscapeOnlyOutputKeepsThePendingCommand) {
  Session s;
  s.type("ls\r");
  // Sequences without visible text neither confirm nor reject the waiting command.
  s.show("\x1b[0m\x1b[K");
  EXPECT_TRUE(s.tracker.unconfirmed());
  s.show("ls\r\n");
  EXPECT_EQ(s.entered, Commands{"ls"});
}

TEST(InputLineTracker, SilentPromptWithBackgroundOutputIsNeverRecorded) {
  // The prompt is not one of the known secret prompts, so only the missing echo protects it.
  Session s;
  s.show("Enter the unseal share: ");
  // Makes sure the prompt is not caught by its wording; otherwise the rest would pass without
  // testing the echo rule.
  EXPECT_FALSE(s.tracker.isAtSecretPrompt());
  s.type("hun");
  s.show("\r\n[1]+  Done                    sleep 1\r\n");
  s.type("ter2");
  s.show("\x1b[33mstatus: all good\x1b[0m\r\n");
  s.type("\r");
  // At Return no echo of "hunter2" has been seen, so it waits. The first visible text is
  // "Welcome", which is not the echo, so the line is dropped and nothing stays pending.
  s.show("\r\nWelcome\r\n");
  EXPECT_TRUE(s.entered.empty());
  EXPECT_FALSE(s.tracker.unconfirmed());
}

TEST(InputLineTracker, OutputOnTheSilentPromptLineIsNoEchoOfTextTheLineHeldBefore) {
  struct Case {
    std::string typedFirst;
    std::string background;
  };
  // Looking for the typed text anywhere on the prompt line would be fooled here. "Enter the unseal
  // share: " already holds an e, so a mere title change would seem to echo it. After x and Delete
  // the line is empty, and empty text would be found in any output.
  const Case cases[] = {
      {"e", "\x1b]0;build finished\x07"},  // a title change: the prompt line holds the e
      {"e", "\x07"},                       // a bell
      {"key", "\x1b[s\x1b[1;1H\x1b[u"},    // cursor moves of a status bar
      {"x\x7f", "\x07"},                   // nothing left of the line to echo
  };
  for (const auto& c : cases) {
    Session s;
    s.show("Enter the unseal share: ");
    s.type(c.typedFirst);
    s.show(c.background);
    s.type("ep-s3cret");
    s.type("\r");
    s.show("\r\nWelcome to the vault\r\n");
    EXPECT_TRUE(s.entered.empty()) << c.background;
    EXPECT_FALSE(s.tracker.unconfirmed());
  }
}

TEST(InputLineTracker, EchoWithEditsAndHighlightCounts) {
  Session s;
  s.show("$ ");
  s.type("lx");
  s.show("lx");
  s.type("\x7f");
  // Backspace, space, backspace is how a terminal rubs out a character. Applied to "$ lx" it
  // removes the x, adds a space and removes that too, leaving "$ l"; the highlighted s then makes
  // "$ ls", which matches the edited line.
  s.show("\b \b");
  s.type("s");
  s.show("\x1b[1ms\x1b[0m");
  s.type("\r");
  EXPECT_EQ(s.entered, Commands{"ls"});
}

TEST(InputLineTracker, SecretPromptsHideTheLine) {
  Session s;
  s.show("Password: ");
  EXPECT_TRUE(s.tracker.isAtSecretPrompt());
  s.type("hunter2");
  EXPECT_EQ(s.tracker.suggestionPrefix(), std::nullopt);
  // The prompt line is already gone from the output when Return arrives, yet the line typed at it
  // must stay hidden. Only the line after it is treated normally again.
  s.show("\r\n");
  s.type("\r");
  EXPECT_TRUE(s.entered.empty());
  EXPECT_FALSE(s.tracker.isAtSecretPrompt());
  s.typeEchoed("ls");
  EXPECT_EQ(s.tracker.suggestionPrefix(), "ls");
}

TEST(InputLineTracker, RecognisesSecretPrompts) {
  // A secret word must stand whole and the text must end like a question, trailing spaces aside.
  // "Spinning?" contains pin but not as a word, "Passwords:" is a different word, and "The
  // password was changed." has the word but the wrong ending. Case does not matter, and a
  // non-English word is known too.
  const std::pair<const char*, bool> cases[] = {
      {"Password:", true},
      {"[sudo] password for ana: ", true},
      {"Enter passphrase for key '/home/ana/.ssh/id_ed25519': ", true},
      {"PIN:", true},
      {"Verification code: ", true},
      {"One-time password (OATH) for `ana':", true},
      {"Token>", true},
      {"Is that your secret?", true},
      {"Parol\xC4\x83:", true},
      {"Enter decryption key: ", true},
      {"API key>", true},
      {"Keys:", false},
      {"Spinning?", false},
      {"The password was changed.", false},
      {"Passwords:", false},
      {"Username:", false},
      {"", false},
      {"   \t", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(InputLineTracker::isSecretPrompt(text), expected) << text;
    InputLineTracker shown;
    // The same text is shown after an earlier line, so the verdict must rest on the last line
    // alone.
    shown.output(bytesFromString(std::string("output\r\n") + text));
    EXPECT_EQ(shown.isAtSecretPrompt(), expected) << text;
  }
}

// However output comes in, the tail is the last line's last 256 printable bytes, as kept byte by
// byte: backspaces take back what is left of them.
TEST(InputLineTracker, OutputTailIsTheEndOfTheLastLineWhateverTheChunks) {
  // A fixed seed gives the same sequence on every run, so a failing turn can be repeated.
  std::mt19937 random(11);
  const std::string pieces[] = {
      std::string(40, 'a'),  "bc",  "\x08", "\x08\x08\x08", "\r\n", "\x1b[1;31m", "\x1b]0;title\x07",
      std::string(300, 'd'), "\x7f"};
  InputLineTracker tracker;
  Bytes expected;
  for (int turn = 0; turn < 400; ++turn) {
    // A chunk stops growing once it has 200 bytes, so it is at most 199 + 300 = 499 long. That
    // stays below the 512 bytes output() scans, and the model below can assume that no byte is
    // skipped.
    std::string chunk;
    while (chunk.size() < 200) chunk += pieces[random() % std::size(pieces)];
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(chunk[i]);
      if (byte == 0x1b) {
        // Pieces are added whole, so the end of each sequence is in the same chunk and find always
        // succeeds. The loop's own step then moves past the last byte.
        const std::size_t end = chunk[i + 1] == '[' ? chunk.find('m', i) : chunk.find('\x07', i);
        i = end;
      } else if (byte == 0x08) {
        if (!expected.empty()) expected.pop_back();
      } else if (byte == '\r' || byte == '\n') {
        expected.clear();
      } else if (byte != 0x7f) {
        expected.push_back(byte);
        // Dropping the oldest byte each time keeps the last 256, which is what limits how far
        // later backspaces can reach.
        if (expected.size() > InputLineTracker::tailBytes) expected.erase(expected.begin());
      }
    }
    tracker.output(bytesFromString(chunk));
    ASSERT_EQ(tracker.tail(), expected) << "turn " << turn;
  }
  // More backspaces than the tail holds bring back none of the bytes it no longer held.
  InputLineTracker erased;
  erased.output(bytesFromString(std::string(300, 'd')));
  // 256 backspaces empty the tail; the other four find nothing and must not be carried over to the
  // "xy" that follows.
  erased.output(bytesFromString(std::string(260, '\x08') + "xy"));
  EXPECT_EQ(stringFromBytes(erased.tail()), "xy");
}

TEST(InputLineTracker, UntrackedKeysMakeTheLineUnreliableUntilTheNextLine) {
  // Up in both cursor key modes, Tab, Control-R, Alt-b and the Delete key: the shell may change
  // the line or move the cursor in ways the tracker cannot follow. The literal before "b" is split
  // because b would be read as a further hex digit of \x1b.
  for (const char* key : {"\x1b[A", "\t", "\x12", "\x1bOA",
                          "\x1b"
                          "b",
                          "\x1b[3~"}) {
    Session s;
    s.typeEchoed("git");
    s.type(key);
    EXPECT_FALSE(s.tracker.isReliable());
    EXPECT_EQ(s.tracker.currentLine(), std::nullopt);
    s.show("x");
    // Return on an unreliable line enters nothing but starts a new line, which is tracked again
    // from empty.
    s.type("\r");
    EXPECT_TRUE(s.entered.empty());
    s.typeEchoed("ls");
    s.type("\r");
    EXPECT_EQ(s.entered, Commands{"ls"});
  }
}

// After Control-U (0x15) or Control-C (0x03) the line is known to be empty, whatever happened
// before, so tracking can resume without waiting for Return.
TEST(InputLineTracker, ControlCAndControlURestartTheLine) {
  Session s;
  s.type("\t");
  s.type("\x15");
  EXPECT_TRUE(s.tracker.isReliable());
  s.type("\x1b[A");
  s.type("\x03");
  EXPECT_TRUE(s.tracker.isReliable());
  EXPECT_EQ(s.tracker.currentLine(), "");
}

TEST(InputLineTracker, BracketedPasteIsTrackedAndItsLineBreakSubmits) {
  Session s;
  s.show("$ ");
  s.type("\x1b[200~echo hi\x1b[201~");
  EXPECT_TRUE(s.tracker.isReliable());
  EXPECT_EQ(s.tracker.currentLine(), "echo hi");
  s.show("echo hi");
  // Only "echo hi" has been echoed when this paste arrives, and that is enough for the whole line
  // to be entered at the pasted \r. The text after the break starts the next line.
  s.type("\x1b[200~ there\rpwd\x1b[201~");
  EXPECT_EQ(s.entered, Commands{"echo hi there"});
  EXPECT_EQ(s.tracker.currentLine(), "pwd");
}

TEST(InputLineTracker, EditingKeys) {
  struct Case {
    std::string typed;
    std::string line;
  };
  // Deleting goes by whole UTF-8 characters, not bytes. Control-W first drops the spaces before
  // the cursor and then the word, so "git commit  " becomes "git " and keeps the space in front of
  // the word.
  const Case cases[] = {
      {"ab\xC3\xA9\x7f", "ab"},      // Delete takes both bytes of e-acute
      {"ab\x08", "a"},               // Control-H
      {"\x7f\x7f", ""},              // nothing to delete
      {"git commit  \x17", "git "},  // Control-W
      {"word\x17", ""},              //
      {"a\xE2\x82\xAC\x7f", "a"},    // a three-byte character
  };
  for (const auto& c : cases) {
    InputLineTracker tracker;
    tracker.input(bytesFromString(c.typed));
    EXPECT_EQ(tracker.currentLine(), c.line) << c.typed;
  }
}

TEST(InputLineTracker, LinesStartingWithASpaceAreNeverOfferedNorEntered) {
  Session s;
  s.typeEchoed(" secret-command");
  EXPECT_EQ(s.tracker.suggestionPrefix(), std::nullopt);
  // The line is still tracked exactly; it is only withheld from suggestions and from the entered
  // commands, as shells can do for their history.
  EXPECT_EQ(s.tracker.currentLine(), " secret-command");
  s.type("\r");
  EXPECT_TRUE(s.entered.empty());
}

TEST(InputLineTracker, BlankLinesAreNotEntered) {
  // The second case is two no-break spaces, which count as blank although they are not ASCII
  // spaces. A blank line must not be left waiting for an echo either.
  for (const char* blank : {"", "\xC2\xA0\xC2\xA0"}) {
    Session s;
    s.typeEchoed(blank);
    s.type("\r");
    EXPECT_TRUE(s.entered.empty());
    EXPECT_FALSE(s.tracker.unconfirmed());
  }
}

TEST(InputLineTracker, Limits) {
  InputLineTracker line;
  line.input(Bytes(1024, 'a'));
  EXPECT_TRUE(line.isReliable());
  // Byte 1025 passes the limit and makes the line unreliable, but it is still stored, hence the
  // size checked below.
  line.input(bytesFromString("b"));
  EXPECT_FALSE(line.isReliable());
  EXPECT_EQ(line.bytes().size(), 1025u);

  InputLineTracker csi;
  // Sixteen parameter bytes keep the sequence open. The seventeenth makes the tracker give up on
  // it, return to normal parsing and distrust the line, so an endless sequence cannot hold it
  // forever.
  csi.input(bytesFromString("\x1b[" + std::string(16, '1')));
  EXPECT_TRUE(csi.isReliable());
  EXPECT_EQ(csi.state(), InputLineTracker::ParseState::csi);
  csi.input(bytesFromString("1"));
  EXPECT_FALSE(csi.isReliable());
  EXPECT_EQ(csi.state(), InputLineTracker::ParseState::normal);

  InputLineTracker output;
  output.output(bytesFromString(std::string(10000 - 600, 'y') + std::string(600, 'z')));
  EXPECT_EQ(output.tail(), Bytes(256, 'z'));
  // The unfinished title takes 4 + 500 bytes, which leaves 512 - 504 = 8 of the q in view. The z
  // kept from the previous chunk are gone, because a chunk longer than the window starts the tail
  // afresh.
  output.output(bytesFromString(std::string(9488, 'q') + "\x1b]0;" + std::string(500, 't')));
  // Only the last 512 bytes are scanned: eight of the q, then the title sequence.
  EXPECT_EQ(output.tail(), Bytes(8, 'q'));
  EXPECT_EQ(output.outputState(), InputLineTracker::OutputState::osc);
}

TEST(InputLineTracker, OutputTailFollowsTheLastLine) {
  InputLineTracker tracker;
  // The line break discards "first", both escape sequences vanish, and the last byte takes back
  // the "!", leaving "second".
  tracker.output(bytesFromString("first\r\nsec\x1b[31mond\x1b]2;t\x1b\\!\x08"));
  EXPECT_EQ(stringFromBytes(tracker.tail()), "second");
  EXPECT_EQ(tracker.outputState(), InputLineTracker::OutputState::normal);
  EXPECT_TRUE(tracker.output({}).empty());
}

TEST(InputLineTracker, ResetKeepsThePendingCommand) {
  Session s;
  s.show("Password:");
  s.type("ab");
  // reset forgets the line being typed and the secret prompt, so "ls" below counts as an ordinary
  // command. One already waiting for its echo survives a reset.
  s.tracker.reset();
  EXPECT_FALSE(s.tracker.isAtSecretPrompt());
  EXPECT_EQ(s.tracker.currentLine(), "");
  s.type("ls\r");
  ASSERT_TRUE(s.tracker.unconfirmed());
  s.tracker.reset();
  EXPECT_TRUE(s.tracker.unconfirmed());
}

TEST(InputLineTracker, VisibleBytes) {
  // Complete sequences are removed, as is an unfinished one at the end of the input. Line breaks
  // and tabs are kept, unlike in the tail, which starts over at a line break.
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1b[1;31mb", "ab"},
      {"a\x1b]0;t\x07"
       "b",
       "ab"},
      {"a\x1b]0;t\x1b\\b", "ab"},
      {"a\x1b"
       "cb",
       "ab"},
      {"ab\x1b", "ab"},
      {"ab\x1b[12", "ab"},
      {"a\r\n\tb", "a\r\n\tb"},
  };
  for (const auto& [raw, visible] : cases) {
    EXPECT_EQ(stringFromBytes(InputLineTracker::visibleBytes(bytesFromString(raw))), visible);
  }
}

TEST(InputLineTracker, ContainsWord) {
  EXPECT_TRUE(InputLineTracker::containsWord("enter pin:", "pin"));
  // The match inside "spin" is refused, so the search has to go on to the later, separate word.
  EXPECT_TRUE(InputLineTracker::containsWord("spin then pin:", "pin"));
  EXPECT_FALSE(InputLineTracker::containsWord("spinning?", "pin"));
  // The bytes of a non-ASCII letter count as part of a word, so this pin has no boundary before
  // it.
  EXPECT_FALSE(InputLineTracker::containsWord("\xC3\xA9pin:", "pin"));
  EXPECT_TRUE(InputLineTracker::containsWord("pin", "pin"));
}

}  // namespace
}  // namespace cvl
