#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Receives what the terminal engine reports; held weakly by the engine.
class TerminalEngineDelegate {
 public:
  virtual ~TerminalEngineDelegate() = default;

  // Bytes for the host: typed keys, the emulator's replies and pasted text.
  virtual void send(ByteView bytes) = 0;
  virtual void sizeChanged(int /*columns*/, int /*rows*/) {}
  virtual void titleChanged(const std::string& /*title*/) {}
  // The remote program asks to put content (decoded OSC 52 data) on the clipboard.
  virtual void clipboardCopy(ByteView /*content*/) {}
  // The remote program asks to read the clipboard; none sends no answer.
  virtual std::optional<Bytes> clipboardRead() { return std::nullopt; }
  virtual void bell() {}
};

}  // namespace cvl
