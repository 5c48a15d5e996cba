#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

std::vector<std::string> lines(const std::filesystem::path& path) {
  std::istringstream in(readTextFile(path));
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Keeps two folders in step the way outside sync tools do: late, in no particular order, and,
// where both sides changed a file since they last agreed, the newer version wins and the other
// is kept beside it on both sides as a conflict copy (Syncthing's naming and Nextcloud's, in
// turn). Deletions travel too, and a modification beats a deletion. Hidden files stay local.
class FolderCopier {
 public:
  FolderCopier(std::filesystem::path a, std::filesystem::path b, unsigned seed) : sides_{a, b}, random_(seed) {}

  // Carries each pending difference over with the given chance.
  void step(double chance) {
    std::lock_guard lock(mutex_);
    const std::array<Files, 2> files{scan(sides_[0]), scan(sides_[1])};
    std::vector<std::string> names;
    for (const auto& side : files)
      for (const auto& [name, file] : side) names.push_back(name);
    for (const auto& [name, content] : agreed_) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::shuffle(names.begin(), names.end(), random_);
    std::uniform_real_distribution<double> roll(0, 1);
    for (const auto& name : names) {
      if (roll(random_) >= chance) continue;
      const auto held = [&](int side) -> std::optional<std::string> {
        auto found = files[side].find(name);
        if (found == files[side].end()) return std::nullopt;
        return found->second.content;
      };
      const auto a = held(0), b = held(1);
      std::optional<std::string> agreed;
      if (auto found = agreed_.find(name); found != agreed_.end()) agreed = found->second;
      if (a == b) {
        agree(name, a);
        continue;
      }
      const bool aChanged = a != agreed, bChanged = b != agreed;
      if (aChanged != bChanged || !a || !b) {
        // One side changed, or one side deleted what the other changed: the change travels.
        const int from = (aChanged && !bChanged) || (aChanged && bChanged && a) ? 0 : 1;
        const auto& content = from == 0 ? a : b;
        if (place(1 - from, name, content, from == 0 ? b : a)) agree(name, content);
        continue;
      }
      // Both changed: the newer file keeps the name, the other becomes a conflict copy.
      const int winner = files[0].at(name).modified >= files[1].at(name).modified ? 0 : 1;
      const auto& kept = winner == 0 ? a : b;
      const auto& other = winner == 0 ? b : a;
      const auto copy = conflictName(name);
      if (!place(0, copy, other, std::nullopt) || !place(1, copy, other, std::nullopt)) continue;
      agree(copy, other);
      ++conflicts_;
      if (place(1 - winner, name, kept, other)) agree(name, kept);
    }
  }
  void deliverAll() { step(1); }

  int conflictsMade() {
    std::lock_guard lock(mutex_);
    return conflicts_;
  }
  bool identical() {
    std::lock_guard lock(mutex_);
    auto a = scan(sides_[0]), b = scan(sides_[1]);
    if (a.size() != b.size()) return false;
    for (const auto& [name, file] : a)
      if (!b.count(name) || b.at(name).content != file.content) return false;
    return true;
  }
  bool holdsConflictCopies() {
    std::lock_guard lock(mutex_);
    for (const auto& side : sides_)
      for (const auto& [name, file] : scan(side))
        if (name.find("sync-conflict") != std::string::npos || name.find("conflicted copy") != std::string::npos)
          return true;
    return false;
  }

 private:
  struct File {
    std::string content;
    std::filesystem::file_time_type modified;
  };
  using Files = std::map<std::string, File>;

  static std::optional<std::string> contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Files scan(const std::filesystem::path& folder) {
    Files files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".") || !entry.is_regular_file(error)) continue;
      auto modified = entry.last_write_time(error);
      auto content = contentOf(entry.path());
      if (!content || error) continue;  // removed while scanned: seen next time
      files[name] = {std::move(*content), modified};
    }
    return files;
  }
  void agree(const std::string& name, const std::optional<std::string>& content) {
    if (content) {
      agreed_[name] = *content;
    } else {
      agreed_.erase(name);
    }
  }
  std::string conflictName(const std::string& name) const {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%06d", conflicts_);
    if (conflicts_ % 2 == 0) return name + ".sync-conflict-20261227-" + stamp + "-COPIER7";
    return name + " (conflicted copy 2026-12-27 " + stamp + ")";
  }
  // Replaces the side's file only if it still holds what was scanned, as the tools check before
  // they replace: a write that came in between is seen by the next step.
  bool place(int side, const std::string& name, const std::optional<std::string>& content,
             const std::optional<std::string>& expected) {
    const auto path = sides_[side] / name;
    if (contentOf(path) != expected) return false;
    if (!content) return std::filesystem::remove(path);
    std::filesystem::create_directories(sides_[side]);
    const auto temporary = sides_[side] / (".copier-" + std::to_string(random_()));
    std::ofstream(temporary, std::ios::binary) << *content;
    std::filesystem::rename(temporary, path);
    return true;
  }

  std::array<std::filesystem::path, 2> sides_;
  std::map<std::string, std::string> agreed_;
  std::mt19937 random_;
  int conflicts_ = 0;
  std::mutex mutex_;
};

// Two devices as two processes over one local folder, both editing while they sync: in the
// end both databases hold the same records and every edit of either is there.
TEST(TwoProcessSync, BothDevicesEndWithTheSameRecordsAndNoEditLost) {
  TemporaryDirectory directory{"cvl-sync-procs"};
  auto worker = [&](const std::string& name, const std::string& mode) {
    ChildProcess::Options options;
    options.stderrFile = (directory / (name + ".log")).string();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{CVL_SYNC_WORKER, (directory / "vault").string(),
                                 (directory / (name + ".sqlite")).string(), name, mode, "15",
                                 (directory / (name + ".out")).string()},
        options);
  };
  auto a = worker("a", "create");
  auto b = worker("b", "join");
  auto exitA = a->wait(std::chrono::minutes(4));
  auto exitB = b->wait(std::chrono::minutes(4));
  EXPECT_EQ(exitA, 0) << readTextFile(directory / "a.log");
  EXPECT_EQ(exitB, 0) << readTextFile(directory / "b.log");
  if (exitA != 0 || exitB != 0) return;

  auto heldByA = lines(directory / "a.out"), heldByB = lines(directory / "b.out");
  EXPECT_EQ(heldByA, heldByB);
  EXPECT_EQ(heldByA.size(), 31u);  // 15 tags from each and the shared one
  for (const auto& name : {"a", "b"})
    for (const auto& edit : lines(directory / (std::string(name) + ".out.mine")))
      EXPECT_NE(std::find(heldByA.begin(), heldByA.end(), edit), heldByA.end()) << edit;
}

// Two devices as two processes, each with a folder of its own that the copier keeps in step with
// the other's: late and out of order while both edit, then with conflict copies of the index
// made on purpose. In the end both hold every record and secret, the folders agree, no conflict
// copy is left, and neither device met an error (a worker stops at the first).
TEST(TwoProcessSync, FoldersKeptInStepByAnOutsideCopierConvergeWithNothingLost) {
  TemporaryDirectory directory{"cvl-sync-copied"};
  FolderCopier copier(directory / "a-folder", directory / "b-folder", 20261227);
  auto worker = [&](const std::string& name, const std::string& mode) {
    ChildProcess::Options options;
    options.stderrFile = (directory / (name + ".log")).string();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{CVL_SYNC_WORKER, (directory / (name + "-folder")).string(),
                                 (directory / (name + ".sqlite")).string(), name, mode, "12",
                                 (directory / (name + ".out")).string(), "copied"},
        options);
  };
  auto a = worker("a", "create");
  auto b = worker("b", "join");
  auto logs = [&] { return readTextFile(directory / "a.log") + readTextFile(directory / "b.log"); };
  // Waits for a file of a worker while both still run.
  auto await = [&](const std::filesystem::path& path) {
    for (int i = 0; i < 24'000; ++i) {
      if (std::filesystem::exists(path)) return true;
      if (!a->running() || !b->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  std::atomic<bool> editing = true;
  std::thread background([&] {
    std::mt19937 pace(7);
    while (editing) {
      copier.step(0.35);
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + pace() % 30));
    }
  });
  const bool edited = await(directory / "a-edited") && await(directory / "b-edited");
  editing = false;
  background.join();
  ASSERT_TRUE(edited) << logs();

  int step = 0;
  // One command to both devices: what each holds after it.
  auto order = [&](const std::string& what) -> std::optional<std::pair<std::string, std::string>> {
    const auto current = std::to_string(step++);
    std::ofstream(directory / (".cmd-" + current)) << what << "\n";
    std::filesystem::rename(directory / (".cmd-" + current), directory / ("cmd-" + current));
    if (what == "stop") return std::pair<std::string, std::string>();
    if (!await(directory / ("a-done-" + current)) || !await(directory / ("b-done-" + current))) return std::nullopt;
    return std::pair(readTextFile(directory / ("a-done-" + current)), readTextFile(directory / ("b-done-" + current)));
  };
  // Quiet passes with everything delivered, until both hold the same and the folders agree.
  auto settle = [&] {
    for (int round = 0; round < 40; ++round) {
      copier.deliverAll();
      auto held = order("sync");
      if (!held) return false;
      copier.deliverAll();
      if (held->first == held->second && copier.identical() && !copier.holdsConflictCopies()) return true;
    }
    return false;
  };
  ASSERT_TRUE(settle()) << logs();
  // Both change the index from the same state before the copier sees either.
  const int conflictsBefore = copier.conflictsMade();
  ASSERT_TRUE(order("edit")) << logs();
  copier.deliverAll();
  EXPECT_GT(copier.conflictsMade(), conflictsBefore);
  ASSERT_TRUE(settle()) << logs();
  order("stop");

  EXPECT_EQ(a->wait(std::chrono::minutes(1)), 0) << logs();
  EXPECT_EQ(b->wait(std::chrono::minutes(1)), 0) << logs();
  const auto heldByA = lines(directory / "a.out"), heldByB = lines(directory / "b.out");
  EXPECT_EQ(heldByA, heldByB);
  // 12 tags and 3 identities from each while editing, a tag and an identity each later, the shared tag.
  EXPECT_EQ(heldByA.size(), 35u);
  for (const auto& name : {"a", "b"})
    for (const auto& edit : lines(directory / (std::string(name) + ".out.mine")))
      EXPECT_NE(std::find(heldByA.begin(), heldByA.end(), edit), heldByA.end()) << edit;
}

}  // namespace
}  // namespace cvl
