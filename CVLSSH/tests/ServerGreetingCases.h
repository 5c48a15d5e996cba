/*
 * Supplies raw server greetings, each paired with the verdict a client should reach on it. A
 * greeting is everything the server sends, line endings included, so a row can put ordinary lines
 * ahead of the version line. The rows on line count and line length come in pairs, one on each
 * side of a limit.
 */
#pragma once

#include <string>
#include <vector>

namespace cvl::testing {

// What a client makes of a server's greeting.
enum class GreetingOutcome {
  // Taken: the key exchange comes next.
  accepted,
  // No version line, or a line no SSH server sends.
  notSSH,
  // The version line can be read but names another major version, as 1.5 and 3.0 do; 1.99 is
  // accepted.
  majorVersionsDiffer,
  // More follows SSH-, but no usable protocol or software version; a bare SSH- is passed over as
  // an ordinary line instead.
  badVersion,
};

struct GreetingCase {
  const char* what;
  std::string greeting;
  GreetingOutcome outcome;
};

// Greetings, each ending the server's part, and what OpenSSH's client makes of them.
inline std::vector<GreetingCase> serverGreetingCases() {
  auto repeated = [](const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
  };
  const std::string line = "Please wait\r\n";
  const std::string late = "SSH-2.0-late\r\n";
  return {
      {"1023 lines, then the version", repeated(line, 1023) + late, GreetingOutcome::accepted},
      {"1024 lines, then the version", repeated(line, 1024) + late, GreetingOutcome::notSSH},
      {"1023 empty lines, then the version", repeated("\r\n", 1023) + late, GreetingOutcome::accepted},
      {"1024 empty lines, then the version", repeated("\r\n", 1024) + late, GreetingOutcome::notSSH},
      {"a line of 8192 bytes", std::string(8192, 'x') + "\r\n" + late, GreetingOutcome::accepted},
      {"a line of 8193 bytes", std::string(8193, 'x') + "\r\n" + late, GreetingOutcome::notSSH},
      {"a version line of 8192 bytes", "SSH-2.0-" + std::string(8184, 'x') + "\r\n",
       GreetingOutcome::accepted},
      {"a version line of 8193 bytes", "SSH-2.0-" + std::string(8185, 'x') + "\r\n", GreetingOutcome::notSSH},
      {"a lone carriage return inside a line", "abc\rdef\r\n" + late, GreetingOutcome::notSSH},
      {"a lone carriage return first in a line", "\rabc\r\n" + late, GreetingOutcome::notSSH},
      {"two carriage returns ending a line", "abc\r\r\n" + late, GreetingOutcome::accepted},
      {"lines ended by line feeds alone", "abc\nSSH-2.0-late\n", GreetingOutcome::accepted},
      {"a line of just SSH-", "SSH-\r\n" + late, GreetingOutcome::accepted},
      {"protocol 1.5", "SSH-1.5-old\r\n", GreetingOutcome::majorVersionsDiffer},
      {"protocol 3.0", "SSH-3.0-new\r\n", GreetingOutcome::majorVersionsDiffer},
      {"protocol 1.99", "SSH-1.99-both\r\n", GreetingOutcome::accepted},
      {"junk after SSH-", "SSH-junk\r\n", GreetingOutcome::badVersion},
      {"no software version", "SSH-2.0-\r\n", GreetingOutcome::badVersion},
      {"no minor version", "SSH-2-x\r\n", GreetingOutcome::badVersion},
  };
}

}  // namespace cvl::testing
