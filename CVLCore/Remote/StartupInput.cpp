/*
 * Joins the environment's export line and the start-up script into one string to type.
 */
#include "CVLCore/Remote/StartupInput.h"

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/SnippetText.h"

namespace cvl::StartupInput {

std::optional<std::string> build(const HostEnvironment::Variables& variables,
                                 const std::optional<std::string>& startupScript) {
  std::string text;
  if (auto line = HostEnvironment::exportCommand(variables)) text = *line + "\r";
  // A blank script is skipped here because terminalInput would turn even empty text into a CR.
  if (startupScript && !Text::trimmingWhitespaceAndNewlines(*startupScript).empty()) {
    text += SnippetText::terminalInput(*startupScript);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace cvl::StartupInput
