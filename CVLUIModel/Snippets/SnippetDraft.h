#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Snippet.h"

namespace cvl {

// A snippet that cannot be saved as drafted.
class SnippetDraftError : public Error {
 public:
  enum class Case { emptyScript, tooLarge };

  static SnippetDraftError emptyScript() { return SnippetDraftError(Case::emptyScript); }
  static SnippetDraftError tooLarge() { return SnippetDraftError(Case::tooLarge); }
  Case errorCase() const { return case_; }
  bool operator==(const SnippetDraftError& other) const { return case_ == other.case_; }

 private:
  explicit SnippetDraftError(Case errorCase);
  Case case_;
};

// The editable copy of a snippet, as the editor works on it.
struct SnippetDraft {
  static constexpr std::size_t maxDerivedNameCharacters = 60;

  std::optional<UUID> id;
  std::string name;
  std::string summary;
  std::string script;
  // In the order the tags were chosen; duplicates are kept.
  std::vector<UUID> tagIDs;

  // A new snippet in the given tags.
  static SnippetDraft empty(std::vector<UUID> tagIDs = {});
  // The stored snippet's texts and tags, untrimmed.
  explicit SnippetDraft(const Snippet& snippet);
  SnippetDraft() = default;

  // The record to save over `existing` (the stored snippet of the draft's id, when live), or a
  // new one. Throws SnippetDraftError.
  Snippet makeSnippet(const std::optional<Snippet>& existing) const;
  // The first non-blank line of the script, trimmed, at most 60 characters.
  static std::string derivedName(const std::string& script);

  bool operator==(const SnippetDraft&) const = default;
};

}  // namespace cvl
