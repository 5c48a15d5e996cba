/*
 * Ranks palette candidates against a typed query and maintains the list of recent ids. An Index
 * prepares all texts once in its constructor; rank() then sends each candidate through evaluate()
 * and align(), adds recency and priority, and sorts the best to the front. An empty query skips
 * scoring and lists recent candidates first. Each rank() call leaves its query, its matches and
 * its rows of cells behind for the next one, so calls on one Index change it and must not overlap.
 */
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
  // With nothing to strip, the text is returned as it came and is not encoded again.
  if (first == 0 && last == values.size()) return text;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) appendScalar(trimmed, values[i]);
  return trimmed;
}

}  // namespace

std::vector<PaletteRanker::Ranked> PaletteRanker::rank(const std::vector<Candidate>& candidates,
                                                       const std::string& query,
                                                       const std::vector<std::string>& recents, int limit) {
  // The index lives for this call alone, so nothing is narrowed or reused between calls.
  return Index(candidates).rank(query, recents, limit);
}

PaletteRanker::Index::Index(std::vector<Candidate> candidates) : candidates_(std::move(candidates)) {
  titles_.reserve(candidates_.size());
  joined_.reserve(candidates_.size());
  extensions_.reserve(candidates_.size());
  idHashes_.reserve(candidates_.size());
  titleRows_.resize(candidates_.size());
  joinedRows_.resize(candidates_.size());
  for (const auto& candidate : candidates_) {
    titles_.push_back(pack(FuzzyMatcher::prepareText(candidate.title)));
    // Candidates without keywords still get an entry, as `joined_` is read by candidate index.
    joined_.push_back(candidate.keywords.empty() ? Packed{}
                                                 : pack(FuzzyMatcher::prepareText(candidate.title + " " + candidate.keywords)));
    // One entry is pushed per candidate, so the size before the push is this candidate's index.
    const auto index = static_cast<std::uint32_t>(titleRun_.size());
    // Only neighbours share a run: titles A, A, B, A give the runs 0, 0, 2, 3.
    titleRun_.push_back(index > 0 && candidates_[index - 1].title == candidate.title ? titleRun_[index - 1] : index);
    Extension extension;
    const auto run = titleRun_.back();
    const Packed& text = joined_.back();
    const Packed& base = joined_[run];
    // The run's first candidate must have keywords, and its prepared text must be a true prefix of
    // this one. With "web prod" and "web prod eu", `rest` gets the space, the e and the u.
    if (run != index && text.other < 0 && base.other < 0 && base.length > 0 && text.length > base.length &&
        std::string_view(bytes_).substr(text.offset, base.length) == std::string_view(bytes_).substr(base.offset, base.length)) {
      extension.base = run;
      for (std::size_t i = base.length; i < text.length; ++i) {
        extension.rest.add(static_cast<unsigned char>(bytes_[text.offset + i]));
      }
    }
    extensions_.push_back(extension);
    idHashes_.push_back(std::hash<std::string_view>{}(candidate.id));
    priorities_.push_back(candidate.priority);
  }
  bytes_.shrink_to_fit();
  classes_.shrink_to_fit();
}

// ASCII texts go into one run of bytes and classes, read in candidate order.
PaletteRanker::Index::Packed PaletteRanker::Index::pack(FuzzyMatcher::Prepared text) {
  Packed packed;
  // `other` counts from 0 for texts kept whole, so a negative value marks a text held in `bytes_`.
  if (!text.ascii) {
    packed.other = static_cast<std::int32_t>(others_.size());
    others_.push_back(std::move(text));
    return packed;
  }
  // Taken before the bytes are appended. Bytes and classes grow together, so one offset serves
  // both.
  packed.offset = static_cast<std::uint32_t>(bytes_.size());
  packed.length = static_cast<std::uint32_t>(text.bytes.size());
  for (const char c : text.bytes) packed.characters.add(static_cast<unsigned char>(c));
  bytes_ += text.bytes;
  classes_.insert(classes_.end(), text.classes.begin(), text.classes.end());
  return packed;
}

// Finds the best alignment by building one row of cells per query character, each from the row
// before. When the pass keeps rows, the last row is stored in `nextCells_` and `row` records its
// place, so that the next, longer query can go on from there.
std::optional<FuzzyMatcher::Alignment> PaletteRanker::Index::align(const Pass& pass, const Packed& packed, Row& row,
                                                                   const Row* inherited, const Row* prefix,
                                                                   std::size_t prefixLength) {
  const FuzzyMatcher::Prepared& query = *pass.query;
  auto keep = [&](std::size_t offset, std::size_t count) {
    // The first time a row is written in a pass, its place from the query before moves to the
    // `kept` fields. Texts that extend this one are scored later and may still need it.
    if (row.generation != generation_) {
      row.keptOffset = row.offset;
      row.keptCount = row.count;
      row.keptGeneration = row.generation;
    }
    row.offset = static_cast<std::uint32_t>(offset);
    row.count = static_cast<std::uint32_t>(count);
    row.generation = generation_;
  };
  // An ASCII text without one of the query's characters cannot match.
  if (pass.characters && packed.other < 0 && !packed.characters.holds(*pass.characters)) {
    // The empty row tells texts that extend this one that their shared part holds no places.
    if (pass.keepsRows) keep(0, 0);
    return std::nullopt;
  }
  const FuzzyMatcher::TextView view = text(packed);
  if (!pass.keepsRows || packed.other >= 0) return FuzzyMatcher::bestAlignment(query, view);
  // Already built in this pass, so it is read back and not extended twice.
  if (row.generation == generation_) return FuzzyMatcher::bestOf(nextCells_.data() + row.offset, row.count);

  // From the row kept for the query before, or from the first character; the rows between
  // go to scratch, the last to `nextCells_`.
  thread_local std::vector<FuzzyMatcher::Cell> scratch[2];
  const FuzzyMatcher::Cell* previous;
  std::size_t count;
  std::size_t k;
  int held = -1;
  // A text's row before this query; else that of the text it extends, when the rest held
  // none of the characters of the query before.
  const auto kept = [&](const Row& source, std::uint32_t& offset, std::uint32_t& length) {
    // Generation 0 stands for no kept rows; rank() skips that number when it counts up.
    if (!keptGeneration_) return false;
    // A row not yet touched in this pass still has its old place in the main fields; one already
    // rewritten has it in the `kept` fields.
    if (source.generation == keptGeneration_) {
      offset = source.offset;
      length = source.count;
    } else if (source.generation == generation_ && source.keptGeneration == keptGeneration_) {
      offset = source.keptOffset;
      length = source.keptCount;
    } else {
      return false;
    }
    return true;
  };
  const std::size_t n = query.size();
  // An index and not a pointer, because `nextCells_` may move while it grows.
  const auto offset = nextCells_.size();
  // The places in the text this one extends are those of its row for this query.
  std::size_t from = 0;
  const auto copyPrefix = [&] {
    // The extended text comes earlier in candidate order, but a narrowed pass may have left it
    // out. Its row is then stale, and all places are worked out from the start of the text.
    if (!prefix || prefix->generation != generation_) return;
    const std::size_t at = nextCells_.size();
    nextCells_.resize(at + prefix->count);
    std::copy_n(nextCells_.data() + prefix->offset, prefix->count, nextCells_.data() + at);
    from = prefixLength;
  };
  std::uint32_t keptOffset = 0;
  std::uint32_t keptCount = 0;
  if (kept(row, keptOffset, keptCount) || (inherited && kept(*inherited, keptOffset, keptCount))) {
    // Points into the buffer of the pass before, which is not written during this one, so it stays
    // valid while `nextCells_` grows.
    previous = cells_.data() + keptOffset;
    count = keptCount;
    // The kept row covers this many query characters, so it is also the number of the next row.
    // Going from "we" to "web", k is 2 and n is 3: the loop below does not run, and row 2 goes
    // straight to `nextCells_`.
    k = pass.keptLength;
  } else if (n == 1) {
    copyPrefix();
    FuzzyMatcher::firstRow(query, view, nextCells_, from);
    keep(offset, nextCells_.size() - offset);
    return FuzzyMatcher::bestOf(nextCells_.data() + offset, row.count);
  } else {
    scratch[0].clear();
    FuzzyMatcher::firstRow(query, view, scratch[0]);
    previous = scratch[0].data();
    count = scratch[0].size();
    k = 1;
    held = 0;
  }
  for (; k + 1 < n && count > 0; ++k) {
    // The two buffers take turns, so a row is never written over the one it is read from.
    auto& out = scratch[held == 0 ? 1 : 0];
    out.clear();
    FuzzyMatcher::nextRow(query, k, view, previous, count, out);
    previous = out.data();
    count = out.size();
    held = held == 0 ? 1 : 0;
  }
  if (k < n) {
    copyPrefix();
    FuzzyMatcher::nextRow(query, k, view, previous, count, nextCells_, from);
  } else {
    // Reached when the same query is ranked again: the kept row is already the last one and is
    // copied over, since the buffers are swapped after the pass.
    nextCells_.insert(nextCells_.end(), previous, previous + count);
  }
  keep(offset, nextCells_.size() - offset);
  return FuzzyMatcher::bestOf(nextCells_.data() + offset, row.count);
}

// A match of the title, or of the title with its keywords at a lower weight, whichever is
// better.
std::optional<double> PaletteRanker::Index::evaluate(std::size_t index, const Pass& pass, TitleScore& title,
                                                     BaseAlignment& base) {
  const FuzzyMatcher::Prepared& query = *pass.query;
  const CharacterSet* characters = pass.characters;
  // Candidates are visited in ascending order, so those with equal titles that are still in play
  // follow each other and the title is aligned once for them.
  if (title.run != titleRun_[index]) {
    title.run = titleRun_[index];
    const Packed& packed = titles_[index];
    const auto alignment = align(pass, packed, titleRows_[title.run]);
    title.score = alignment ? std::optional<double>(FuzzyMatcher::finished(*alignment, query.size(), length(packed)))
                            : std::nullopt;
  }
  if (!hasKeywords(index)) return title.score;
  const Packed& packed = joined_[index];
  std::optional<FuzzyMatcher::Alignment> alignment;
  // None of the query's characters in the rest: the alignment of the text it extends stands.
  const Extension& extension = extensions_[index];
  if (characters && extension.base != UINT32_MAX && extension.base == base.index && !extension.rest.meets(*characters)) {
    alignment = base.alignment;
  } else {
    // If the rest held none of the earlier query's characters, no cell of that query can lie in
    // it, and the kept row of the extended text is also right for this one.
    const bool inherits = extension.base != UINT32_MAX && pass.keptCharacters &&
                          !extension.rest.meets(*pass.keptCharacters);
    const Row* baseRow = extension.base != UINT32_MAX ? &joinedRows_[extension.base] : nullptr;
    alignment = align(pass, packed, joinedRows_[index], inherits ? baseRow : nullptr, baseRow,
                      baseRow ? joined_[extension.base].length : 0);
    base = {static_cast<std::uint32_t>(index), alignment};
  }
  std::optional<double> joined;
  // The alignment may be shared, but the score is finished with this text's own length, so two
  // candidates with the same alignment can still differ.
  if (alignment) joined = FuzzyMatcher::finished(*alignment, query.size(), length(packed));
  // A title score of 10 and a joined score of 20 give 12, as 0.6 * 20 beats 10. Without a title
  // match the result is also 12.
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
    // The title's own positions are used even when the joined text gives the better score.
    positions = titleMatch->positions;
    return joined ? std::max(titleMatch->score, 0.6 * joined->score) : titleMatch->score;
  }
  if (!joined) return std::nullopt;
  const int titleLength = static_cast<int>(titleText.size());
  positions.clear();
  // The joined text starts with the title, so lower positions fall in it. For "web prod" matched
  // at 2 and 4, the title "web" keeps 2 alone.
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
  // emplace keeps the first entry for an id, so a repeated id counts at its most recent place. The
  // keys are views into `recents`.
  for (std::size_t i = 0; i < recents.size(); ++i) recency.emplace(recents[i], i);
  const double divisor = recents.empty() ? 1.0 : static_cast<double>(recents.size());
  const std::size_t cap = static_cast<std::size_t>(limit);
  const std::string trimmed = trimmingSpaces(query);
  auto excluded = [&](const Candidate& candidate) { return excludedID && candidate.id == *excludedID; };

  if (trimmed.empty()) {
    // Forgets the last query and its rows, so the next typed query searches all candidates.
    lastQuery_.reset();
    keptGeneration_ = 0;
    std::vector<std::pair<std::size_t, const Candidate*>> recent;
    std::vector<const Candidate*> rest;
    for (const auto& candidate : candidates_) {
      if (excluded(candidate)) continue;
      // A recent candidate is listed even if it is `searchOnly`. The others follow in candidate
      // order.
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
  // For other queries `characters` stays empty, which turns off the quick rejection in align().
  if (prepared.ascii) {
    characters.emplace();
    for (const char c : prepared.bytes) characters->add(static_cast<unsigned char>(c));
  }
  // The recent ids' hashes, one bit each: most candidates are not recent.
  std::bitset<4096> recentHashes;
  // A clear bit proves that an id is not recent. A set bit may be a collision, so the map is still
  // asked.
  for (const auto& id : recents) recentHashes.set(std::hash<std::string_view>{}(id) & (recentHashes.size() - 1));
  // Typing on extends each kept row by the new characters alone: a row holds every place, so
  // it gives the same values as a table built afresh for the longer query.
  Pass pass{&prepared, characters ? &*characters : nullptr, false, 0};
  // A longer query that extends nothing, such as a pasted word, is aligned without keeping rows.
  // The first query to extend it builds rows afresh.
  if (prepared.ascii && prepared.size() > 0 && (narrow || prepared.size() <= 2)) {
    pass.keepsRows = true;
    if (narrow && keptGeneration_) {
      pass.keptLength = lastQuery_->size();
      pass.keptCharacters = &keptCharacters_;
    }
    if (++generation_ == 0) ++generation_;
    nextCells_.clear();
  }
  if (!pass.keptLength) keptGeneration_ = 0;
  std::vector<std::uint32_t> matched;
  std::vector<Scored> scored;
  matched.reserve(narrow ? lastMatched_.size() : candidates_.size());
  scored.reserve(matched.capacity());
  TitleScore title;
  BaseAlignment baseAlignment;
  auto consider = [&](std::uint32_t index) {
    const auto base = evaluate(index, pass, title, baseAlignment);
    if (!base) return;
    // Recorded before the exclusion is checked, so a later, longer query with another `excludedID`
    // can still find this candidate.
    matched.push_back(index);
    const Candidate& candidate = candidates_[index];
    if (excluded(candidate)) return;
    double score = *base;
    if (recentHashes.test(idHashes_[index] & (recentHashes.size() - 1))) {
      if (const auto found = recency.find(candidate.id); found != recency.end()) {
        // With four recents the bonus is 5 for the first, 3.75 for the second and 1.25 for the
        // last.
        score += 5.0 * (1.0 - static_cast<double>(found->second) / divisor);
      }
    }
    // Priority moves a match up or down but cannot bring in a candidate that did not match.
    scored.push_back({score + priorities_[index], index});
  };
  if (narrow) {
    for (const auto index : lastMatched_) consider(index);
  } else {
    for (std::size_t index = 0; index < candidates_.size(); ++index) consider(static_cast<std::uint32_t>(index));
  }
  // Replaced only after the loop, which reads the old list when narrowing. The indexes stay
  // ascending, as evaluate() needs for its runs of titles.
  lastMatched_ = std::move(matched);
  if (pass.keepsRows) {
    // The rows written in this pass hold offsets into `nextCells_`, so the swap makes those
    // offsets valid in `cells_` for the next query.
    std::swap(cells_, nextCells_);
    keptGeneration_ = generation_;
    keptCharacters_ = *characters;
  } else {
    keptGeneration_ = 0;
  }

  // Higher scores first; equal scores keep the candidates' order.
  const auto before = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  const std::size_t count = std::min(cap, scored.size());
  // Only the first `count` entries are put in order. This sort is not stable, hence the index as
  // tie-breaker.
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(count), scored.end(), before);
  result.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Ranked ranked{candidates_[scored[i].index].id, scored[i].score, {}};
    // Called for the positions alone, and just for the rows returned; the score stays the one
    // computed above.
    evaluate(scored[i].index, prepared, ranked.titlePositions);
    result.push_back(std::move(ranked));
  }
  // Stored last, because the prepared query is in use until here and the pass depended on the one
  // before.
  lastQuery_ = std::move(prepared);
  return result;
}

// Puts `id` in front and drops its older entry: adding b to a, b, c with a limit of 3 gives b, a,
// c.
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
