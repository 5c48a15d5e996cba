#include "CVLUI/Commands/PaletteRanker.h"

#include <algorithm>
#include <bitset>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Commands/FuzzyMatcher.h"

using namespace cvl::Text;

namespace cvl {

namespace {

// Spaces and tabs off both ends; line breaks stay.
std::string trimmingSpaces(const std::string& text) {
  const auto values = scalars(text);
  std::size_t first = 0;
  std::size_t last = values.size();
  while (first < last && isWhitespace(values[first])) ++first;
  while (last > first && isWhitespace(values[last - 1])) --last;
  if (first == 0 && last == values.size()) return text;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) appendScalar(trimmed, values[i]);
  return trimmed;
}

}  // namespace

std::vector<PaletteRanker::Ranked> PaletteRanker::rank(const std::vector<Candidate>& candidates,
                                                       const std::string& query,
                                                       const std::vector<std::string>& recents, int limit) {
  return Index(candidates).rank(query, recents, limit);
}

PaletteRanker::Index::Index(std::vector<Candidate> candidates) : candidates_(std::move(candidates)) {
  titles_.reserve(candidates_.size());
  joined_.reserve(candidates_.size());
  extensions_.reserve(candidates_.size());
  idHashes_.reserve(candidates_.size());
  for (const auto& candidate : candidates_) {
    titles_.push_back(pack(FuzzyMatcher::prepareText(candidate.title)));
    joined_.push_back(candidate.keywords.empty() ? Packed{}
                                                 : pack(FuzzyMatcher::prepareText(candidate.title + " " + candidate.keywords)));
    const auto index = static_cast<std::uint32_t>(titleRun_.size());
    titleRun_.push_back(index > 0 && candidates_[index - 1].title == candidate.title ? titleRun_[index - 1] : index);
    Extension extension;
    const auto run = titleRun_.back();
    const Packed& text = joined_.back();
    const Packed& base = joined_[run];
    if (run != index && text.other < 0 && base.other < 0 && base.length > 0 && text.length > base.length &&
        std::string_view(bytes_).substr(text.offset, base.length) == std::string_view(bytes_).substr(base.offset, base.length)) {
      extension.base = run;
      for (std::size_t i = base.length; i < text.length; ++i) {
        extension.rest.add(static_cast<unsigned char>(bytes_[text.offset + i]));
      }
    }
    extensions_.push_back(extension);
    idHashes_.push_back(std::hash<std::string_view>{}(candidate.id));
  }
  bytes_.shrink_to_fit();
  classes_.shrink_to_fit();
}

// ASCII texts go into one run of bytes and classes, read in candidate order.
PaletteRanker::Index::Packed PaletteRanker::Index::pack(FuzzyMatcher::Prepared text) {
  Packed packed;
  if (!text.ascii) {
    packed.other = static_cast<std::int32_t>(others_.size());
    others_.push_back(std::move(text));
    return packed;
  }
  packed.offset = static_cast<std::uint32_t>(bytes_.size());
  packed.length = static_cast<std::uint32_t>(text.bytes.size());
  for (const char c : text.bytes) packed.characters.add(static_cast<unsigned char>(c));
  bytes_ += text.bytes;
  classes_.insert(classes_.end(), text.classes.begin(), text.classes.end());
  return packed;
}

FuzzyMatcher::TextView PaletteRanker::Index::text(const Packed& packed) const {
  if (packed.other >= 0) return FuzzyMatcher::view(others_[static_cast<std::size_t>(packed.other)]);
  return FuzzyMatcher::TextView{true, std::string_view(bytes_).substr(packed.offset, packed.length), nullptr,
                                classes_.data() + packed.offset};
}

std::optional<FuzzyMatcher::Alignment> PaletteRanker::Index::align(const FuzzyMatcher::Prepared& query,
                                                                   const CharacterSet* characters,
                                                                   const Packed& packed) const {
  // An ASCII text without one of the query's characters cannot match.
  if (characters && packed.other < 0 && !packed.characters.holds(*characters)) return std::nullopt;
  return FuzzyMatcher::bestAlignment(query, text(packed));
}

// A match of the title, or of the title with its keywords at a lower weight, whichever is
// better.
std::optional<double> PaletteRanker::Index::evaluate(std::size_t index, const FuzzyMatcher::Prepared& query,
                                                     const CharacterSet* characters, TitleScore& title,
                                                     BaseAlignment& base) const {
  if (title.run != titleRun_[index]) {
    title.run = titleRun_[index];
    const Packed& packed = titles_[index];
    const auto alignment = align(query, characters, packed);
    title.score = alignment ? std::optional<double>(FuzzyMatcher::finished(*alignment, query.size(), text(packed).size()))
                            : std::nullopt;
  }
  if (candidates_[index].keywords.empty()) return title.score;
  const Packed& packed = joined_[index];
  std::optional<FuzzyMatcher::Alignment> alignment;
  // None of the query's characters in the rest: the alignment of the text it extends stands.
  const Extension& extension = extensions_[index];
  if (characters && extension.base != UINT32_MAX && extension.base == base.index && !extension.rest.meets(*characters)) {
    alignment = base.alignment;
  } else {
    alignment = align(query, characters, packed);
    base = {static_cast<std::uint32_t>(index), alignment};
  }
  std::optional<double> joined;
  if (alignment) joined = FuzzyMatcher::finished(*alignment, query.size(), text(packed).size());
  if (title.score) return joined ? std::max(*title.score, 0.6 * *joined) : *title.score;
  if (joined) return 0.6 * *joined;
  return std::nullopt;
}

// The same, with the matched positions in the title.
std::optional<double> PaletteRanker::Index::evaluate(std::size_t index, const FuzzyMatcher::Prepared& query,
                                                     std::vector<int>& positions) const {
  const auto titleText = text(titles_[index]);
  const auto titleMatch = FuzzyMatcher::match(query, titleText);
  const auto joined =
      candidates_[index].keywords.empty() ? std::nullopt : FuzzyMatcher::match(query, text(joined_[index]));
  if (titleMatch) {
    positions = titleMatch->positions;
    return joined ? std::max(titleMatch->score, 0.6 * joined->score) : titleMatch->score;
  }
  if (!joined) return std::nullopt;
  const int titleLength = static_cast<int>(titleText.size());
  positions.clear();
  for (const int position : joined->positions) {
    if (position < titleLength) positions.push_back(position);
  }
  return 0.6 * joined->score;
}

std::vector<PaletteRanker::Ranked> PaletteRanker::Index::rank(const std::string& query,
                                                              const std::vector<std::string>& recents, int limit,
                                                              const std::string* excludedID) {
  std::vector<Ranked> result;
  if (limit <= 0) return result;
  std::unordered_map<std::string_view, std::size_t> recency;
  for (std::size_t i = 0; i < recents.size(); ++i) recency.emplace(recents[i], i);
  const double divisor = recents.empty() ? 1.0 : static_cast<double>(recents.size());
  const std::size_t cap = static_cast<std::size_t>(limit);
  const std::string trimmed = trimmingSpaces(query);
  auto excluded = [&](const Candidate& candidate) { return excludedID && candidate.id == *excludedID; };

  if (trimmed.empty()) {
    lastQuery_.reset();
    std::vector<std::pair<std::size_t, const Candidate*>> recent;
    std::vector<const Candidate*> rest;
    for (const auto& candidate : candidates_) {
      if (excluded(candidate)) continue;
      if (const auto found = recency.find(candidate.id); found != recency.end()) {
        recent.push_back({found->second, &candidate});
      } else if (!candidate.searchOnly) {
        rest.push_back(&candidate);
      }
    }
    std::stable_sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, candidate] : recent) {
      if (result.size() == cap) return result;
      result.push_back({candidate->id, 0, {}});
    }
    for (const auto* candidate : rest) {
      if (result.size() == cap) return result;
      result.push_back({candidate->id, 0, {}});
    }
    return result;
  }

  auto prepared = FuzzyMatcher::prepareQuery(trimmed);
  // Every match of a query is a match of each query it extends.
  const bool narrow = lastQuery_ && FuzzyMatcher::startsWith(prepared, *lastQuery_);
  std::optional<CharacterSet> characters;
  if (prepared.ascii) {
    characters.emplace();
    for (const char c : prepared.bytes) characters->add(static_cast<unsigned char>(c));
  }
  // The recent ids' hashes, one bit each: most candidates are not recent.
  std::bitset<4096> recentHashes;
  for (const auto& id : recents) recentHashes.set(std::hash<std::string_view>{}(id) & (recentHashes.size() - 1));
  std::vector<std::uint32_t> matched;
  std::vector<Scored> scored;
  TitleScore title;
  BaseAlignment baseAlignment;
  auto consider = [&](std::uint32_t index) {
    const auto base = evaluate(index, prepared, characters ? &*characters : nullptr, title, baseAlignment);
    if (!base) return;
    matched.push_back(index);
    const Candidate& candidate = candidates_[index];
    if (excluded(candidate)) return;
    double score = *base;
    if (recentHashes.test(idHashes_[index] & (recentHashes.size() - 1))) {
      if (const auto found = recency.find(candidate.id); found != recency.end()) {
        score += 5.0 * (1.0 - static_cast<double>(found->second) / divisor);
      }
    }
    scored.push_back({score + candidate.priority, index});
  };
  if (narrow) {
    for (const auto index : lastMatched_) consider(index);
  } else {
    for (std::size_t index = 0; index < candidates_.size(); ++index) consider(static_cast<std::uint32_t>(index));
  }
  lastMatched_ = std::move(matched);

  // Higher scores first; equal scores keep the candidates' order.
  const auto before = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  const std::size_t count = std::min(cap, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(count), scored.end(), before);
  result.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Ranked ranked{candidates_[scored[i].index].id, scored[i].score, {}};
    evaluate(scored[i].index, prepared, ranked.titlePositions);
    result.push_back(std::move(ranked));
  }
  lastQuery_ = std::move(prepared);
  return result;
}

std::vector<std::string> RecentList::adding(const std::string& id, const std::vector<std::string>& list, int limit) {
  std::vector<std::string> result;
  if (limit <= 0) return result;
  result.push_back(id);
  for (const auto& entry : list) {
    if (result.size() >= static_cast<std::size_t>(limit)) break;
    if (entry != id) result.push_back(entry);
  }
  return result;
}

}  // namespace cvl
