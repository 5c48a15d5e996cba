#pragma once

#include <QIcon>

namespace cvl {

// The icon of a system symbol name used by the session-log views (SymbolIcon), with a red record
// mark drawn where the theme has none.
QIcon sessionLogIcon(const char* symbol);

}  // namespace cvl
