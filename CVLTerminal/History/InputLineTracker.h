#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLTerminal/LocalShell/TerminalInputMode.h"

namespace cvl {

// Follows the command line being typed from the bytes sent to the host and the output that
// comes back: the typed text, whether the host asks for a secret, and which lines were
// entered as commands. Anything it cannot follow makes the line unreliable until the next one.
// Only a line typed at the shell's own prompt is a command: where the terminal's input mode is
// known, not one read by a program the shell started nor one typed without echo; where the shell
// marks its prompts (OSC 133), not one typed between a command's start and the next prompt.
class InputLineTracker {
 public:
  enum class ParseState { csi, normal, escape, ss3 };
  enum class OutputState { normal, escape, csi, osc, oscEscape };

  // A command entered before its echo came, with the output received since.
  struct Unconfirmed {
    Bytes expected;
    Bytes received;
    bool operator==(const Unconfirmed&) const = default;
  };

  static constexpr std::size_t maximumLineBytes = 1024;
  static constexpr std::size_t maximumParameterBytes = 16;
  static constexpr std::size_t echoWindowBytes = 2048;
  static constexpr std::size_t scannedOutputBytes = 512;
  static constexpr std::size_t tailBytes = 256;

  // The commands these typed bytes entered.
  std::vector<std::string> input(ByteView typed);
  // The commands whose echo arrived in this output.
  std::vector<std::string> output(ByteView chunk);
  // One Return.
  std::optional<std::string> submitLine();
  // Empties the line and clears the prompt and echo flags; a pending command and the
  // output state stay.
  void reset();
  // How the terminal reads input now, when the session can tell.
  void setInputMode(std::optional<TerminalInputMode> mode) { inputMode_ = mode; }
  // Whether what is typed now goes to the shell's own prompt, as far as can be told.
  bool isAtShellPrompt() const;

  std::optional<std::string> currentLine() const;
  // The typed text to propose completions for.
  std::optional<std::string> suggestionPrefix() const;

  ByteView bytes() const { return bytes_; }
  bool isReliable() const { return isReliable_; }
  bool isAtSecretPrompt() const { return isAtSecretPrompt_; }
  bool lineEchoed() const { return lineEchoed_; }
  bool awaitingEcho() const { return awaitingEcho_; }
  const std::optional<Unconfirmed>& unconfirmed() const { return unconfirmed_; }
  ParseState state() const { return state_; }
  Bytes tail() const { return Bytes(tailView().begin(), tailView().end()); }
  OutputState outputState() const { return outputState_; }

  // Whether an output line asks for a password, passphrase, PIN, code, key or token.
  static bool isSecretPrompt(std::string_view text);
  // False only for output that cannot be such a line.
  static bool mayBeSecretPrompt(ByteView tail);
  // Output without escape sequences; line breaks and other control bytes stay.
  static Bytes visibleBytes(ByteView bytes);
  // Whether `keyword` occurs in `text` with no letter right before or after it.
  static bool containsWord(std::string_view text, std::string_view keyword);

 private:
  void inputByte(std::uint8_t byte, std::vector<std::string>& commands);
  void inputNormal(std::uint8_t byte, std::vector<std::string>& commands);
  void inputCSI(std::uint8_t byte);
  std::vector<std::string> confirmEcho(ByteView chunk);
  void trackOutputByte(std::uint8_t byte);
  bool tailShowsLine() const;
  void promptMark(ByteView operatingCommand);

  // What is typed at a hidden prompt is a secret: the line is zeroed as it shrinks or clears.
  void dropLastByte();
  void clearLine();
  SecretByteVector bytes_;
  bool isReliable_ = true;
  bool isAtSecretPrompt_ = false;
  bool lineEchoed_ = false;
  bool awaitingEcho_ = false;
  std::optional<Unconfirmed> unconfirmed_;
  ParseState state_ = ParseState::normal;
  Bytes parameters_;
  // The output after the last line break: the bytes of `tail_` from `tailStart_`, whose front is
  // dropped in bulk rather than a byte at a time.
  Bytes tail_;
  std::size_t tailStart_ = 0;
  ByteView tailView() const { return ByteView(tail_).subspan(tailStart_); }
  void clearTail();
  // Where the output that came after the current line's first unechoed byte begins in the tail.
  std::size_t echoFrom_ = 0;
  OutputState outputState_ = OutputState::normal;
  // The start of the operating system command being read, enough to tell a prompt mark.
  Bytes oscStart_;
  // The shell marks its prompts, and the last mark was a prompt's rather than a command's.
  bool marksPrompts_ = false;
  bool markedPrompt_ = false;
  std::optional<TerminalInputMode> inputMode_;
};

}  // namespace cvl
