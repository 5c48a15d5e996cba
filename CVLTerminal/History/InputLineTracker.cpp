/*
 * Rebuilds the command line being typed from the bytes sent to the host and the output that comes
 * back, and reports a command once it was entered at what counts as a shell prompt and its echo
 * was seen. Typed bytes drive one state machine that edits `bytes_`; input whose effect can't be
 * followed makes the line unreliable until it is submitted, interrupted or cleared. Output drives
 * a second one that keeps the end of the current row in `tail_`, where echoes and secret prompts
 * are looked for. A line submitted before its echo waits in `unconfirmed_` for later output.
 */
#include "CVLTerminal/History/InputLineTracker.h"

#include <algorithm>
#include <array>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BEL = 0x07;

bool isFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool isContinuationByte(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

bool isLetter(char32_t scalar) { return Text::hasProperty(scalar, Text::ScalarProperty::letter); }

bool startsWith(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::vector<std::string> InputLineTracker::input(ByteView typed) {
  std::vector<std::string> commands;
  for (std::uint8_t byte : typed) inputByte(byte, commands);
  return commands;
}

void InputLineTracker::inputByte(std::uint8_t byte, std::vector<std::string>& commands) {
  switch (state_) {
    case ParseState::normal:
      inputNormal(byte, commands);
      return;
    case ParseState::escape:
      if (byte == 'O') {
        state_ = ParseState::ss3;
      } else if (byte == '[') {
        state_ = ParseState::csi;
        parameters_.clear();
      } else {
        isReliable_ = false;
        state_ = ParseState::normal;
      }
      return;
    case ParseState::ss3:
      // Keys sent this way, such as arrows in application mode, can move the cursor or recall an
      // older command, so the text held here may no longer be the line.
      isReliable_ = false;
      state_ = ParseState::normal;
      return;
    case ParseState::csi:
      inputCSI(byte);
      return;
  }
}

void InputLineTracker::inputNormal(std::uint8_t byte, std::vector<std::string>& commands) {
  switch (byte) {
    case 0x03:
      reset();
      return;
    case 0x08:
    case 0x7F:
      // Continuation bytes go first and then the byte before them, so one backspace removes a
      // whole code point: for `é` (C3 A9) first A9, then C3.
      if (!isReliable_) return;
      while (!bytes_.empty() && isContinuationByte(bytes_.back())) dropLastByte();
      if (!bytes_.empty()) dropLastByte();
      return;
    case 0x0A:
    case 0x0D:
      if (auto command = submitLine()) commands.push_back(std::move(*command));
      return;
    case 0x15:
      // Ctrl-U leaves an empty line whatever was in it, so the content is known again even after
      // keys that could not be followed.
      clearLine();
      isReliable_ = true;
      return;
    case 0x17:
      // Ctrl-W takes trailing spaces and then the word before them: `git commit ` becomes `git `.
      if (!isReliable_) return;
      while (!bytes_.empty() && bytes_.back() == ' ') dropLastByte();
      while (!bytes_.empty() && bytes_.back() != ' ') dropLastByte();
      return;
    case ESC:
      state_ = ParseState::escape;
      return;
    default:
      break;
  }
  // Other control bytes, such as Tab for completion or Ctrl-R for history search, let the shell
  // change the line unseen.
  if (byte < 0x20) {
    isReliable_ = false;
    return;
  }
  if (!isReliable_) return;
  // The byte that passes the limit is still stored, but the line is unreliable from then on and
  // the check above drops later bytes, so the buffer stops growing.
  if (bytes_.size() >= maximumLineBytes) isReliable_ = false;
  bytes_.push_back(byte);
  // Set by the first byte typed after a reset: what the tail holds at that moment is the prompt,
  // and an echo can only come after it.
  if (!awaitingEcho_ && !lineEchoed_) echoFrom_ = tailView().size();
  awaitingEcho_ = true;
}

void InputLineTracker::inputCSI(std::uint8_t byte) {
  if (isFinalByte(byte)) {
    state_ = ParseState::normal;
    // Bracketed paste is framed by `ESC[200~` and `ESC[201~`. The markers don't edit the line, so
    // pasted text is followed like typed text; other sequences may move the cursor.
    const bool pasteMarker =
        byte == '~' && (parameters_ == bytesFromString("200") || parameters_ == bytesFromString("201"));
    if (!pasteMarker) isReliable_ = false;
    return;
  }
  // The first byte past the limit abandons the sequence and makes the line unreliable, which
  // bounds the memory an endless sequence can take.
  const std::size_t held = parameters_.size();
  parameters_.push_back(byte);
  if (held >= maximumParameterBytes) state_ = ParseState::normal;
  if (parameters_.size() > maximumParameterBytes) isReliable_ = false;
}

// Gives the command at once when its echo has been seen. With the echo still outstanding it parks
// the trimmed text for `confirmEcho`, and the command then comes out of `output` instead. The line
// is reset either way.
std::optional<std::string> InputLineTracker::submitLine() {
  unconfirmed_.reset();
  std::optional<std::string> command;
  if (isReliable_ && !isAtSecretPrompt_ && isAtShellPrompt()) {
    const std::string line = Text::decodeUTF8(bytes_);
    // A leading space keeps a line out, like the setting shells offer for their own history.
    if (!line.starts_with(' ')) {
      const std::string trimmed = Text::trimmingWhitespace(line);
      const bool plain = std::none_of(trimmed.begin(), trimmed.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
      if (!trimmed.empty() && plain) {
        if (lineEchoed_) {
          command = trimmed;
        } else if (awaitingEcho_) {
          unconfirmed_ = Unconfirmed{bytesFromString(trimmed), {}};
        }
      }
    }
  }
  reset();
  return command;
}

void InputLineTracker::dropLastByte() {
  bytes_.back() = 0;
  bytes_.pop_back();
}

void InputLineTracker::clearLine() {
  // Clearing the vector alone would leave the typed text, perhaps a password, in its memory.
  secureZero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

// The input mode, when known, can rule a prompt out. Otherwise a host that has sent no prompt mark
// gets the benefit of the doubt, while after the first mark the latest one decides.
bool InputLineTracker::isAtShellPrompt() const {
  // A program in the foreground reads its own input; canonical input without echo is hidden.
  if (inputMode_ && (!inputMode_->shellInForeground || (inputMode_->canonical && !inputMode_->echoes)))
    return false;
  return !marksPrompts_ || markedPrompt_;
}

// Leaves `unconfirmed_`, the tail and the prompt marks alone: they follow the output, and
// `submitLine` fills `unconfirmed_` just before it calls this.
void InputLineTracker::reset() {
  clearLine();
  isReliable_ = true;
  isAtSecretPrompt_ = false;
  lineEchoed_ = false;
  awaitingEcho_ = false;
  state_ = ParseState::normal;
}

std::vector<std::string> InputLineTracker::output(ByteView chunk) {
  if (chunk.empty()) return {};
  // Needs the chunk from its start, where the echo of a submitted line is expected; the cut below
  // may leave that part out.
  auto commands = confirmEcho(chunk);
  ByteView scanned = chunk;
  if (chunk.size() > scannedOutputBytes) {
    // The old state and tail don't adjoin the part that is scanned, so joining them would make up
    // a row that was never shown.
    outputState_ = OutputState::normal;
    clearTail();
    scanned = chunk.last(scannedOutputBytes);
    // A prompt mark in what is not scanned still counts: the last one there.
    static constexpr std::uint8_t introducer[] = {ESC, ']', '1', '3', '3', ';'};
    const auto skipped = chunk.first(chunk.size() - scannedOutputBytes);
    const auto last =
        std::find_end(skipped.begin(), skipped.end(), std::begin(introducer), std::end(introducer));
    // The offset of 2 steps over ESC and `]` to reach five bytes such as `133;A`. The fifth may
    // already lie in the scanned part, so they are taken from `chunk`.
    if (last != skipped.end())
      promptMark(chunk.subspan(static_cast<std::size_t>(last - skipped.begin()) + 2, 5));
  }
  for (std::uint8_t byte : scanned) trackOutputByte(byte);
  // Only output that shows the typed text after the typing began counts as its echo; a
  // status line, a title or a bell from a background job at a silent prompt does not,
  // even when the prompt itself happens to hold the typed text.
  if (awaitingEcho_ && tailShowsLine()) {
    lineEchoed_ = true;
    awaitingEcho_ = false;
  }
  // The prompt is what the host showed before the typed text's echo, never the echo itself: a
  // command line that mentions a key or a password is no prompt for one.
  const ByteView tail = tailView();
  // If typing began with `Password: ` in the tail, `echoFrom_` is 10 and the prompt stays those
  // ten bytes, whatever follows. Once found, a secret prompt holds until the next reset.
  const ByteView prompt = awaitingEcho_ || lineEchoed_ ? tail.first(std::min(echoFrom_, tail.size())) : tail;
  if (!isAtSecretPrompt_ && mayBeSecretPrompt(prompt))
    isAtSecretPrompt_ = isSecretPrompt(Text::decodeUTF8(prompt));
  return commands;
}

bool InputLineTracker::tailShowsLine() const {
  if (bytes_.empty()) return false;
  // A line longer than the tail can't be found whole, so its last `tailBytes` bytes stand for it.
  const auto needle = ByteView(bytes_).last(std::min(bytes_.size(), tailBytes));
  const ByteView tail = tailView();
  const auto from = tail.begin() + static_cast<std::ptrdiff_t>(std::min(echoFrom_, tail.size()));
  return std::search(from, tail.end(), needle.begin(), needle.end()) != tail.end();
}

std::vector<std::string> InputLineTracker::confirmEcho(ByteView chunk) {
  if (!unconfirmed_) return {};
  appendBytes(unconfirmed_->received, chunk.first(std::min(chunk.size(), echoWindowBytes)));
  // Filtered anew from the first byte each time, because an escape sequence may be split between
  // chunks. With `ls -la` expected, a visible `ls` waits for more, `ls -la` and anything after it
  // confirms, and other text of that length drops the command.
  const Bytes visible = visibleBytes(unconfirmed_->received);
  if (visible.size() < unconfirmed_->expected.size()) {
    if (unconfirmed_->received.size() >= echoWindowBytes) unconfirmed_.reset();
    return {};
  }
  const Bytes expected = std::move(unconfirmed_->expected);
  unconfirmed_.reset();
  if (!startsWith(visible, expected)) return {};
  return {Text::decodeUTF8(expected)};
}

// Leaves out CSI and OSC sequences and, for other escapes, ESC and the byte after it: `ESC[1mls`
// gives `ls`. Control characters outside sequences stay. A sequence cut off at the end adds
// nothing.
Bytes InputLineTracker::visibleBytes(ByteView bytes) {
  Bytes visible;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != ESC) {
      visible.push_back(bytes[i++]);
      continue;
    }
    if (i + 1 >= bytes.size()) break;
    const std::uint8_t kind = bytes[i + 1];
    i += 2;
    if (kind == '[') {
      while (i < bytes.size() && !isFinalByte(bytes[i])) ++i;
      ++i;
    } else if (kind == ']') {
      while (i < bytes.size() && bytes[i] != BEL && bytes[i] != ESC) ++i;
      if (i < bytes.size()) i += bytes[i] == BEL ? 1 : 2;
    }
  }
  return visible;
}

void InputLineTracker::trackOutputByte(std::uint8_t byte) {
  switch (outputState_) {
    case OutputState::normal:
      if (byte == 0x08) {
        if (tail_.size() > tailStart_) tail_.pop_back();
        echoFrom_ = std::min(echoFrom_, tailView().size());
      } else if (byte == 0x0A || byte == 0x0D) {
        clearTail();
      } else if (byte == ESC) {
        outputState_ = OutputState::escape;
      } else if (byte >= 0x20 && byte != 0x7F) {
        tail_.push_back(byte);
        // The window slides by moving `tailStart_`, and the dead bytes are erased only once
        // `tailBytes` of them have gathered, so not every byte shifts the vector. `echoFrom_`
        // counts from the window's start and moves down with it.
        if (tail_.size() - tailStart_ > tailBytes) {
          ++tailStart_;
          echoFrom_ = echoFrom_ > 0 ? echoFrom_ - 1 : 0;
          if (tailStart_ >= tailBytes) {
            tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tailStart_));
            tailStart_ = 0;
          }
        }
      }
      return;
    case OutputState::escape:
      outputState_ = byte == ']' ? OutputState::osc : byte == '[' ? OutputState::csi : OutputState::normal;
      oscStart_.clear();
      return;
    case OutputState::csi:
      if (isFinalByte(byte)) outputState_ = OutputState::normal;
      return;
    case OutputState::osc:
      if (byte == ESC) {
        outputState_ = OutputState::oscEscape;
      } else if (byte == BEL) {
        outputState_ = OutputState::normal;
        promptMark(oscStart_);
      } else if (oscStart_.size() < 5) {
        oscStart_.push_back(byte);
      }
      return;
    case OutputState::oscEscape:
      if (byte == '\\') {
        outputState_ = OutputState::normal;
        promptMark(oscStart_);
      } else if (byte != ESC) {
        outputState_ = OutputState::osc;
      }
      return;
  }
}

// "133;A" starts a prompt and "133;B" ends it where the command line begins; "133;C" starts a
// command's output and "133;D" ends the command.
void InputLineTracker::promptMark(ByteView operatingCommand) {
  static constexpr std::uint8_t prefix[] = {'1', '3', '3', ';'};
  if (operatingCommand.size() < 5 ||
      !std::equal(std::begin(prefix), std::end(prefix), operatingCommand.begin()))
    return;
  const std::uint8_t kind = operatingCommand[4];
  if (kind < 'A' || kind > 'D') return;
  marksPrompts_ = true;
  markedPrompt_ = kind == 'A' || kind == 'B';
}

void InputLineTracker::clearTail() {
  tail_.clear();
  tailStart_ = 0;
  echoFrom_ = 0;
}

// A prompt that asks for a secret ends in ':', '?' or '>' once trimmed: a tail (printable bytes
// only) whose last byte after spaces is another ASCII character is none.
bool InputLineTracker::mayBeSecretPrompt(ByteView tail) {
  std::size_t end = tail.size();
  while (end > 0 && tail[end - 1] == ' ') --end;
  if (end == 0) return false;
  const std::uint8_t last = tail[end - 1];
  // A last byte outside ASCII can't be judged without decoding, so it is left to `isSecretPrompt`.
  return last >= 0x80 || last == ':' || last == '?' || last == '>';
}

std::optional<std::string> InputLineTracker::currentLine() const {
  if (!isReliable_) return std::nullopt;
  return Text::decodeUTF8(bytes_);
}

std::optional<std::string> InputLineTracker::suggestionPrefix() const {
  // Unlike `submitLine` this doesn't wait for the echo, so suggestions can keep up with typing on
  // a slow connection.
  if (!isReliable_ || isAtSecretPrompt_ || !isAtShellPrompt()) return std::nullopt;
  std::string line = Text::decodeUTF8(bytes_);
  if (line.empty() || line.starts_with(' ')) return std::nullopt;
  return line;
}

bool InputLineTracker::isSecretPrompt(std::string_view text) {
  const std::string trimmed = Text::trimmingWhitespace(text);
  if (trimmed.empty()) return false;
  const char last = trimmed.back();
  if (last != ':' && last != '?' && last != '>') return false;
  const std::string lowered = Text::lowercased(trimmed);
  // A key asked for (`Enter decryption key:`) is a secret as much as a passphrase is.
  static constexpr std::array<std::string_view, 12> keywords = {
      "password", "passphrase", "passcode", "pin",    "verification code", "one-time",
      "otp",      "token",      "secret",   "parola", "parol\xC4\x83",     "key"};
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view keyword) { return containsWord(lowered, keyword); });
}

// Only a letter on either side spoils a match: `pin` is found in `pin2:` but not in `shopping:`.
// After a spoiled match the search goes on behind it.
bool InputLineTracker::containsWord(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return false;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(keyword, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + keyword.size();
    // Split into characters so that a letter of several bytes, or one with combining marks, is
    // judged by its first scalar and not by its last byte.
    const auto before = Text::characters(text.substr(0, at));
    const bool letterBefore = !before.empty() && isLetter(Text::firstScalar(before.back()));
    const bool letterAfter = end < text.size() && isLetter(Text::firstScalar(text.substr(end)));
    if (!letterBefore && !letterAfter) return true;
    from = end;
  }
}

}  // namespace cvl
