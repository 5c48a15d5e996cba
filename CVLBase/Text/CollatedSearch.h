#pragma once

#include <memory>
#include <string_view>

namespace cvl::Text {

// localizedCaseInsensitiveContains for one query over many texts: the query is prepared once.
// Uses the calling thread's collator; keep it on one thread.
class CaseInsensitiveSearch {
 public:
  explicit CaseInsensitiveSearch(std::string_view query);
  ~CaseInsensitiveSearch();
  CaseInsensitiveSearch(const CaseInsensitiveSearch&) = delete;
  CaseInsensitiveSearch& operator=(const CaseInsensitiveSearch&) = delete;

  bool foundIn(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cvl::Text
