/*
 * Turns an edited draft into a snippet record, refusing scripts that are blank and texts that are
 * too large. makeSnippet() checks first and builds afterwards, so a refused draft yields no
 * partial record. A blank name is replaced by one that derivedName() takes from the script.
 */
#include "CVLUIModel/Snippets/SnippetDraft.h"

#include "CVLBase/Text/Text.h"

namespace cvl {
namespace {

const char* caseName(SnippetDraftError::Case errorCase) {
  switch (errorCase) {
    case SnippetDraftError::Case::emptyScript:
      return "emptyScript";
    case SnippetDraftError::Case::tooLarge:
      return "tooLarge";
  }
  return "";
}

}  // namespace

SnippetDraftError::SnippetDraftError(Case errorCase) : Error(caseName(errorCase)), case_(errorCase) {}

SnippetDraft SnippetDraft::empty(std::vector<UUID> tagIDs) {
  SnippetDraft draft;
  draft.tagIDs = std::move(tagIDs);
  return draft;
}

SnippetDraft::SnippetDraft(const Snippet& snippet)
    : id(snippet.id), name(snippet.name), summary(snippet.summary), script(snippet.script), tagIDs(snippet.tagIDs) {}

std::string SnippetDraft::derivedName(const std::string& script) {
  std::string line;
  // Leaves the shortened text in the line and returns true, or empties the line for the next one
  // if it was blank. The script "\n  ls -la \npwd" thus gives "ls -la".
  const auto take = [&]() -> bool {
    const auto trimmed = Text::trimmingWhitespace(line);
    line.clear();
    if (trimmed.empty()) return false;
    line = Text::prefixCharacters(trimmed, maxDerivedNameCharacters);
    return true;
  };
  for (const char32_t scalar : Text::scalars(script)) {
    if (Text::isNewline(scalar)) {
      if (take()) return line;
      continue;
    }
    Text::appendScalar(line, scalar);
  }
  // The last line may have no newline after it, so it is tried here.
  return take() ? line : std::string();
}

Snippet SnippetDraft::makeSnippet(const std::optional<Snippet>& existing) const {
  if (Text::trimmingWhitespaceAndNewlines(script).empty()) throw SnippetDraftError::emptyScript();
  // Sizes are counted in bytes of the untrimmed text, so surrounding blanks count towards the
  // limit.
  if (script.size() > Snippet::maxScriptBytes) throw SnippetDraftError::tooLarge();
  if (summary.size() > Snippet::maxSummaryBytes) throw SnippetDraftError::tooLarge();
  auto snippetName = Text::trimmingWhitespaceAndNewlines(name);
  if (snippetName.empty()) snippetName = derivedName(script);
  Snippet record;
  if (existing) {
    // Starting from the stored record keeps its id, its updatedAt and any field the draft does not
    // carry; the draft's own id is not used.
    record = *existing;
  } else {
    record.id = id.value_or(UUID());
    record.updatedAt = Date::clock::now();
  }
  record.name = std::move(snippetName);
  record.summary = Text::trimmingWhitespaceAndNewlines(summary);
  // The script is saved exactly as typed, unlike the name and summary, which are trimmed.
  record.script = script;
  record.tagIDs = tagIDs;
  return record;
}

}  // namespace cvl
