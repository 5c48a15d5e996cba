/*
 * Assembles the preview text from escape sequences that set colours and styles, one helper per
 * kind of line, and joins the lines once into a string shared by all callers.
 */
#include "CVLTerminal/Themes/ThemePreviewSample.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace cvl {

namespace {

constexpr std::string_view csi = "\x1b[";

std::string paletteLine(int base) {
  static constexpr std::array<std::string_view, 8> names{"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};
  std::string line;
  for (int n = 0; n < 8; ++n) {
    std::string name(names[n]);
    // Padding to 8 characters lines up the columns of both palette rows; base 30 gives codes 30 to
    // 37, base 90 gives 90 to 97.
    name.resize(8, ' ');
    line += std::string(csi) + std::to_string(base + n) + "m" + name + std::string(csi) + "0m";
  }
  return line;
}

std::string pieces(std::initializer_list<std::string_view> parts) {
  std::string line;
  // Each part gets the escape prefix, so it must start with a code: "34mdocs" is blue "docs", and
  // plain text needs a leading "0m".
  for (auto part : parts) line += std::string(csi) + std::string(part);
  return line;
}

std::string prompt() { return pieces({"1m", "32muser@server", "0m:", "1m", "34m~/project", "0m$ "}); }

}  // namespace

const std::string& ThemePreviewSample::text() {
  static const std::string sample = [] {
    const std::vector<std::string> lines{
        prompt() + "ls --color",
        pieces({"34mdocs", "0m  ", "32mbuild.sh", "0m  ", "36mlink", "0m  README.md  ", "31marchive.tar.gz",
                "0m"}),
        prompt() + "git status",
        pieces({"32m    modified:   Sources/App.swift", "0m"}),
        pieces({"31m    deleted:    old.txt", "0m"}),
        pieces({"33mwarning:", "0m ", "1mbold text", "0m and normal text"}),
        paletteLine(30),
        paletteLine(90),
        pieces({"7m selected ", "0m ", "4munderlined", "0m"}),
        prompt(),
    };
    std::string joined;
    // The carriage return brings the cursor back to the first column. No break follows the last
    // line, so the cursor rests after the prompt.
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\r\n" : "") + lines[i];
    return joined;
  }();
  return sample;
}

}  // namespace cvl
