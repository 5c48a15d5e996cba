#pragma once

#include <QString>
#include <initializer_list>
#include <string>

namespace cvl {

// The user's text for an English key, looked up in the bundle's string table for the current
// locale. The key marks each inserted value with %1, %2 … in order; values are inserted after
// the lookup, so a value is never read as a placeholder.
std::string uiText(const char* english, std::initializer_list<std::string> values = {});
QString uiQText(const char* english, std::initializer_list<std::string> values = {});

}  // namespace cvl
