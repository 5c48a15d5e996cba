/*
 * Forwards lookups to the process-wide bundle; the std::string form is the QString result
 * converted to UTF-8.
 */
#include "CVLUIModel/Text/UIText.h"

#include "CVLUIModel/Text/ResourceBundle.h"

namespace cvl {

QString uiQText(const char* english, std::initializer_list<std::string> values) {
  return bundleModule().text(english, values);
}

std::string uiText(const char* english, std::initializer_list<std::string> values) {
  return uiQText(english, values).toStdString();
}

}  // namespace cvl
