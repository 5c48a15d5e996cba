/*
 * Pins the exact bytes sent for key presses, using libvterm as a second reference where both
 * define the same result. A table of keys, cursor modes and modifiers drives one test: each row
 * goes through specialKeyBytes, and marked rows are also pressed on a new libvterm terminal whose
 * output is captured. The other tests cover control bytes, text typed under latched modifiers, and
 * hardware key remaps, where having no result is distinct from having bytes to send.
 */
#include <gtest/gtest.h>
#include <vterm.h>

#include "CVLTerminal/View/HardwareKeyMapping.h"
#include "CVLTerminal/View/TerminalInput.h"

namespace cvl {
namespace {

// One key press and the bytes it must give. Rows are filled by position, so the three adjacent
// bools must keep this order: up with false, true, true means normal cursor mode with control and
// alt, hence the parameter 7 (1, plus 2 for alt, plus 4 for control).
struct KeyCase {
  TerminalSpecialKey key;
  bool applicationCursor;
  bool control;
  bool alt;
  std::string expected;
  // libvterm defines the same bytes for this key and these modifiers.
  bool sameInLibvterm;
};

// Built on first use and returned by reference, so looping over it copies nothing. The rows show
// that application cursor mode matters only without modifiers: up becomes ESC O A, but with alt
// added it is ESC [1;3A as in normal mode.
const std::vector<KeyCase>& keyTable() {
  static const std::vector<KeyCase> table = {
      {TerminalSpecialKey::escape, false, false, false, "\x1b", true},
      {TerminalSpecialKey::escape, false, false, true, "\x1b\x1b", true},
      {TerminalSpecialKey::escape, false, true, false, "\x1b", false},
      {TerminalSpecialKey::tab, false, false, false, "\t", true},
      {TerminalSpecialKey::tab, false, false, true, "\x1b\t", true},
      {TerminalSpecialKey::tab, false, true, false, "\t", false},
      {TerminalSpecialKey::up, false, false, false, "\x1b[A", true},
      {TerminalSpecialKey::up, true, false, false, "\x1bOA", true},
      {TerminalSpecialKey::up, false, true, true, "\x1b[1;7A", true},
      {TerminalSpecialKey::up, true, false, true, "\x1b[1;3A", true},
      {TerminalSpecialKey::down, false, false, false, "\x1b[B", true},
      {TerminalSpecialKey::down, true, false, false, "\x1bOB", true},
      {TerminalSpecialKey::right, false, true, false, "\x1b[1;5C", true},
      {TerminalSpecialKey::left, true, false, false, "\x1bOD", true},
      {TerminalSpecialKey::home, false, false, false, "\x1b[H", true},
      {TerminalSpecialKey::home, true, false, false, "\x1bOH", true},
      {TerminalSpecialKey::end, false, false, false, "\x1b[F", true},
      {TerminalSpecialKey::end, false, true, false, "\x1b[1;5F", true},
      {TerminalSpecialKey::pageUp, true, false, false, "\x1b[5~", true},
      {TerminalSpecialKey::pageDown, false, false, true, "\x1b[6;3~", true},
      {TerminalSpecialKey::f1, false, false, false, "\x1bOP", true},
      {TerminalSpecialKey::f1, true, false, false, "\x1bOP", true},
      {TerminalSpecialKey::f1, false, true, false, "\x1b[1;5P", true},
      {TerminalSpecialKey::f4, false, false, true, "\x1b[1;3S", true},
      {TerminalSpecialKey::f5, false, false, false, "\x1b[15~", true},
      {TerminalSpecialKey::f5, false, false, true, "\x1b[15;3~", true},
      {TerminalSpecialKey::f6, false, false, false, "\x1b[17~", true},
      {TerminalSpecialKey::f9, false, true, false, "\x1b[20;5~", true},
      {TerminalSpecialKey::f10, false, false, false, "\x1b[21~", true},
      {TerminalSpecialKey::f11, false, false, false, "\x1b[23~", true},
      {TerminalSpecialKey::f12, false, true, true, "\x1b[24;7~", true},
  };
  return table;
}

VTermKey libvtermKey(TerminalSpecialKey key) {
  switch (key) {
    case TerminalSpecialKey::escape:
      return VTERM_KEY_ESCAPE;
    case TerminalSpecialKey::tab:
      return VTERM_KEY_TAB;
    case TerminalSpecialKey::up:
      return VTERM_KEY_UP;
    case TerminalSpecialKey::down:
      return VTERM_KEY_DOWN;
    case TerminalSpecialKey::left:
      return VTERM_KEY_LEFT;
    case TerminalSpecialKey::right:
      return VTERM_KEY_RIGHT;
    case TerminalSpecialKey::home:
      return VTERM_KEY_HOME;
    case TerminalSpecialKey::end:
      return VTERM_KEY_END;
    case TerminalSpecialKey::pageUp:
      return VTERM_KEY_PAGEUP;
    case TerminalSpecialKey::pageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      // Only function keys may reach this branch. The number is the distance from f1 plus one, so
      // f5 gives 4 + 1 = 5, which needs f1 to f12 to be consecutive in the enum. A key of another
      // kind needs its own case above, or it would be turned into a function key number.
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(TerminalSpecialKey::f1) + 1));
  }
}

// Presses the key on a terminal made for this call alone, so a cursor mode set for one row cannot
// carry over to the next.
std::string libvtermBytes(const KeyCase& item) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  std::string out;
  // libvterm takes a plain function pointer, so the lambda captures nothing and the string travels
  // as the user pointer. It must outlive the terminal, and appending keeps output that arrives in
  // pieces.
  vterm_output_set_callback(
      vt, [](const char* s, size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); },
      &out);
  VTermScreen* screen = vterm_obtain_screen(vt);
  // The hard reset has to come before the mode is set, as it returns the cursor keys to normal
  // mode.
  vterm_screen_reset(screen, 1);
  // Switches to application cursor keys; the length 5 counts the escape character as one byte.
  if (item.applicationCursor) vterm_input_write(vt, "\x1b[?1h", 5);
  // Drops anything sent during setup, so only the key's own bytes are compared.
  out.clear();
  int mod = VTERM_MOD_NONE;
  if (item.control) mod |= VTERM_MOD_CTRL;
  if (item.alt) mod |= VTERM_MOD_ALT;
  vterm_keyboard_key(vt, libvtermKey(item.key), static_cast<VTermModifier>(mod));
  vterm_free(vt);
  return out;
}

TEST(TerminalInput, SpecialKeyTableMatchesLibvtermWhereBothDefineTheKey) {
  for (const auto& item : keyTable()) {
    const Bytes ours =
        TerminalInput::specialKeyBytes(item.key, item.applicationCursor, item.control, item.alt);
    EXPECT_EQ(stringFromBytes(ours), item.expected) << "key " << static_cast<int>(item.key);
    // Control with escape and control with tab are the rows left out here; they are held to the
    // expected bytes alone.
    if (item.sameInLibvterm) {
      EXPECT_EQ(libvtermBytes(item), item.expected) << "libvterm, key " << static_cast<int>(item.key);
    }
  }
}

TEST(TerminalInput, ControlBytes) {
  // A letter gives its place in the alphabet in either case, so c and C are both 3. Some digits
  // share a value with punctuation: 3 and [ both give 27. There is no value for 1, for text of
  // several characters, or for a character outside ASCII.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {{"c", 3},
                                                                         {"C", 3},
                                                                         {"a", 1},
                                                                         {"z", 26},
                                                                         {"2", 0},
                                                                         {"@", 0},
                                                                         {" ", 0},
                                                                         {"[", 27},
                                                                         {"3", 27},
                                                                         {"\\", 28},
                                                                         {"|", 28},
                                                                         {"]", 29},
                                                                         {"~", 30},
                                                                         {"-", 31},
                                                                         {"/", 31},
                                                                         {"?", 127},
                                                                         {"8", 127},
                                                                         {"1", std::nullopt},
                                                                         {"\r\n", std::nullopt},
                                                                         {"\xc3\xa9", std::nullopt},
                                                                         {"ab", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const auto byte = TerminalInput::controlByte(text);
    // Asserted rather than expected: once both sides are known to be present or absent together,
    // testing one is enough to dereference both.
    ASSERT_EQ(byte.has_value(), expected.has_value()) << text;
    if (byte) {
      EXPECT_EQ(*byte, *expected) << text;
    }
  }
}

TEST(TerminalInput, TextBytesWithLatchedModifiers) {
  EXPECT_EQ(TerminalInput::textBytes("x", false, true), bytesFromString("\x1bx"));
  // Control is applied first and alt then puts an escape in front. The parentheses keep the macro
  // from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(TerminalInput::textBytes("a", true, true), (Bytes{0x1b, 0x01}));
  // Neither this character nor the two-letter text below has a control byte, so control leaves
  // them unchanged.
  EXPECT_EQ(TerminalInput::textBytes("\xc3\xa9", true, false), bytesFromString("\xc3\xa9"));
  EXPECT_EQ(TerminalInput::textBytes("ls", true, false), bytesFromString("ls"));
  // Alt alone must not produce a stray escape when there is no text.
  EXPECT_TRUE(TerminalInput::textBytes("", false, true).empty());
  EXPECT_EQ(TerminalInput::controlBytes("c"), Bytes{3});
}

TEST(HardwareKeyMapping, RemapsToEscape) {
  using M = HardwareKeyMapping::Modifiers;
  EXPECT_EQ(HardwareKeyMapping::bytes(".", M::command(), false), Bytes{0x1b});
  // The modifiers must match exactly; an added shift leaves the key unmapped.
  EXPECT_EQ(HardwareKeyMapping::bytes(".", M::command() | M::shift(), false), std::nullopt);
  EXPECT_EQ(HardwareKeyMapping::bytes("`", M{}, false), std::nullopt);
  EXPECT_EQ(HardwareKeyMapping::bytes("`", M{}, true), Bytes{0x1b});
  // With the backtick remapped, option is the way to type a real one.
  EXPECT_EQ(HardwareKeyMapping::bytes("`", M::option(), true), Bytes{'`'});
  EXPECT_EQ(HardwareKeyMapping::bytes("`", M::control(), true), std::nullopt);
  EXPECT_EQ(HardwareKeyMapping::bytes("a", M{}, true), std::nullopt);
}

}  // namespace
}  // namespace cvl
