/*
 * Turns a snippet draft error into interface text, falling back to the error's own what() for a
 * case the switch doesn't handle.
 */
#include "CVLUI/Snippets/SnippetDraft.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string ErrorText::snippetDraftMessage(const SnippetDraftError& error) {
  switch (error.errorCase()) {
    case SnippetDraftError::Case::emptyScript:
      return uiText("Enter the script.");
    case SnippetDraftError::Case::tooLarge:
      return uiText("The snippet is too large.");
  }
  return error.what();
}

}  // namespace cvl
