#include <gtest/gtest.h>

#include <set>

#include "CVLSync/Providers/BatchFlushing.h"
#include "CVLSync/tests/SyncTestSupport.h"

namespace cvl {
namespace {

// A store that batches durability and notes, at every index write, the record blobs written
// but not flushed yet: a crash then would leave an index naming lost blobs.
class BatchingStore : public SyncProvider, public BatchFlushing {
 public:
  std::vector<RemoteBlobInfo> list() override { return inner_.list(); }
  std::optional<RemoteBlob> read(const std::string& name) override { return inner_.read(name); }
  std::string write(const std::string& name, ByteView data, const WriteCondition& condition) override {
    if (name == "index") {
      indexWrites += 1;
      if (!unflushed.empty()) unflushedAtIndexWrite += 1;
    }
    return inner_.write(name, data, condition);
  }
  void remove(const std::string& name) override {
    unflushed.erase(name);
    inner_.remove(name);
  }
  std::string writeUnflushed(const std::string& name, ByteView data,
                             const WriteCondition& condition) override {
    auto etag = inner_.write(name, data, condition);
    unflushed.insert(name);
    unflushedWrites += 1;
    return etag;
  }
  void flush(const std::vector<std::string>& names) override {
    for (const auto& name : names) {
      if (!inner_.read(name)) throw SyncProviderError::transport("gone");
      unflushed.erase(name);
    }
  }

  std::set<std::string> unflushed;
  int unflushedWrites = 0;
  int indexWrites = 0;
  int unflushedAtIndexWrite = 0;

 private:
  InMemoryProvider inner_;
};

TEST(SyncEngineDurability, RecordBlobsAreFlushedBeforeAnyIndexNamesThem) {
  auto store = std::make_shared<BatchingStore>();
  TestDevice device{store, "Desk"};
  TestDevice other{store, "Laptop"};
  device.engine.createVault();
  other.receiveKeyFrom(device);
  other.engine.connectWithStoredKey();
  std::vector<Tag> tags;
  for (auto name : {"one", "two", "three"}) tags.push_back(device.addTag(name));
  device.engine.sync();
  device.renameTag(tags[0], "first");
  device.deleteTag(tags[1].id);
  device.engine.sync();
  device.engine.rotateVaultKey();
  other.receiveKeyFrom(device);
  other.engine.connectWithStoredKey();
  other.engine.sync();

  EXPECT_EQ(other.tagNames(), (std::vector<std::string>{"first", "three"}));
  EXPECT_GE(store->unflushedWrites, 3 + 2 + 3);
  EXPECT_GE(store->indexWrites, 4);
  EXPECT_EQ(store->unflushedAtIndexWrite, 0);
  EXPECT_TRUE(store->unflushed.empty());
}

}  // namespace
}  // namespace cvl
