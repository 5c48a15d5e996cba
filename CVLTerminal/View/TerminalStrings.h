#pragma once

#include <string>

namespace cvl {

// The terminal module's user-visible texts; the session window replaces the shared
// instance with localized versions. Readers take the shared instance when they build a text.
struct TerminalStrings {
  std::string escape = "Escape";
  std::string tab = "Tab";
  std::string control = "Control";
  std::string paste = "Paste";
  std::string copy = "Copy";
  std::string selectAll = "Select All";
  std::string arrowUp = "Up Arrow";
  std::string arrowDown = "Down Arrow";
  std::string arrowLeft = "Left Arrow";
  std::string arrowRight = "Right Arrow";
  std::string controlHint = "Applies Control to the next key.";
  std::string on = "On";
  std::string alt = "Alt";
  std::string altHint = "Applies Alt (Meta) to the next key.";
  std::string cursorPad = "Cursor Pad";
  std::string cursorPadHint = "Drag to move the cursor with the arrow keys.";
  std::string home = "Home";
  std::string end = "End";
  std::string pageUp = "Page Up";
  std::string pageDown = "Page Down";
  std::string suggestions = "Suggestions";
  std::string acceptSuggestionHint = "Types the rest of this command.";
  std::string acceptSuggestionKeys = "Tab \u21E5";

  static TerminalStrings& shared();

  bool operator==(const TerminalStrings&) const = default;
};

}  // namespace cvl
