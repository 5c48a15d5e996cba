#pragma once

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A recording sink for a session's output, called on the main thread.
class TerminalOutputTap {
 public:
  virtual ~TerminalOutputTap() = default;

  // One output chunk, for every chunk the shell delivers while the tap is attached.
  virtual void record(ByteView chunk) = 0;
  // Once, when the tap is detached or replaced.
  virtual void finish() = 0;
  // The terminal's width in cells when the tap is attached and whenever it changes; the output
  // recorded after it was laid out in that width.
  virtual void columnsChanged(int columns) { (void)columns; }
};

}  // namespace cvl
