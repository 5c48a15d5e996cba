/*
 * Builds a block of text from random words and colour runs, the same on every run so that timings
 * can be compared.
 */
#pragma once

#include <iterator>
#include <random>
#include <string>

namespace cvl::bench {

// About 1 MiB of listing-like lines with SGR colour runs; the terminal benchmarks repeat it.
inline std::string typicalOutputBlock() {
  // The fixed seed and the standard's exact definition of mt19937 give the same sequence each
  // time.
  std::mt19937 random(7);
  const char* words[] = {"src",         "build",          "README.md", "main.cpp", "libvterm.a",
                         "config.json", "notes.txt",      "Makefile",  "include",  "tests",
                         "run.sh",      "archive.tar.gz", "data",      "logs"};
  const char* colours[] = {"\x1b[01;34m",           "\x1b[01;32m", "\x1b[01;31m", "\x1b[38;5;208m",
                           "\x1b[38;2;90;200;250m", "\x1b[33m",    "\x1b[1;4m"};
  std::string block;
  // The size is checked between lines, so the block ends with a whole line slightly past 1 MiB.
  while (block.size() < (1u << 20)) {
    // 3 to 10 fields a line.
    const int fields = 3 + static_cast<int>(random() % 8);
    for (int i = 0; i < fields; ++i) {
      if (random() % 3 == 0) {
        block += colours[random() % std::size(colours)];
        block += words[random() % std::size(words)];
        block += "\x1b[0m";
      } else {
        block += words[random() % std::size(words)];
      }
      block += "  ";
    }
    block += "\r\n";
  }
  return block;
}

}  // namespace cvl::bench
