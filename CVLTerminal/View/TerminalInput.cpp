/*
 * Turns named keys and typed text into the byte sequences a terminal program reads as keyboard
 * input. Named keys go through a switch that picks one of three sequence shapes, with Alt and
 * Control folded into a single modifier number. Typed text takes another path: Control replaces a
 * lone character by its control code where it has one, and Alt puts an escape byte in front of the
 * result. The functions keep no state, so the caller passes the cursor mode and the modifiers on
 * each call.
 */
#include "CVLTerminal/View/TerminalInput.h"

#include <string>

namespace cvl {

namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The two extra bytes hold the introducer, so a body of "A" becomes the three bytes ESC [ A.
Bytes csi(std::string_view body) {
  Bytes out(body.size() + 2);
  out[0] = kEscape;
  out[1] = '[';
  std::copy(body.begin(), body.end(), out.begin() + 2);
  return out;
}

Bytes ss3(char final) { return Bytes{kEscape, 'O', static_cast<std::uint8_t>(final)}; }

// Cursor-like keys: CSI <final> plain, SS3 <final> in application mode, CSI 1;m <final> modified.
Bytes cursorKey(char final, bool applicationCursor, int modifier) {
  if (modifier > 1) return csi("1;" + std::to_string(modifier) + final);
  if (applicationCursor) return ss3(final);
  return csi(std::string(1, final));
}

// Tilde keys: CSI n ~ plain, CSI n;m ~ modified.
Bytes tildeKey(int number, int modifier) {
  if (modifier > 1) return csi(std::to_string(number) + ";" + std::to_string(modifier) + "~");
  return csi(std::to_string(number) + "~");
}

// F1 to F4: SS3 <final> plain in either cursor mode, CSI 1;m <final> modified.
Bytes functionKey(char final, int modifier) {
  if (modifier > 1) return csi("1;" + std::to_string(modifier) + final);
  return ss3(final);
}

}  // namespace

Bytes TerminalInput::specialKeyBytes(TerminalSpecialKey key, bool applicationCursor, bool control, bool alt) {
  // The modifier number starts at 1 for no modifier, and the helpers take any value above 1 as
  // modified. Alt and Control together give 1 + 2 + 4 = 7, so Up is sent as ESC [ 1 ; 7 A whatever
  // the cursor mode.
  const int modifier = 1 + (alt ? 2 : 0) + (control ? 4 : 0);
  switch (key) {
    // Escape and Tab carry no modifier number: Alt is told by an escape byte in front, and Control
    // changes nothing.
    case TerminalSpecialKey::escape:
      return alt ? Bytes{kEscape, kEscape} : Bytes{kEscape};
    case TerminalSpecialKey::tab:
      return alt ? Bytes{kEscape, 0x09} : Bytes{0x09};
    case TerminalSpecialKey::up:
      return cursorKey('A', applicationCursor, modifier);
    case TerminalSpecialKey::down:
      return cursorKey('B', applicationCursor, modifier);
    case TerminalSpecialKey::right:
      return cursorKey('C', applicationCursor, modifier);
    case TerminalSpecialKey::left:
      return cursorKey('D', applicationCursor, modifier);
    case TerminalSpecialKey::home:
      return cursorKey('H', applicationCursor, modifier);
    case TerminalSpecialKey::end:
      return cursorKey('F', applicationCursor, modifier);
    case TerminalSpecialKey::pageUp:
      return tildeKey(5, modifier);
    case TerminalSpecialKey::pageDown:
      return tildeKey(6, modifier);
    case TerminalSpecialKey::f1:
      return functionKey('P', modifier);
    case TerminalSpecialKey::f2:
      return functionKey('Q', modifier);
    case TerminalSpecialKey::f3:
      return functionKey('R', modifier);
    case TerminalSpecialKey::f4:
      return functionKey('S', modifier);
    // The numbers from here on are not consecutive: 16 and 22 are left out, so they can't be
    // computed from the key's position.
    case TerminalSpecialKey::f5:
      return tildeKey(15, modifier);
    case TerminalSpecialKey::f6:
      return tildeKey(17, modifier);
    case TerminalSpecialKey::f7:
      return tildeKey(18, modifier);
    case TerminalSpecialKey::f8:
      return tildeKey(19, modifier);
    case TerminalSpecialKey::f9:
      return tildeKey(20, modifier);
    case TerminalSpecialKey::f10:
      return tildeKey(21, modifier);
    case TerminalSpecialKey::f11:
      return tildeKey(23, modifier);
    case TerminalSpecialKey::f12:
      return tildeKey(24, modifier);
  }
  // Reached only when the key holds a value outside the enumerators.
  return {};
}

std::optional<std::uint8_t> TerminalInput::controlByte(std::string_view character) {
  // Empty text and characters of more than one UTF-8 byte have no Control combination.
  if (character.size() != 1) return std::nullopt;
  const unsigned char c = static_cast<unsigned char>(character[0]);
  // Both cases of a letter give the same code: 'c' is 99 - 96 = 3 and 'C' is 67 - 64 = 3.
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 96);
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 64);
  // These characters reach the codes the letters don't: 0, 27 to 31 and 127. Several share a code,
  // so '[' and '3' both give 27.
  switch (c) {
    case '@':
    case ' ':
    case '2':
      return 0;
    case '[':
    case '3':
      return 27;
    case '\\':
    case '4':
    case '|':
      return 28;
    case ']':
    case '5':
      return 29;
    case '^':
    case '6':
    case '~':
      return 30;
    case '_':
    case '/':
    case '7':
    case '-':
      return 31;
    case '?':
    case '8':
      return 127;
    default:
      return std::nullopt;
  }
}

Bytes TerminalInput::controlBytes(std::string_view text) {
  // Text without a control code is sent unchanged rather than dropped.
  if (auto byte = controlByte(text)) return Bytes{*byte};
  return bytesFromString(text);
}

Bytes TerminalInput::textBytes(std::string_view text, bool control, bool alt) {
  Bytes out = control ? controlBytes(text) : bytesFromString(text);
  // One escape byte covers the whole text. Empty text stays empty, since a lone escape byte would
  // read as the Escape key.
  if (alt && !out.empty()) out.insert(out.begin(), kEscape);
  return out;
}

}  // namespace cvl
