#pragma once

namespace cvl {

// How the far end of a terminal reads what is typed, where a session can see it (a local
// pseudo-terminal): whether the terminal echoes, whether it hands over whole lines, and
// whether the shell itself, not a program it started, reads them.
struct TerminalInputMode {
  bool echoes = true;
  bool canonical = true;
  bool shellInForeground = true;
  bool operator==(const TerminalInputMode&) const = default;
};

}  // namespace cvl
