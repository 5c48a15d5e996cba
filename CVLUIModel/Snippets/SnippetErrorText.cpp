/*
 * Supplies the user's sentences for snippet errors: a draft that cannot be saved and a template
 * value that is missing. Each matcher ties one error type to the function that words it.
 */
#include <string>

#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLUIModel/Snippets/SnippetDraft.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string text(const SnippetTemplate::RenderError& error) {
  // The name goes in as a value for %1, so the table needs one entry for all names.
  return uiText("Enter a value for \"%1\".", {error.name()});
}

}  // namespace

std::string ErrorText::snippetDraftMessage(const SnippetDraftError& error) {
  switch (error.errorCase()) {
    case SnippetDraftError::Case::emptyScript:
      return uiText("Enter the script.");
    case SnippetDraftError::Case::tooLarge:
      return uiText("The snippet is too large.");
  }
  return error.what();
}

const errortext::Matcher errortext::snippetDraftError =
    matching<SnippetDraftError, ErrorText::snippetDraftMessage>;
const errortext::Matcher errortext::renderError = matching<SnippetTemplate::RenderError, text>;

}  // namespace cvl
