#include "CVLTerminal/History/InputLineTracker.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// Typed bytes and host output in turns, as a session sees them: the tracker keeps to its
// bounds whatever arrives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  InputLineTracker tracker;
  while (!in.empty()) {
    const std::uint8_t step = in.byte();
    const ByteView chunk = in.piece();
    switch (step % 4) {
      case 0:
        tracker.input(chunk);
        break;
      case 1:
        tracker.output(chunk);
        break;
      case 2:
        tracker.submitLine();
        break;
      default:
        tracker.reset();
    }
    tracker.currentLine();
    tracker.suggestionPrefix();
    fuzz::require(tracker.bytes().size() <= InputLineTracker::maximumLineBytes);
    fuzz::require(tracker.tail().size() <= InputLineTracker::tailBytes);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InputLineTracker::isSecretPrompt(text);
  InputLineTracker::containsWord(text, "password");
  fuzz::require(InputLineTracker::visibleBytes({data, size}).size() <= size);
  return 0;
}
