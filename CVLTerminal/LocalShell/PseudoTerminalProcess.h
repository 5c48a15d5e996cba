#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// A program started as the leader of a new session on a new pseudo-terminal.
struct PseudoTerminalProcess {
  pid_t pid = -1;
  // The controlling side: non-blocking and close-on-exec.
  int fd = -1;

  // Starts `path` with `arguments` and exactly `environment` ("NAME=value" texts) in
  // `workingDirectory` on a terminal of `rows` by `columns`, with default handling of
  // every signal and an empty signal mask. The child inherits no descriptor but the
  // terminal; an exec that fails ends it with status 127. `shownFirst` is written to the
  // terminal before the program starts, so it comes ahead of the program's output. Throws
  // std::system_error, with nothing left running.
  static PseudoTerminalProcess spawn(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     const std::string& workingDirectory, std::uint16_t rows,
                                     std::uint16_t columns, std::string_view shownFirst = {});
};

}  // namespace cvl
