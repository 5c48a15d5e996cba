#pragma once

#include <string>
#include <vector>

namespace cvl {

// The built-in shell commands proposed while typing; several end with a space for an argument.
struct CommonCommands {
  static const std::vector<std::string>& all();
};

}  // namespace cvl
