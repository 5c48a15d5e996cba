#include <string>
#include <vector>

#include "CVLTerminal/Assistant/DangerousCommandChecker.h"
#include "CVLTerminal/Assistant/ShellWords.h"
#include "CVLTerminal/History/SecretRedactor.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A command line a model proposes or a user types, through the danger check and the
// redaction. The redacted text keeps the command's shape: the same simple commands with the
// same number of words each, so that what the user sees still reads as the command it was.
namespace {

std::vector<std::size_t> shape(std::string_view line) {
  std::vector<std::size_t> counts;
  for (const auto& segment : ShellWords::split(line)) counts.push_back(segment.words.size());
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Proposals are at most 4000 characters; the history takes commands of that order too.
  if (size > 8192) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  DangerousCommandChecker::reasons(line);
  const auto redacted = SecretRedactor::redact(line);
  fuzz::require((redacted.redactions == 0) == (redacted.text == line));
  // Redaction is done once: the placeholder itself is never a secret.
  fuzz::require(SecretRedactor::redact(redacted.text).redactions == 0);
  // Quoting is kept for lines that are plain commands (no key blocks or line breaks, which
  // the block rules may swallow whole).
  if (line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos &&
      line.find("-----") == std::string_view::npos) {
    fuzz::require(shape(redacted.text) == shape(line));
  }
  return 0;
}
