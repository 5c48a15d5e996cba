#include "CVLUIModel/Commands/PaletteRanker.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Commands/FuzzyMatcher.h"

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

PaletteRanker::Index::Index(std::vector<Candidate> candidates, std::size_t shards)
    : candidates_(std::move(candidates)) {
  titles_.reserve(candidates_.size());
  joined_.reserve(candidates_.size());
  extensions_.reserve(candidates_.size());
  idHashes_.reserve(candidates_.size());
  titleRows_.resize(candidates_.size());
  joinedRows_.resize(candidates_.size());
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
    priorities_.push_back(candidate.priority);
  }
  bytes_.shrink_to_fit();
  classes_.shrink_to_fit();

  // A range begins where a run of equal titles does: the rows a run's candidates share stay in
  // one shard. Three threads take a dozen ranges as each comes free, so one that waits for a
  // CPU holds back only a small part.
  const std::size_t total = candidates_.size();
  if (shards == 0) shards = total >= 4096 ? 12 : 1;
  std::uint32_t begin = 0;
  for (std::size_t i = 1; i <= shards; ++i) {
    std::size_t end = i == shards ? total : std::max<std::size_t>(begin, total * i / shards);
    while (end < total && titleRun_[end] != end) ++end;
    if (end == begin && i < shards) continue;
    Shard shard;
    shard.begin = begin;
    shard.end = static_cast<std::uint32_t>(end);
    shards_.push_back(std::move(shard));
    begin = static_cast<std::uint32_t>(end);
  }
}

namespace {

// Runs work(0) … work(count - 1) on the pool's threads and the caller's at once, each taking
// the next part when done with one, and returns when each has. The caller takes what no
// thread has begun, so a busy pool only slows it.
void runTogether(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count <= 1) {
    if (count == 1) work(0);
    return;
  }
  struct Run {
    std::atomic<std::size_t> next{0};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr error;
  };
  static auto* pool = new ThreadPool(2);
  auto run = std::make_shared<Run>();
  run->count = count;
  run->work = &work;
  // A part claimed is always finished before this returns; a job that starts later finds
  // nothing left and leaves `work` alone.
  const auto take = [](Run& run) {
    for (std::size_t i; (i = run.next.fetch_add(1)) < run.count;) {
      std::exception_ptr error;
      try {
        (*run.work)(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(run.mutex);
      if (error && !run.error) run.error = error;
      if (++run.done == run.count) run.finished.notify_all();
    }
  };
  for (std::size_t i = 1; i < std::min<std::size_t>(count, 1 + pool->maxThreads()); ++i) {
    pool->post([run, take] { take(*run); });
  }
  take(*run);
  std::unique_lock lock(run->mutex);
  run->finished.wait(lock, [&] { return run->done == run->count; });
  if (run->error) std::rethrow_exception(run->error);
}

}  // namespace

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

std::optional<FuzzyMatcher::Alignment> PaletteRanker::Index::align(const Pass& pass, Shard& shard, const Packed& packed,
                                                                   Row& row, const Row* inherited, const Row* prefix,
                                                                   std::size_t prefixLength) {
  auto& nextCells = shard.nextCells;
  const FuzzyMatcher::Prepared& query = *pass.query;
  auto keep = [&](std::size_t offset, std::size_t count) {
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
    if (pass.keepsRows) keep(0, 0);
    return std::nullopt;
  }
  const FuzzyMatcher::TextView view = text(packed);
  if (!pass.keepsRows || packed.other >= 0) return FuzzyMatcher::bestAlignment(query, view);
  if (row.generation == generation_) return FuzzyMatcher::bestOf(nextCells.data() + row.offset, row.count);

  // From the row kept for the query before, or from the first character; the rows between
  // go to scratch, the last to the shard's next cells.
  thread_local std::vector<FuzzyMatcher::Cell> scratch[2];
  const FuzzyMatcher::Cell* previous;
  std::size_t count;
  std::size_t k;
  int held = -1;
  // A text's row before this query; else that of the text it extends, when the rest held
  // none of the characters of the query before.
  const auto kept = [&](const Row& source, std::uint32_t& offset, std::uint32_t& length) {
    if (!keptGeneration_) return false;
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
  const auto offset = nextCells.size();
  // The places in the text this one extends are those of its row for this query.
  std::size_t from = 0;
  const auto copyPrefix = [&] {
    if (!prefix || prefix->generation != generation_) return;
    const std::size_t at = nextCells.size();
    nextCells.resize(at + prefix->count);
    std::copy_n(nextCells.data() + prefix->offset, prefix->count, nextCells.data() + at);
    from = prefixLength;
  };
  std::uint32_t keptOffset = 0;
  std::uint32_t keptCount = 0;
  if (kept(row, keptOffset, keptCount) || (inherited && kept(*inherited, keptOffset, keptCount))) {
    previous = shard.cells.data() + keptOffset;
    count = keptCount;
    k = pass.keptLength;
  } else if (n == 1) {
    copyPrefix();
    FuzzyMatcher::firstRow(query, view, nextCells, from);
    keep(offset, nextCells.size() - offset);
    return FuzzyMatcher::bestOf(nextCells.data() + offset, row.count);
  } else {
    scratch[0].clear();
    FuzzyMatcher::firstRow(query, view, scratch[0]);
    previous = scratch[0].data();
    count = scratch[0].size();
    k = 1;
    held = 0;
  }
  for (; k + 1 < n && count > 0; ++k) {
    auto& out = scratch[held == 0 ? 1 : 0];
    out.clear();
    FuzzyMatcher::nextRow(query, k, view, previous, count, out);
    previous = out.data();
    count = out.size();
    held = held == 0 ? 1 : 0;
  }
  if (k < n) {
    copyPrefix();
    FuzzyMatcher::nextRow(query, k, view, previous, count, nextCells, from);
  } else {
    nextCells.insert(nextCells.end(), previous, previous + count);
  }
  keep(offset, nextCells.size() - offset);
  return FuzzyMatcher::bestOf(nextCells.data() + offset, row.count);
}

// A match of the title, or of the title with its keywords at a lower weight, whichever is
// better.
std::optional<double> PaletteRanker::Index::evaluate(std::size_t index, const Pass& pass, Shard& shard,
                                                     TitleScore& title, BaseAlignment& base) {
  const FuzzyMatcher::Prepared& query = *pass.query;
  const CharacterSet* characters = pass.characters;
  if (title.run != titleRun_[index]) {
    title.run = titleRun_[index];
    const Packed& packed = titles_[index];
    const auto alignment = align(pass, shard, packed, titleRows_[title.run]);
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
    const bool inherits = extension.base != UINT32_MAX && pass.keptCharacters &&
                          !extension.rest.meets(*pass.keptCharacters);
    const Row* baseRow = extension.base != UINT32_MAX ? &joinedRows_[extension.base] : nullptr;
    alignment = align(pass, shard, packed, joinedRows_[index], inherits ? baseRow : nullptr, baseRow,
                      baseRow ? joined_[extension.base].length : 0);
    base = {static_cast<std::uint32_t>(index), alignment};
  }
  std::optional<double> joined;
  if (alignment) joined = FuzzyMatcher::finished(*alignment, query.size(), length(packed));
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

  // The recent ids' hashes, one bit each: most candidates are not recent.
  std::bitset<4096> recentHashes;
  for (const auto& id : recents) recentHashes.set(std::hash<std::string_view>{}(id) & (recentHashes.size() - 1));
  const auto recentAt = [&](std::size_t index) -> std::optional<std::size_t> {
    if (!recentHashes.test(idHashes_[index] & (recentHashes.size() - 1))) return std::nullopt;
    const auto found = recency.find(candidates_[index].id);
    if (found == recency.end()) return std::nullopt;
    return found->second;
  };

  if (trimmed.empty()) {
    lastQuery_.reset();
    keptGeneration_ = 0;
    std::vector<std::pair<std::size_t, const Candidate*>> recent;
    std::vector<const Candidate*> rest;
    for (std::size_t index = 0; index < candidates_.size(); ++index) {
      const Candidate& candidate = candidates_[index];
      if (excluded(candidate)) continue;
      if (const auto at = recentAt(index)) {
        recent.push_back({*at, &candidate});
      } else if (!candidate.searchOnly && rest.size() < cap) {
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
  // Typing on extends each kept row by the new characters alone: a row holds every place, so
  // it gives the same values as a table built afresh for the longer query.
  Pass pass{&prepared, characters ? &*characters : nullptr, false, 0};
  if (prepared.ascii && prepared.size() > 0 && (narrow || prepared.size() <= 2)) {
    pass.keepsRows = true;
    if (narrow && keptGeneration_) {
      pass.keptLength = lastQuery_->size();
      pass.keptCharacters = &keptCharacters_;
    }
    if (++generation_ == 0) ++generation_;
  }
  if (!pass.keptLength) keptGeneration_ = 0;
  // Higher scores first; equal scores keep the candidates' order.
  const auto before = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  // Each shard keeps its best `cap`, the last of them on top; the best of all are among them.
  const auto scan = [&](Shard& shard) {
    if (pass.keepsRows) shard.nextCells.clear();
    std::vector<std::uint32_t> matched;
    matched.reserve(narrow ? shard.lastMatched.size() : shard.end - shard.begin);
    auto& best = shard.best;
    best.clear();
    TitleScore title;
    BaseAlignment baseAlignment;
    auto consider = [&](std::uint32_t index) {
      const auto base = evaluate(index, pass, shard, title, baseAlignment);
      if (!base) return;
      matched.push_back(index);
      const Candidate& candidate = candidates_[index];
      if (excluded(candidate)) return;
      double score = *base;
      if (const auto at = recentAt(index)) score += 5.0 * (1.0 - static_cast<double>(*at) / divisor);
      const Scored entry{score + priorities_[index], index};
      if (best.size() < cap) {
        best.push_back(entry);
        std::push_heap(best.begin(), best.end(), before);
      } else if (before(entry, best.front())) {
        std::pop_heap(best.begin(), best.end(), before);
        best.back() = entry;
        std::push_heap(best.begin(), best.end(), before);
      }
    };
    if (narrow) {
      for (const auto index : shard.lastMatched) consider(index);
    } else {
      for (std::uint32_t index = shard.begin; index < shard.end; ++index) consider(index);
    }
    shard.lastMatched = std::move(matched);
    if (pass.keepsRows) std::swap(shard.cells, shard.nextCells);
  };
  runTogether(shards_.size(), [&](std::size_t i) { scan(shards_[i]); });
  if (pass.keepsRows) {
    keptGeneration_ = generation_;
    keptCharacters_ = *characters;
  } else {
    keptGeneration_ = 0;
  }

  std::vector<Scored> scored;
  for (const Shard& shard : shards_) scored.insert(scored.end(), shard.best.begin(), shard.best.end());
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
