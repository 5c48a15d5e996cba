/*
 * Drives the SFTP browser model, its transfer queue and its external editor against a real sshd.
 * The fixture gives the browser one SSH session and keeps a second one as a shell, so what the
 * browser did is checked with ordinary commands and not through SFTP. Results come back through a
 * manual executor, so a test starts an operation and then pumps until its callback has run or the
 * state it waits for is reached. Local files live in temporary directories.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLUI/tests/support/SFTPPumping.h"
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"
#include "CVLUIModel/SFTP/SFTPLocalApplications.h"

namespace cvl {
namespace {

using namespace cvl::testing;
namespace fs = std::filesystem;
using Simple = SFTPTransferQueue::State::Simple;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string readLocal(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A browser on a real sshd (internal SFTP) with a shell session for looking at the server.
class SFTPBrowserTest : public ::testing::Test {
 protected:
  // The executor is installed before the browser exists, because the browser's results are
  // delivered through it. The work folder is made through the shell before the browser connects,
  // so the first listing of the home folder already shows it.
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    MainExecutor::install(executor);
    server = std::make_unique<SshdServer>(withConfig({"Subsystem sftp internal-sftp"}));
    shell = transport.connect(endpointOf(*server), passwordOf(*server), acceptAll);
    home = server->homeDirectory().string();
    work = home + "/work";
    remote("mkdir -p " + q(work));
    browser = makeBrowser();
    browser->connect();
    // Being connected is not enough: the first listing must be in as well, or a test could look at
    // empty rows.
    pumpUntil([&] {
      return browser->phase().is(SFTPBrowserModel::Phase::Simple::connected) && !browser->isLoading();
    });
  }

  void TearDown() override {
    // TearDown also runs when SetUp ended early, and then there is no browser yet. The browser
    // goes before the executor is drained, so tasks still queued run after it is gone.
    if (browser) {
      browser->close();
      browser.reset();
    }
    executor->drain();
  }

  std::unique_ptr<SFTPBrowserModel> makeBrowser() {
    // Runs for each connect, including a reconnect, and opens a new session every time. The
    // session is returned beside the SFTP client so that the connection holds both.
    auto connector = [this](std::stop_token) {
      auto session = transport.connect(endpointOf(*server), passwordOf(*server), acceptAll);
      return SFTPConnection{session->openSFTP(), session};
    };
    return std::make_unique<SFTPBrowserModel>(UUID(), UUID(), "test", connector, editRoot.path() / "edits");
  }

  // The output is not trimmed, so expected values must include the newline that a command prints.
  // A failing command is reported here, and the test goes on.
  std::string remote(const std::string& command) {
    const auto result = shell->execute(command);
    EXPECT_EQ(result.exitStatus, 0) << command << ": " << stringFromBytes(result.output);
    return stringFromBytes(result.output);
  }
  static std::string q(const std::string& text) { return ShellQuote::quote(text); }

  // sha256sum prints the digest before the file name. 256 bits at 4 bits per hex digit make 64
  // characters.
  std::string remoteDigest(const std::string& path) { return remote("sha256sum " + q(path)).substr(0, 64); }

  // The qualified name is needed because this member hides the free function. Inside cvl, testing
  // means cvl::testing, while GoogleTest is reached as ::testing.
  void pumpUntil(const std::function<bool()>& condition) { testing::pumpUntil(*executor, condition); }

  // Runs one asynchronous operation of the browser and answers its success flag.
  bool await(const std::function<void(SFTPBrowserModel::Done)>& operation) {
    // The optional separates "not answered yet" from "answered with false". The callback writes to
    // this local variable, so the method must not return before the answer is in.
    std::optional<bool> result;
    operation([&](bool ok) { result = ok; });
    pumpUntil([&] { return result.has_value(); });
    return result.value_or(false);
  }

  // Searches the rows the browser shows, not the server, so a change made through the shell
  // appears only after a reload. The entry is a copy and outlives the next listing.
  std::optional<SFTPEntry> listed(const std::string& name) {
    for (const auto& entry : browser->entries()) {
      if (entry.name == name) return entry;
    }
    return std::nullopt;
  }

  // An empty queue counts as done. Callers therefore also wait for a callback or an item count, or
  // they could go on before anything was queued.
  bool transfersDone() {
    for (const auto& item : browser->transfers().items()) {
      if (item.state.isActive()) return false;
    }
    return true;
  }

  // Members are destroyed in reverse order: the browser first, then the shell session, the server
  // and the transport, and the executor last.
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  LibSSH2Transport transport;
  std::unique_ptr<SshdServer> server;
  std::shared_ptr<SSHSession> shell;
  std::string home;
  std::string work;
  TemporaryDirectory local;
  TemporaryDirectory editRoot;
  std::unique_ptr<SFTPBrowserModel> browser;
};

TEST_F(SFTPBrowserTest, BrowsesMakesRenamesAndRefusesRenamingOntoAnExistingName) {
  EXPECT_EQ(browser->home(), home);
  EXPECT_EQ(browser->path(), home);
  ASSERT_TRUE(listed("work"));

  ASSERT_TRUE(await([&](auto done) { browser->openEntry(*listed("work"), done); }));
  EXPECT_EQ(browser->path(), work);
  EXPECT_TRUE(await([&](auto done) { browser->newFolder("made", done); }));
  EXPECT_TRUE(listed("made"));
  // A slash would make the name a path, so it is refused with a message for the user.
  EXPECT_FALSE(await([&](auto done) { browser->newFolder("a/b", done); }));
  EXPECT_EQ(browser->message(), "Enter a name without “/”.");

  remote("cd " + q(work) + " && printf one > one && printf two > two");
  ASSERT_TRUE(await([&](auto done) { browser->refresh(done); }));
  // The name "two" is taken. The refusal must leave a message, keep the connection in the
  // connected phase and keep both contents, which the shell reads back as "one" followed by "two".
  EXPECT_FALSE(await([&](auto done) { browser->rename(*listed("one"), "two", done); }));
  ASSERT_TRUE(browser->message().has_value());
  EXPECT_EQ(browser->phase(), SFTPBrowserModel::Phase::connected());
  EXPECT_EQ(remote("cat " + q(work + "/one") + " " + q(work + "/two")), "onetwo");
  EXPECT_TRUE(await([&](auto done) { browser->rename(*listed("one"), "three", done); }));
  EXPECT_TRUE(listed("three"));
  EXPECT_FALSE(listed("one"));

  EXPECT_TRUE(await([&](auto done) { browser->goUp(done); }));
  EXPECT_EQ(browser->path(), home);
  // The tilde stands for the home folder and ".." is folded away, so the shown path becomes
  // work/made under home.
  EXPECT_TRUE(await([&](auto done) { browser->goTo("~/work/../work/made", done); }));
  EXPECT_EQ(browser->path(), work + "/made");
}

TEST_F(SFTPBrowserTest, LinksToFoldersOpenUnderTheirOwnPathAndDeletingATreeLeavesTheirTargets) {
  // The folder outside is linked twice: from inside the tree and from beside it. Deletion meets
  // both cases, a link found on the way down and a link that was selected itself.
  remote("mkdir -p " + q(home + "/outside/keep") + " && printf kept > " + q(home + "/outside/keep/file") +
         " && cd " + q(work) + " && mkdir -p tree/sub && printf x > tree/sub/file && ln -s " +
         q(home + "/outside") + " tree/out && ln -s " + q(home + "/outside") + " dirlink");
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  ASSERT_TRUE(browser->directoryLinks().contains(work + "/dirlink"));
  EXPECT_TRUE(browser->isDirectory(*listed("dirlink")));
  ASSERT_TRUE(await([&](auto done) { browser->openEntry(*listed("dirlink"), done); }));
  EXPECT_EQ(browser->path(), work + "/dirlink");
  // Up goes by the path shown, so it leads back to work and not to home, the parent of the link's
  // target.
  ASSERT_TRUE(await([&](auto done) { browser->goUp(done); }));
  EXPECT_EQ(browser->path(), work);

  // Links have to be removed as links. Following either one would delete the kept file, which is
  // read back below.
  EXPECT_TRUE(await([&](auto done) { browser->remove({*listed("tree"), *listed("dirlink")}, done); }));
  EXPECT_FALSE(listed("tree"));
  EXPECT_FALSE(listed("dirlink"));
  EXPECT_EQ(remote("cat " + q(home + "/outside/keep/file")), "kept");
}

TEST_F(SFTPBrowserTest, ADeletionThatIsRefusedPartWayShowsTheRefusalOverTheReloadedListing) {
  // Removing a file needs write permission on its folder, so mode 555 on tree/locked protects g
  // while the rest of the tree can still go.
  remote("cd " + q(work) +
         " && mkdir -p tree/a tree/locked && printf x > tree/a/f && printf y > tree/locked/g && "
         "chmod 555 tree/locked");
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  EXPECT_FALSE(await([&](auto done) { browser->remove({*listed("tree")}, done); }));
  ASSERT_TRUE(browser->message().has_value());
  EXPECT_TRUE(listed("tree"));
  EXPECT_NE(remote("cd " + q(work + "/tree") + " && find ."), "");
  EXPECT_EQ(remote("cat " + q(work + "/tree/locked/g")), "y");
  // Gives the folder back its write permission so that its content can be removed again.
  remote("chmod 755 " + q(work + "/tree/locked"));
}

// Uploads a folder and downloads it again through the same queue, comparing the digest recorded
// for each item with the one the server computes.
TEST_F(SFTPBrowserTest, UploadsAndDownloadsFoldersThroughTheQueueWithChecksums) {
  TemporaryDirectory source;
  source.writeFile("tree/a.txt", "alpha");
  source.writeFile("tree/sub/b.bin", std::string(3 << 20, 'b'));
  fs::create_directories(source / "tree/empty");
  fs::create_symlink("/etc/passwd", source / "tree/link");
  ::chmod((source / "tree/a.txt").c_str(), 04755);
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));

  bool uploaded = false;
  browser->upload({source / "tree"}, std::nullopt, false, [&] { uploaded = true; });
  pumpUntil([&] { return uploaded && transfersDone(); });
  const auto& items = browser->transfers().items();
  // Only a.txt and sub/b.bin become transfers. The empty folder is created without an item, and
  // the symbolic link is left out, as the listing below confirms.
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.state, SFTPTransferQueue::State::completed()) << item.name;
    EXPECT_EQ(item.checksum, remoteDigest(item.remotePath)) << item.name;
    EXPECT_EQ(item.position, item.totalBytes.value_or(0));
  }
  // The local mode is 04755; the set-user-ID bit is dropped and 0755 remains.
  EXPECT_EQ(items[0].permissions, 0755u);
  EXPECT_EQ(remote("cd " + q(work + "/tree") + " && find . | sort"),
            ".\n./a.txt\n./empty\n./sub\n./sub/b.bin\n");
  EXPECT_TRUE(listed("tree"));

  // With this name already taken, the download has to go to "tree 2" and leave the existing folder
  // alone.
  fs::create_directories(local / "tree");
  std::optional<std::vector<fs::path>> urls;
  browser->download({*listed("tree")}, local.path(), [&](auto result) { urls = result; });
  // Finished uploads stay in the queue, so two of them and two downloads make four. Without the
  // count, the wait could end before the downloads were queued.
  pumpUntil([&] { return urls.has_value() && browser->transfers().items().size() == 4 && transfersDone(); });
  ASSERT_EQ(*urls, std::vector<fs::path>{local / "tree 2"});
  EXPECT_EQ(readLocal(local / "tree 2/a.txt"), "alpha");
  EXPECT_EQ(readLocal(local / "tree 2/sub/b.bin").size(), std::size_t(3) << 20);
  EXPECT_TRUE(fs::is_directory(local / "tree 2/empty"));
  // The execute bit is not carried over, although the file has mode 755 on the server.
  EXPECT_EQ(fs::status(local / "tree 2/a.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Items 0 and 1 are the uploads from above; the downloads start at index 2.
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(browser->transfers().items()[i].checksum,
              remoteDigest(browser->transfers().items()[i].remotePath));
  }
}

TEST_F(SFTPBrowserTest, AnUploadedFilesRowShowsWhatTheServerHoldsOnceItIsUp) {
  TemporaryDirectory source;
  const std::size_t size = std::size_t(8) << 20;
  const auto file = source.writeFile("new.bin", std::string(size, 'n'));
  source.writeFile("elsewhere/other.bin", "other");
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  bool uploaded = false;
  browser->upload({file}, std::nullopt, false, [&] { uploaded = true; });
  // The folder is listed when the upload is queued, before its bytes are there.
  pumpUntil([&] {
    // Looked up anew in each round, because the rows are replaced when the folder is listed again.
    // The wait ends once the row shows the full 8 MiB, 8388608 bytes.
    const auto row = listed("new.bin");
    return uploaded && transfersDone() && row && row->attributes.size == size;
  });
  EXPECT_EQ(listed("new.bin")->attributes.size, size);
  EXPECT_EQ(remote("stat -c %s " + q(work + "/new.bin")), std::to_string(size) + "\n");

  // An upload into another folder leaves the shown rows alone.
  const auto shown = browser->entries();
  uploaded = false;
  browser->upload({source / "elsewhere/other.bin"}, home, false, [&] { uploaded = true; });
  // Also waits for the executor to be empty, so a late change to the rows would have happened
  // before the comparison.
  pumpUntil([&] { return uploaded && transfersDone() && executor->pendingCount() == 0; });
  EXPECT_EQ(browser->entries(), shown);
}

TEST_F(SFTPBrowserTest, CancelledUploadResumesAndIsVerifiedOnTheServer) {
  TemporaryDirectory source;
  std::string content(64 << 20, '\0');
  // Marks each 4096-byte block with its number modulo 256, so the pattern repeats only after 1
  // MiB. Blocks written to a wrong place by the resume would then usually change the digest.
  for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i / 4096);
  const auto file = source.writeFile("big.bin", content);
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  auto& queue = browser->transfers();
  const UUID id = queue.enqueueUpload(file, work + "/big.bin", std::nullopt, 0644);
  // Some bytes must be across before the cancel, or there would be nothing to resume from. The 64
  // MiB leave time to cancel before the end.
  pumpUntil([&] { return queue.item(id)->position > 0; });
  queue.cancel(id);
  EXPECT_EQ(queue.item(id)->state, SFTPTransferQueue::State::cancelled());
  // The state reads cancelled at once, while the task may still be winding down. Retrying only
  // after it has stopped keeps two attempts from working on the same file.
  pumpUntil([&] { return queue.runningTaskCount() == 0 && executor->pendingCount() == 0; });
  queue.retry(id);
  pumpUntil([&] { return !queue.item(id)->state.isActive(); });
  const auto item = *queue.item(id);
  EXPECT_EQ(item.state, SFTPTransferQueue::State::completed());
  // An offset above zero shows that the second attempt continued the partial file and did not
  // start over. The first run and the retry make two attempts.
  EXPECT_GT(item.startOffset, 0u);
  EXPECT_EQ(item.attempts, 2);
  EXPECT_EQ(item.verified, true);
  EXPECT_EQ(item.checksum, remoteDigest(work + "/big.bin"));
}

TEST_F(SFTPBrowserTest, ResumedDownloadOfAFileChangedMeanwhileIsNotVerified) {
  remote("head -c 67108864 /dev/urandom > " + q(work + "/data.bin"));
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  auto& queue = browser->transfers();
  const auto target = local / "data.bin";
  // 67108864 bytes are 64 MiB, the size created by the command above.
  const UUID id = queue.enqueueDownload(work + "/data.bin", target, 67108864);
  pumpUntil([&] { return queue.item(id)->position > 0; });
  queue.cancel(id);
  pumpUntil([&] { return queue.runningTaskCount() == 0 && executor->pendingCount() == 0; });
  // The head the local copy already holds changes on the server; only the tail is read again.
  remote("printf changed | dd of=" + q(work + "/data.bin") + " conv=notrunc 2>/dev/null");
  // The word written over the start is 7 bytes long and notrunc keeps the rest, so the file's size
  // does not give the change away.
  queue.retry(id);
  pumpUntil([&] { return !queue.item(id)->state.isActive(); });
  const auto item = *queue.item(id);
  EXPECT_EQ(item.state, SFTPTransferQueue::State::completed());
  EXPECT_GT(item.startOffset, 0u);
  // The local file now joins the old head with the tail read later, so it matches no version on
  // the server. The transfer still completes; the mismatch shows in verified, and the checksum
  // describes the local file.
  EXPECT_EQ(item.verified, false);
  EXPECT_EQ(item.checksum, SFTPChecksum::localSHA256(target));
  EXPECT_NE(item.checksum, remoteDigest(work + "/data.bin"));
}

TEST_F(SFTPBrowserTest, RemoteDigestIsSkippedWhenTheHostIsNotPOSIX) {
  TemporaryDirectory source;
  const auto file = source.writeFile("f.bin", std::string(32 << 20, 'f'));
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  auto& queue = browser->transfers();
  // Stands for a host where the digest command cannot be expected to exist. The resumed upload
  // must then complete without the comparison.
  queue.skipsRemoteDigest = true;
  const UUID id = queue.enqueueUpload(file, work + "/f.bin", std::nullopt, 0644);
  pumpUntil([&] { return queue.item(id)->position > 0; });
  queue.cancel(id);
  pumpUntil([&] { return queue.runningTaskCount() == 0 && executor->pendingCount() == 0; });
  queue.retry(id);
  pumpUntil([&] { return !queue.item(id)->state.isActive(); });
  EXPECT_EQ(queue.item(id)->state, SFTPTransferQueue::State::completed());
  EXPECT_GT(queue.item(id)->startOffset, 0u);
  // No value means that nothing was compared, which differs from false, the result of a comparison
  // that did not match.
  EXPECT_EQ(queue.item(id)->verified, std::nullopt);
}

// Follows one edit from opening through an automatic upload and a conflict to taking the server's
// version. The file is opened through a link, so the link must survive while its target gets the
// new content.
TEST_F(SFTPBrowserTest, ExternalEditUploadsAtomicallyThroughLinksAndStopsAtAConflict) {
  remote("cd " + q(work) + " && printf 'v1\\n' > conf.yml && chmod 755 conf.yml && ln -s conf.yml link.yml");
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  auto& edits = browser->edits();
  // A short interval makes the watcher notice changes to the local copy quickly.
  edits.setPollInterval(std::chrono::milliseconds(20));
  // A copy left by an earlier run goes when editing starts.
  fs::create_directories(editRoot / "edits/0AFB3C2D-LEFT-OVER");
  fs::permissions(editRoot / "edits", fs::perms::owner_all);
  // The outer optional says that the callback has run, the inner one that there is a local copy.
  std::optional<std::optional<fs::path>> opened;
  edits.open(*listed("link.yml"), [&](auto url) { opened = url; });
  pumpUntil([&] { return opened.has_value(); });
  ASSERT_TRUE(opened->has_value());
  const fs::path copy = **opened;
  EXPECT_TRUE(copy.string().starts_with((editRoot / "edits").string()));
  EXPECT_EQ(readLocal(copy), "v1\n");
  EXPECT_EQ(fs::status(editRoot / "edits").permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(editRoot / "edits/0AFB3C2D-LEFT-OVER"));
  const UUID id = edits.files().front().id;

  // Kept to tell a replaced file from one that was rewritten: a new file under the old name has
  // another inode number.
  const std::string inodeBefore = remote("stat -c %i " + q(work + "/conf.yml"));
  {
    // The scope closes the stream, so the new text is written out before the time stamp is set
    // below.
    std::ofstream out(copy, std::ios::trunc);
    out << "v2\n";
  }
  ::utimensat(AT_FDCWD, copy.c_str(), nullptr, 0);
  // Nothing here asks for a save; the upload comes from the watcher noticing the changed copy.
  pumpUntil([&] { return edits.file(id)->lastUpload.has_value(); });
  EXPECT_EQ(edits.file(id)->state, SFTPExternalEditor::State::watching());
  EXPECT_EQ(remote("cat " + q(work + "/link.yml")), "v2\n");
  // The link is still a link, and the target has kept its mode 755 although it is a new file.
  EXPECT_EQ(remote("stat -c '%F %a' " + q(work + "/link.yml") + " " + q(work + "/conf.yml")),
            "symbolic link 777\nregular file 755\n");
  EXPECT_NE(remote("stat -c %i " + q(work + "/conf.yml")), inodeBefore);
  // The hidden file used for the replacement must be gone as well, hence a listing that includes
  // dot files.
  EXPECT_EQ(remote("ls -A " + q(work)), "conf.yml\nlink.yml\n");

  remote("printf 'server\\n' >> " + q(work + "/conf.yml"));
  // The server's file has grown since the last upload, so this save must stop and leave the
  // appended line in place.
  edits.writeText(id, "v3\n");
  pumpUntil([&] { return edits.file(id)->state == SFTPExternalEditor::State::conflict(); });
  EXPECT_EQ(remote("cat " + q(work + "/conf.yml")), "v2\nserver\n");

  bool settled = false;
  // Settles the conflict by giving up the local "v3": the copy takes over the server's text and is
  // watched again.
  edits.useServerVersion(id, [&] { settled = true; });
  pumpUntil([&] { return settled; });
  EXPECT_EQ(edits.file(id)->state, SFTPExternalEditor::State::watching());
  EXPECT_EQ(readLocal(copy), "v2\nserver\n");

  edits.close(id);
  EXPECT_TRUE(edits.files().empty());
  // Closing removes the folder made for the copy, not just the file.
  EXPECT_FALSE(fs::exists(copy.parent_path()));
}

// The server's client with the posix-rename extension refused, as servers without it answer.
class WithoutPosixRename final : public SFTPClient {
 public:
  // The client is shared with the caller. The using declarations below bring back base class
  // overloads that the overrides of the same names would otherwise hide.
  explicit WithoutPosixRename(std::shared_ptr<SFTPClient> real) : real_(std::move(real)) {}
  using SFTPClient::download;
  using SFTPClient::makeDirectory;
  using SFTPClient::upload;

  std::vector<SFTPEntry> list(const std::string& path) override { return real_->list(path); }
  SFTPAttributes attributes(const std::string& path) override { return real_->attributes(path); }
  SFTPAttributes linkAttributes(const std::string& path) override { return real_->linkAttributes(path); }
  void makeDirectory(const std::string& path, std::uint32_t mode) override {
    real_->makeDirectory(path, mode);
  }
  void removeDirectory(const std::string& path) override { real_->removeDirectory(path); }
  void removeFile(const std::string& path) override { real_->removeFile(path); }
  // The plain rename is passed on; it is the step the fallback relies on once the old file has
  // been removed.
  void rename(const std::string& from, const std::string& to) override { real_->rename(from, to); }
  void createSymlink(const std::string& link, const std::string& target) override {
    real_->createSymlink(link, target);
  }
  std::string readLink(const std::string& path) override { return real_->readLink(path); }
  std::string resolvePath(const std::string& path) override { return real_->resolvePath(path); }
  void setPermissions(const std::string& path, std::uint32_t mode) override {
    real_->setPermissions(path, mode);
  }
  SFTPTransferResult upload(const fs::path& local, const std::string& remote, std::uint64_t offset,
                            std::uint32_t permissions, const ProgressCallback& progress,
                            std::stop_token stop) override {
    return real_->upload(local, remote, offset, permissions, progress, stop);
  }
  SFTPTransferResult download(const std::string& remote, const fs::path& local, std::uint64_t offset,
                              const ProgressCallback& progress, std::stop_token stop) override {
    return real_->download(remote, local, offset, progress, stop);
  }
  // Closes the shared client itself, so the connection is gone for its other users too.
  void close() override { real_->close(); }

 private:
  std::shared_ptr<SFTPClient> real_;
};

// Takes replaceRemoteFile through three cases: no atomic rename, a folder that accepts no new
// file, and a dead connection. Only the first two may fall back to another way of writing.
TEST_F(SFTPBrowserTest, ReplacingARemoteFileFallsBackOnlyWhereTheServerRefuses) {
  TemporaryDirectory source;
  const auto copy = source.writeFile("copy", "replaced");
  auto sftp = browser->currentClient();
  remote("cd " + q(work) +
         " && printf old > plain && chmod 640 plain && mkdir closed && printf old > closed/f && "
         "chmod 666 closed/f && chmod 555 closed");

  // Without the extension: the old file is removed, then the new one takes its name.
  WithoutPosixRename refusing(sftp);
  SFTPExternalEditor::replaceRemoteFile(work + "/plain", copy, 0640, refusing);
  // The content has no newline at its end, so the mode printed by stat follows it directly.
  EXPECT_EQ(remote("cat " + q(work + "/plain") + " && stat -c %a " + q(work + "/plain")), "replaced640\n");

  // A folder that refuses the hidden file: the file is written in place.
  SFTPExternalEditor::replaceRemoteFile(work + "/closed/f", copy, 0666, *sftp);
  // Mode 555 on the folder forbids new names in it, while mode 666 on the file still allows
  // writing to it. Writing in place is therefore the way left.
  EXPECT_EQ(remote("cat " + q(work + "/closed/f")), "replaced");
  EXPECT_EQ(remote("ls -A " + q(work + "/closed")), "f\n");

  // A connection that fails leaves the original whole: no direct write is tried.
  remote("printf original > " + q(work + "/kept"));
  sftp->close();
  // A closed connection is an error and not a refusal, so it is thrown to the caller. The shell
  // has its own session and can still read the file.
  EXPECT_THROW(SFTPExternalEditor::replaceRemoteFile(work + "/kept", copy, 0644, *sftp), SFTPError);
  EXPECT_EQ(remote("cat " + q(work + "/kept")), "original");
  remote("chmod 755 " + q(work + "/closed"));
}

TEST_F(SFTPBrowserTest, ServerThatCannotBeStatedBeforeSavingIsAConflict) {
  remote("mkdir " + q(work + "/locked") + " && printf v1 > " + q(work + "/locked/f"));
  ASSERT_TRUE(await([&](auto done) { browser->load(work + "/locked", done); }));
  auto& edits = browser->edits();
  std::optional<std::optional<fs::path>> opened;
  edits.open(*listed("f"), [&](auto url) { opened = url; });
  pumpUntil([&] { return opened.has_value(); });
  ASSERT_TRUE(opened->has_value());
  const UUID id = edits.files().front().id;
  // Without search permission on the folder the file inside can no longer be looked up, so the
  // editor cannot tell whether it has changed.
  remote("chmod 000 " + q(work + "/locked"));
  bool saved = false;
  edits.save(id, false, [&] { saved = true; });
  pumpUntil([&] { return saved; });
  // Not knowing counts as a conflict, so the save does not overwrite a file whose state is
  // unclear.
  EXPECT_EQ(edits.file(id)->state, SFTPExternalEditor::State::conflict());
  remote("chmod 755 " + q(work + "/locked"));
  EXPECT_EQ(remote("cat " + q(work + "/locked/f")), "v1");
}

// Downloads a folder whose names and contents try to break out: a line break, quotes, leading
// dots, a name of 255 characters, a launcher, a script and a link to a system file. What arrives
// must be plain files inside the chosen folder.
TEST_F(SFTPBrowserTest, HostileNamesNeitherRunNorLeaveTheChosenFolder) {
  const std::string hostile = work + "/hostile";
  remote("mkdir -p " + q(hostile) + " && cd " + q(hostile) + " && printf a > " + q("new\nline") +
         " && printf b > " + q("it's \"quoted\"") + " && printf c > " + q("..evil") + " && printf d > " +
         q(std::string(255, 'L')) +
         " && printf '[Desktop Entry]\\nExec=touch /tmp/cvl-pwned\\n' > x.desktop && printf '#!/bin/sh\\n' > "
         "run.sh && "
         "chmod 755 run.sh x.desktop && ln -s /etc/passwd up");
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  const fs::path chosen = local / "chosen";
  fs::create_directories(chosen);
  std::optional<std::vector<fs::path>> urls;
  browser->download({*listed("hostile")}, chosen, [&](auto result) { urls = result; });
  pumpUntil([&] { return urls.has_value() && transfersDone(); });
  for (const auto& item : browser->transfers().items()) {
    EXPECT_EQ(item.state, SFTPTransferQueue::State::completed()) << item.name;
  }
  std::set<std::string> names;
  for (const auto& child : fs::directory_iterator(chosen / "hostile")) {
    names.insert(child.path().filename().string());
    // symlink_status looks at the entry itself, so a link would be seen here. The entry "up" still
    // has to exist, but as an ordinary file.
    EXPECT_FALSE(fs::is_symlink(child.symlink_status()));
    // run.sh and x.desktop have mode 755 on the server, yet no execute bit may reach the local
    // copies.
    EXPECT_EQ(child.status().permissions() &
                  (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none)
        << child.path();
  }
  // A control character is written as a readable escape, never into a local name.
  EXPECT_EQ(names, (std::set<std::string>{"new_x0aline", "it's \"quoted\"", "..evil", std::string(255, 'L'),
                                          "x.desktop", "run.sh", "up"}));
  std::set<std::string> top;
  // Lists the folder above the chosen one: anything beside "chosen" would have escaped from it.
  for (const auto& child : fs::directory_iterator(local.path())) top.insert(child.path().filename().string());
  EXPECT_EQ(top, std::set<std::string>{"chosen"});
  // The execute bits are already gone, so the answer cannot depend on them.
  EXPECT_TRUE(SFTPExternalEditor::isLaunchable(chosen / "hostile/x.desktop"));
  EXPECT_TRUE(SFTPExternalEditor::isLaunchable(chosen / "hostile/run.sh"));
  EXPECT_FALSE(fs::exists("/tmp/cvl-pwned"));
}

TEST_F(SFTPBrowserTest, ADownloadNeverWritesThroughALinkAtItsDestination) {
  remote("printf secret > " + q(work + "/f"));
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  const fs::path victim = local / "victim";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, local / "f");
  // The target of g does not exist, so a check that follows links would call the name free. Both
  // kinds of link must count as taken, which gives "f 2" and "g 2".
  fs::create_symlink(local / "missing", local / "g");
  EXPECT_EQ(SFTPBrowserModel::uniqueLocalURL(local.path(), "f"), local / "f 2");
  EXPECT_EQ(SFTPBrowserModel::uniqueLocalURL(local.path(), "g"), local / "g 2");
  // Names the link directly as the destination, without the search for a free name, so the
  // transfer itself has to refuse it.
  browser->downloadFile(*listed("f"), local / "f");
  pumpUntil([&] { return transfersDone(); });
  EXPECT_NE(browser->transfers().items()[0].state.failureMessage(), nullptr);
  EXPECT_EQ(readLocal(victim), "untouched");
}

TEST_F(SFTPBrowserTest, LostConnectionFailsTheBrowserAndReconnectListsTheFolderAgain) {
  ASSERT_TRUE(await([&](auto done) { browser->load(work, done); }));
  // Closes the client underneath the browser, which learns of the loss only through its next
  // request.
  browser->currentClient()->close();
  EXPECT_FALSE(await([&](auto done) { browser->refresh(done); }));
  EXPECT_EQ(browser->phase(), SFTPBrowserModel::Phase::failed("The SFTP connection was closed."));
  // The same browser connects again and gets a new session from its connector.
  browser->connect();
  pumpUntil([&] {
    return browser->phase().is(SFTPBrowserModel::Phase::Simple::connected) && !browser->isLoading();
  });
  // A first connect ends in the home folder; a reconnect returns to the folder shown before the
  // loss.
  EXPECT_EQ(browser->path(), work);
}

}  // namespace
}  // namespace cvl
