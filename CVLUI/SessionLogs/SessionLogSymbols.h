#pragma once

#include <QIcon>

namespace cvl {

// The icon of a system symbol name used by the session-log views, from the icon theme, else
// the shared symbol table's fallback.
QIcon sessionLogIcon(const char* symbol);

}  // namespace cvl
