/*
 * Tests the table of a remote folder while its listing arrives in pieces. A fake client holds back
 * each batch until the test allows it, so the half-loaded state can be examined at leisure.
 * Batches pass from the client through the browser model to the table, on jobs that the test
 * thread pumps. The rows must stay sorted and the selection must stay on its file while names
 * arrive, and a listing that breaks off must bring the former folder back.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUI/tests/support/SFTPPumping.h"
#include "CVLUI/tests/support/SFTPServingNothing.h"

namespace cvl {
namespace {

// The mode holds the file type as well as the permissions: 0100644 is a regular file and 040755 a
// folder.
SFTPEntry file(const std::string& folder, const std::string& name, std::uint32_t mode = 0100644) {
  SFTPAttributes attributes;
  attributes.mode = mode;
  attributes.size = name.size();
  return {name, folder + "/" + name, attributes, std::nullopt};
}

// Lists "/home" at once and "/big" in the given batches, each only once the test allows it;
// "/big" may fail after its last batch.
class BatchedClient : public testing::SFTPServingNothing {
 public:
  std::vector<SFTPEntry> home{file("/home", "notes.txt"), file("/home", "docs", 040755)};
  // Read by the listing without the lock, so it has to be filled before "/big" is loaded and left
  // alone afterwards.
  std::vector<std::vector<SFTPEntry>> batches;
  bool failsAfterBatches = false;

  // The count is a total, not an increase: allow(1) frees batch 0, and a later allow(6) frees
  // batches 1 to 5 as well.
  void allow(std::size_t count) {
    std::lock_guard guard(lock_);
    allowed_ = count;
    wake_.notify_all();
  }

  void listInBatches(const std::string& directory, const ListingBatch& batch) override {
    if (directory != "/big") return SFTPClient::listInBatches(directory, batch);
    for (std::size_t i = 0; i < batches.size(); ++i) {
      {
        // The lock is held just for the wait and is released before the batch is delivered, so a
        // slow receiver cannot block allow.
        std::unique_lock guard(lock_);
        wake_.wait(guard, [&] { return allowed_ > i; });
      }
      batch(batches[i]);
    }
    // Thrown after the last batch, when names of the folder may already be on show and have to be
    // taken back.
    if (failsAfterBatches) throw SFTPError::failure(SFTPError::statusFailure, directory);
  }
  std::vector<SFTPEntry> list(const std::string& directory) override {
    if (directory == "/home") return home;
    throw SFTPError::noSuchFile(directory);
  }
  std::string resolvePath(const std::string&) override { return "/home"; }
  // Closing frees the batches still held back; otherwise a listing stuck in the wait would not
  // end.
  void close() override { allow(batches.size()); }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::size_t allowed_ = 0;
};

std::vector<std::string> paths(const std::vector<SFTPRow>& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.push_back(row.entry.path);
  return result;
}

class SFTPFileTableModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(executor);
    browser = std::make_unique<SFTPBrowserModel>(UUID(), UUID(), "test", [client = client](std::stop_token) {
      return SFTPConnection{client, nullptr};
    });
    table = std::make_unique<SFTPFileTableModel>(*browser);
    browser->connect();
    // The tests start with "/home" fully listed, since the failure test compares against its rows.
    pumpUntil([&] { return browser->isConnected() && !browser->isLoading(); });
  }
  // A listing that is still waiting is let go first. The table goes before the browser it was
  // built on, and the loop then runs leftover jobs until 50 ms pass without one.
  void TearDown() override {
    client->allow(client->batches.size());
    table.reset();
    browser.reset();
    while (executor->waitAndRunOne(std::chrono::milliseconds(50))) {
    }
  }

  void pumpUntil(const std::function<bool()>& condition) { testing::pumpUntil(*executor, condition); }

  // Names in a scrambled order, with one folder and one hidden name among them, in batches.
  std::vector<SFTPEntry> splitIntoBatches(std::size_t count, std::size_t batchSize) {
    std::vector<SFTPEntry> all;
    for (std::size_t i = 0; i < count; ++i)
      all.push_back(file("/big", "file-" + std::to_string(i * 7919 % count)));
    all[count / 3] = file("/big", "Zeta", 040755);
    all[count / 2] = file("/big", ".hidden");
    for (std::size_t i = 0; i < all.size(); i += batchSize)
      client->batches.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + batchSize));
    return all;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<BatchedClient> client = std::make_shared<BatchedClient>();
  std::unique_ptr<SFTPBrowserModel> browser;
  std::unique_ptr<SFTPFileTableModel> table;
};

TEST_F(SFTPFileTableModelTest, ANewFolderShowsItsFirstNamesAndEndsInTheOrderOfOneSortWithTheSelectionKept) {
  const auto all = splitIntoBatches(6000, 500);
  auto isSorted = [&] {
    return std::is_sorted(table->rows().begin(), table->rows().end(), [](const SFTPRow& a, const SFTPRow& b) {
      return SFTPListing::isBefore(a, b, SFTPListing::SortKey::name, true);
    });
  };
  browser->load("/big");
  client->allow(1);
  // The hidden name is entry 3000, in the seventh batch, so the first batch shows all of its 500
  // names.
  pumpUntil([&] { return browser->path() == "/big" && table->rowCount() == 500; });
  // The client is waiting at the second batch, so the listing cannot have ended yet.
  EXPECT_TRUE(browser->isLoading());
  EXPECT_TRUE(isSorted());

  QItemSelectionModel selection(table.get());
  const std::string chosen = table->rows()[10].entry.path;
  selection.select(table->index(10, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Enough arrive to be merged while the folder is still being listed.
  client->allow(6);
  pumpUntil([&] { return table->rowCount() > 500; });
  EXPECT_TRUE(browser->isLoading());
  EXPECT_TRUE(isSorted());
  ASSERT_EQ(selection.selectedRows().size(), 1);
  // Row 10 may hold another file after the merge, so the selection is followed by path and not by
  // row number.
  EXPECT_EQ(table->rows()[static_cast<std::size_t>(selection.selectedRows().front().row())].entry.path,
            chosen);

  client->allow(client->batches.size());
  // Sorting everything in one go gives the reference for the merged table. Hidden names are left
  // out, so it has 5999 rows.
  const auto sorted = SFTPListing::sortedRows(all, SFTPListing::SortKey::name, true, false, {});
  pumpUntil([&] { return !browser->isLoading() && table->rows().size() == sorted.size(); });
  // The entries keep the order of arrival and include the hidden name; sorting and filtering
  // affect the rows alone.
  EXPECT_EQ(browser->entries(), all);
  EXPECT_EQ(paths(table->rows()), paths(sorted));
  // Folders come before files, so the one folder leads although its name starts with Z.
  EXPECT_EQ(table->rows().front().entry.name, "Zeta");
  ASSERT_EQ(selection.selectedRows().size(), 1);
  EXPECT_EQ(table->rows()[static_cast<std::size_t>(selection.selectedRows().front().row())].entry.path,
            chosen);
}

TEST_F(SFTPFileTableModelTest, AListingThatFailsAfterItsFirstNamesPutsTheShownFolderBack) {
  splitIntoBatches(1000, 400);
  client->failsAfterBatches = true;
  const auto homeRows = table->rows();
  ASSERT_EQ(homeRows.size(), 2u);
  // Starts as true, so the check below fails if the callback is not called.
  bool listed = true;
  browser->load("/big", [&](bool ok) { listed = ok; });
  client->allow(1);
  // The new folder has to be on show before the failure, or there would be nothing to put back.
  pumpUntil([&] { return browser->path() == "/big" && table->rowCount() == 400; });
  client->allow(client->batches.size());
  pumpUntil([&] { return !browser->isLoading(); });
  EXPECT_FALSE(listed);
  // Path, entries and rows all return to the former folder together, and a message tells the user
  // about the failure.
  EXPECT_EQ(browser->path(), "/home");
  EXPECT_EQ(browser->entries(), client->home);
  EXPECT_EQ(paths(table->rows()), paths(homeRows));
  EXPECT_TRUE(browser->message().has_value());
}

}  // namespace
}  // namespace cvl
