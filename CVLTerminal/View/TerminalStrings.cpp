/*
 * Provides the process-wide set of texts, built on first use.
 */
#include "CVLTerminal/View/TerminalStrings.h"

namespace cvl {

TerminalStrings& TerminalStrings::shared() {
  static TerminalStrings instance;
  return instance;
}

}  // namespace cvl
