/*
 * Looks up the translation of an English text and fills its numbered placeholders.
 */
#include "CVLUI/App/UIText.h"

#include <vector>

#include "CVLUI/App/ResourceBundle.h"

namespace cvl {

QString uiQText(const char* english, std::initializer_list<std::string> values) {
  const QString pattern = bundleModule().translate(english);
  if (values.size() == 0) return pattern;
  std::vector<QString> inserted;
  for (const auto& value : values) inserted.push_back(QString::fromStdString(value));
  QString result;
  // One pass over the pattern, so inserted text is not scanned again: "%1-%2" with the values
  // "a%2" and "b" gives "a%2-b". All digits after the percent sign form one number, and a number
  // without a value stays as written.
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
      qsizetype end = i + 1;
      while (end < pattern.size() && pattern[end].isDigit()) ++end;
      const auto index = pattern.mid(i + 1, end - i - 1).toULongLong();
      if (index >= 1 && index <= inserted.size()) {
        result += inserted[index - 1];
        i = end - 1;
        continue;
      }
    }
    result += pattern[i];
  }
  return result;
}

std::string uiText(const char* english, std::initializer_list<std::string> values) {
  return uiQText(english, values).toStdString();
}

}  // namespace cvl
