#pragma once

#include <string>
#include <vector>

namespace cvl {

// Orders the palette's candidates for a query, with recency and priority. Pure.
namespace PaletteRanker {

struct Candidate {
  std::string id;
  std::string title;
  std::string keywords;
  double priority = 0;
  // Listed only while a query is typed, or when recent.
  bool searchOnly = false;
  bool operator==(const Candidate&) const = default;
};

struct Ranked {
  std::string id;
  double score = 0;
  // Matched characters of the title, ascending.
  std::vector<int> titlePositions;
  bool operator==(const Ranked&) const = default;
};

std::vector<Ranked> rank(const std::vector<Candidate>& candidates, const std::string& query,
                         const std::vector<std::string>& recents, int limit);

}  // namespace PaletteRanker

// A most-recent-first list without repeats.
namespace RecentList {
std::vector<std::string> adding(const std::string& id, const std::vector<std::string>& list, int limit);
}

}  // namespace cvl
