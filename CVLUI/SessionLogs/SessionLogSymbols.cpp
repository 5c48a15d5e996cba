#include "CVLUI/SessionLogs/SessionLogSymbols.h"

#include <cstring>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {

QIcon sessionLogIcon(const char* symbol) {
  struct Entry {
    const char* symbol;
    const char* themeName;
  };
  static constexpr Entry table[] = {
      {"record.circle", "media-record"},
      {"record.circle.fill", "media-record"},
      {"stop.circle", "media-playback-stop"},
      {"bookmark", "bookmark-new"},
      {"doc.text.magnifyingglass", "system-search"},
      {"doc.text", "text-x-generic"},
      {"square.and.arrow.up", "document-send"},
      {"square.and.arrow.up.on.square", "document-send"},
      {"trash", "edit-delete"},
      {"chevron.up", "go-up"},
      {"chevron.down", "go-down"},
      {"ellipsis.circle", "open-menu"},
      {"exclamationmark.triangle", "dialog-warning"},
      {"exclamationmark.triangle.fill", "dialog-warning"},
      {"arrow.up.doc", "document-send"},
      {"doc", "text-x-generic"},
  };
  for (const auto& entry : table)
    if (std::strcmp(entry.symbol, symbol) == 0) return QIcon::fromTheme(entry.themeName, SymbolIcon::icon(symbol));
  return SymbolIcon::icon(symbol);
}

}  // namespace cvl
