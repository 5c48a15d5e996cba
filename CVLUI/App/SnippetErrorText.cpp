/*
 * Words snippet draft errors for the user, one translated sentence for each case in the switch,
 * with what() as the fallback.
 */
#include "CVLUI/App/ErrorText.h"
#include "CVLUI/App/UIText.h"
#include "CVLUI/Snippets/SnippetDraft.h"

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
