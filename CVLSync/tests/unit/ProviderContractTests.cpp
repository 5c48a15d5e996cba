#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "CVLSync/Providers/InMemoryProvider.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

Bytes bytes(std::string_view text) { return bytesFromString(text); }

SyncProviderError::Case failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const SyncProviderError& error) {
    return error.errorCase();
  }
  ADD_FAILURE() << "no SyncProviderError";
  return SyncProviderError::Case::transport;
}

struct InMemoryStore {
  std::shared_ptr<SyncProvider> make() { return std::make_shared<InMemoryProvider>(); }
};
struct FolderStore {
  TemporaryDirectory directory{"cvl-sync-folder"};
  std::shared_ptr<SyncProvider> make() { return std::make_shared<LocalFolderProvider>(directory / "vault"); }
};

// The contract every blob store keeps.
template <class Store>
class ProviderContract : public testing::Test {
 protected:
  Store store;
  std::shared_ptr<SyncProvider> provider = store.make();
};
using Stores = testing::Types<InMemoryStore, FolderStore>;
TYPED_TEST_SUITE(ProviderContract, Stores);

TYPED_TEST(ProviderContract, WrittenBlobReadsAndListsBack) {
  auto& p = *this->provider;
  auto etag = p.write("a.b", bytes("hello"), WriteCondition::overwrite());
  auto blob = p.read("a.b");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->data, bytes("hello"));
  EXPECT_EQ(blob->etag, etag);
  auto listed = p.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "a.b");
  EXPECT_EQ(listed[0].etag, etag);
  EXPECT_EQ(listed[0].size, 5);
}

TYPED_TEST(ProviderContract, ConditionsDecideWrites) {
  auto& p = *this->provider;
  using Case = SyncProviderError::Case;
  EXPECT_EQ(failureOf([&] { p.write("x", bytes("1"), WriteCondition::matching("nope")); }),
            Case::preconditionFailed);
  auto first = p.write("x", bytes("1"), WriteCondition::createOnly());
  EXPECT_EQ(failureOf([&] { p.write("x", bytes("2"), WriteCondition::createOnly()); }),
            Case::preconditionFailed);
  auto second = p.write("x", bytes("2"), WriteCondition::matching(first));
  EXPECT_EQ(failureOf([&] { p.write("x", bytes("3"), WriteCondition::matching(first)); }),
            Case::preconditionFailed);
  EXPECT_EQ(p.read("x")->data, bytes("2"));
  EXPECT_EQ(p.read("x")->etag, second);
  p.write("y", bytes("new"), WriteCondition::overwrite());
  EXPECT_EQ(p.read("y")->data, bytes("new"));
}

TYPED_TEST(ProviderContract, MissingNamesAndRemoval) {
  auto& p = *this->provider;
  EXPECT_FALSE(p.read("missing"));
  p.remove("missing");
  p.write("gone", bytes("x"), WriteCondition::overwrite());
  p.remove("gone");
  EXPECT_FALSE(p.read("gone"));
  EXPECT_TRUE(p.list().empty());
}

TYPED_TEST(ProviderContract, NamesAreCheckedBeforeSize) {
  auto& p = *this->provider;
  using Case = SyncProviderError::Case;
  Bytes tooLarge(std::size_t(maxBlobSize) + 1, 0);
  EXPECT_EQ(failureOf([&] { p.write(".keyring", tooLarge, WriteCondition::overwrite()); }),
            Case::invalidName);
  EXPECT_EQ(failureOf([&] { p.read(".keyring"); }), Case::invalidName);
  EXPECT_EQ(failureOf([&] { p.remove("a/b"); }), Case::invalidName);
  for (auto condition : {WriteCondition::overwrite(), WriteCondition::createOnly()})
    EXPECT_EQ(failureOf([&] { p.write("big", tooLarge, condition); }), Case::tooLarge);
  Bytes limit(std::size_t(maxBlobSize), 7);
  p.write("big", limit, WriteCondition::overwrite());
  EXPECT_EQ(p.read("big")->data.size(), limit.size());
}

TYPED_TEST(ProviderContract, OneOfTwoRacingCompareAndSwapWritesWins) {
  auto& p = *this->provider;
  auto etag = p.write("index", bytes("0"), WriteCondition::overwrite());
  std::atomic<int> won{0}, lost{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      try {
        p.write("index", bytes(std::to_string(i + 1)), WriteCondition::matching(etag));
        ++won;
      } catch (const SyncProviderError&) {
        ++lost;
      }
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(won, 1);
  EXPECT_EQ(lost, 7);
}

TEST(InMemoryProvider, EtagsCarryTheDigestAndACounter) {
  InMemoryProvider p;
  EXPECT_EQ(p.write("a", bytes("abc"), WriteCondition::overwrite()), "ba7816bf8f01cfea414140de5dae2223-1");
  EXPECT_EQ(p.write("a", bytes("abc"), WriteCondition::overwrite()), "ba7816bf8f01cfea414140de5dae2223-2");
  EXPECT_THROW(p.write("a", bytes("abc"), WriteCondition::createOnly()), SyncProviderError);
  EXPECT_THROW(p.write(".a", bytes("abc"), WriteCondition::overwrite()), SyncProviderError);
  EXPECT_EQ(p.write("b", bytes("abc"), WriteCondition::overwrite()), "ba7816bf8f01cfea414140de5dae2223-4");
}

TEST(InMemoryProvider, ListsInCodePointOrder) {
  InMemoryProvider p;
  for (auto name : {"b", "a", "C"}) p.write(name, bytes("x"), WriteCondition::overwrite());
  auto listed = p.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "C");
  EXPECT_EQ(listed[1].name, "a");
  EXPECT_EQ(listed[2].name, "b");
}

TEST(InMemoryProvider, RestoreAndPutReachIntoTheStore) {
  InMemoryProvider p;
  p.write("old", bytes("x"), WriteCondition::overwrite());
  p.restore({{"one", bytes("1")}, {"two", bytes("2")}});
  EXPECT_FALSE(p.read("old"));
  auto one = p.read("one")->etag, two = p.read("two")->etag;
  EXPECT_EQ(one.substr(32), "-r2");
  EXPECT_EQ(two.substr(32), "-r2");
  auto dayAgo = Date(std::chrono::seconds(1'700'000'000));
  p.put(".hidden", Bytes(std::size_t(maxBlobSize) + 1, 0), dayAgo);
  p.put("stamp", bytes("t"), dayAgo);
  auto listed = p.list();
  auto stamp = std::find_if(listed.begin(), listed.end(), [](auto& info) { return info.name == "stamp"; });
  ASSERT_NE(stamp, listed.end());
  EXPECT_EQ(stamp->modifiedAt, dayAgo);
  EXPECT_EQ(stamp->etag.substr(32), "-t4");
  EXPECT_EQ(p.snapshot().size(), 4u);
}

TEST(LocalFolderProvider, EtagsAreContentDigests) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  EXPECT_EQ(p.write("empty", {}, WriteCondition::createOnly()), "e3b0c44298fc1c149afbf4c8996fb924");
  EXPECT_EQ(p.write("abc", bytes("abc"), WriteCondition::overwrite()), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(p.write("abc", bytes("abc"), WriteCondition::overwrite()), "ba7816bf8f01cfea414140de5dae2223");
}

TEST(LocalFolderProvider, ListSkipsHiddenAndInvalidFilesButFailsOnFolders) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  p.write("blob", bytes("x"), WriteCondition::overwrite());
  directory.writeFile("store/.tmp-leftover", "partial");
  directory.writeFile("store/not valid", "x");
  directory.writeFile("store/" + std::string(129, 'n'), "x");
  auto listed = p.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "blob");
  std::filesystem::create_directory(directory / "store" / "sub");
  EXPECT_THROW(p.list(), std::system_error);
}

// An unflushed write keeps the conditions and reads back at once; its flush fails loudly for
// a blob that is gone, so no index is written over it.
// A killed writer's temporary file goes once it is older than any write; a recent one may be a
// writer's at work, and a folder of that name is not ours.
TEST(LocalFolderProvider, ListingRemovesOnlyAbandonedTemporaryFiles) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  const auto aged = [&](const std::string& name, std::chrono::seconds age) {
    const auto when = std::filesystem::file_time_type::clock::now() - age;
    std::filesystem::last_write_time(directory / "store" / name, when);
  };
  directory.writeFile("store/.tmp-dead", "partial");
  aged(".tmp-dead", LocalFolderProvider::abandonedTemporaryAge + std::chrono::minutes(1));
  directory.writeFile("store/.tmp-writing", "partial");
  aged(".tmp-writing", LocalFolderProvider::abandonedTemporaryAge - std::chrono::minutes(5));
  directory.writeFile("store/.old-hidden", "x");
  aged(".old-hidden", std::chrono::hours(48));
  p.write("blob", bytes("x"), WriteCondition::overwrite());
  EXPECT_EQ(p.list().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(directory / "store" / ".tmp-dead"));
  EXPECT_TRUE(std::filesystem::exists(directory / "store" / ".tmp-writing"));
  EXPECT_TRUE(std::filesystem::exists(directory / "store" / ".old-hidden"));

  directory.writeFile("store/.tmp-dead-too", "partial");
  aged(".tmp-dead-too", std::chrono::hours(2));
  EXPECT_EQ(p.listNames(), std::vector<std::string>{"blob"});
  EXPECT_FALSE(std::filesystem::exists(directory / "store" / ".tmp-dead-too"));
}

TEST(LocalFolderProvider, UnflushedWritesKeepConditionsAndFlushNeedsEveryBlob) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  auto etag = p.writeUnflushed("one", bytes("x"), WriteCondition::createOnly());
  EXPECT_EQ(etag, LocalFolderProvider::contentEtag(bytes("x")));
  EXPECT_EQ(p.read("one")->data, bytes("x"));
  EXPECT_THROW(p.writeUnflushed("one", bytes("y"), WriteCondition::createOnly()), SyncProviderError);
  EXPECT_THROW(p.writeUnflushed("one", bytes("y"), WriteCondition::matching("other")), SyncProviderError);
  p.writeUnflushed("two", bytes("z"), WriteCondition::createOnly());
  p.flush({"one", "two"});
  p.flush({});
  p.remove("two");
  EXPECT_THROW(p.flush({"one", "two"}), std::system_error);
  EXPECT_THROW(p.flush({"not valid"}), SyncProviderError);
  ASSERT_EQ(p.list().size(), 1u);
}

// Listed etags are remembered per file; a change by any other writer must still show.
TEST(LocalFolderProvider, ListedEtagsFollowFilesChangedBehindItsBack) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  LocalFolderProvider other(directory / "store");
  for (auto name : {"renamed", "inPlace", "removed", "kept"}) p.write(name, bytes("one"), WriteCondition::overwrite());
  p.list();
  other.write("renamed", bytes("two"), WriteCondition::overwrite());
  {
    std::ofstream file(directory / "store" / "inPlace", std::ios::binary | std::ios::trunc);
    file << "three!";
  }
  other.remove("removed");
  directory.writeFile("store/added", "four");
  std::map<std::string, std::string> listed;
  for (const auto& info : p.list()) listed[info.name] = info.etag;
  std::map<std::string, std::string> expected;
  for (auto name : {"renamed", "inPlace", "kept", "added"}) expected[name] = p.read(name)->etag;
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed["inPlace"], LocalFolderProvider::contentEtag(bytes("three!")));
}

// Names come from the folder alone; what describe says of them is what list() says.
TEST(LocalFolderProvider, NamesAndDescriptionsAgreeWithTheListing) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  for (auto name : {"one", "two", "three"}) p.write(name, bytes(name), WriteCondition::overwrite());
  directory.writeFile("store/.tmp-leftover", "partial");
  directory.writeFile("store/not valid", "x");
  std::filesystem::create_symlink(directory / "store" / "nowhere", directory / "store" / "dangling");
  std::filesystem::create_symlink(directory / "store" / "one", directory / "store" / "linked");
  auto listed = p.list();
  std::vector<std::string> listedNames;
  for (const auto& info : listed) listedNames.push_back(info.name);
  auto names = p.listNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, listedNames);
  EXPECT_EQ(p.describe(names), listed);

  std::filesystem::remove(directory / "store" / "two");
  auto three = std::find_if(listed.begin(), listed.end(), [](const auto& info) { return info.name == "three"; });
  ASSERT_NE(three, listed.end());
  EXPECT_EQ(p.describe({"two", "three"}), (std::vector<RemoteBlobInfo>{*three}));
  EXPECT_THROW(p.describe({"not valid"}), SyncProviderError);
  std::filesystem::create_directory(directory / "store" / "sub");
  EXPECT_THROW(p.listNames(), std::system_error);
}

TEST(LocalFolderProvider, OversizedWriteLeavesTheFolderUntouched) {
  TemporaryDirectory directory;
  LocalFolderProvider p(directory / "store");
  EXPECT_THROW(p.write("big", Bytes(std::size_t(maxBlobSize) + 1, 0), WriteCondition::overwrite()),
               SyncProviderError);
  EXPECT_TRUE(std::filesystem::is_empty(directory / "store"));
}

}  // namespace
}  // namespace cvl
