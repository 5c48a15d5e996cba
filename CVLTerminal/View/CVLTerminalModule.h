#pragma once

namespace cvl {

// Identifies the terminal module.
struct CVLTerminalModule {
  CVLTerminalModule() = delete;
  static constexpr const char* name = "CVLTerminal";
};

}  // namespace cvl
