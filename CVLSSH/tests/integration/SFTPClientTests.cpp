/*
 * Drives the SFTP client against real SSH servers and compares its answers with what shell
 * commands on the same account report. The parameterized tests run once for each server kind and
 * work through the fixture's client_, session_ and the folder work_; remote() prepares or inspects
 * files there without going through the SFTP client. The plain tests at the end start their own
 * server, because they shorten the timeout, stop or kill the account's processes, or change the
 * server's configuration. Many tests finish with a further request, since a reply left over from a
 * failed or abandoned operation would show up as a wrong answer to the next one.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/tests/integration/SFTPTestsFixture.h"
#include "CVLSSH/tests/integration/StoppedAccount.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Adds helpers for listings: a lookup by name, a folder too large for one reply, and a check that
// the client and server are still in step afterwards.
class LibSSH2SFTPClientTest : public SFTPTestsFixture {
 protected:
  // Keyed by the shown name, not the path. A repeated name keeps its first entry only, so
  // duplicates have to be looked for in the vector that list() returns, as expectWholeLargeListing
  // does.
  std::map<std::string, SFTPEntry> listed(const std::string& directory) {
    std::map<std::string, SFTPEntry> byName;
    for (auto& entry : client_->list(directory)) byName.emplace(entry.name, entry);
    return byName;
  }

  // A folder larger than many READDIR replies, with links among its files whose targets the
  // listing reads while further READDIR replies are on their way.
  std::string largeFolder() {
    const std::string large = work_ + "/large";
    // The %g format prints whole numbers plainly only below 1,000,000, which bounds largeFiles.
    // Links pair up by number, link-7 pointing to entry-7, so largeLinks must not exceed
    // largeFiles if no link is to dangle.
    remote("mkdir " + quoted(large) + " && cd " + quoted(large) + " && seq -f 'entry-%g' " +
           std::to_string(largeFiles) + " | xargs touch && seq " + std::to_string(largeLinks) +
           " | xargs -I{} ln -s entry-{} link-{}");
    return large;
  }
  static constexpr std::size_t largeFiles = 6000;
  static constexpr std::size_t largeLinks = 40;

  // Every name of the large folder exactly once, each link with its own target.
  void expectWholeLargeListing(const std::vector<SFTPEntry>& entries) {
    std::set<std::string> expected, seen;
    for (std::size_t i = 1; i <= largeFiles; ++i) expected.insert("entry-" + std::to_string(i));
    for (std::size_t i = 1; i <= largeLinks; ++i) expected.insert("link-" + std::to_string(i));
    for (const auto& entry : entries) {
      seen.insert(entry.name);
      if (entry.name.starts_with("link-")) {
        // Dropping the five characters of "link-" leaves the number: link-12 must point to
        // entry-12. A target reply matched to the wrong link fails here.
        EXPECT_EQ(entry.symlinkTarget, "entry-" + entry.name.substr(5));
      }
    }
    // The set hides repeats, so the count is compared too: one name listed twice gives 6,041
    // entries against 6,040 expected, although both sets are equal.
    EXPECT_EQ(entries.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of names.
    EXPECT_TRUE(seen == expected);
  }

  // The requests after a listing get their own answers: no reply to the listing is left over.
  void expectLaterRequestsAnsweredRight() {
    // The folder is removed and made anew because one test may call this several times, and the
    // upload below would otherwise leave a third entry. It lies beside the large folder, so that
    // listing does not change.
    const std::string small = work_ + "/small";
    remote("rm -rf " + quoted(small) + " && mkdir " + quoted(small) + " && printf abc > " +
           quoted(small + "/three") + " && printf 12345 > " + quoted(small + "/five"));
    // The two files differ in size, 5 and 3 bytes, so an answer that belongs to another request
    // cannot pass for the right one.
    EXPECT_EQ(client_->attributes(small + "/five").size, 5u);
    auto entries = listed(small);
    // Stops this helper before at() could throw on a missing name; the calling test goes on.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("three").attributes.size, 3u);
    TemporaryDirectory local;
    writeTextFile(local / "up", "uploaded");
    client_->upload(local / "up", small + "/up", nullptr);
    client_->download(small + "/three", local / "down", nullptr);
    EXPECT_EQ(readTextFile(local / "down"), "abc");
    EXPECT_EQ(remote("cat " + quoted(small + "/up")), "uploaded");
    EXPECT_EQ(client_->resolvePath(small + "/.."), work_);
  }
};

// Expects five entries: file, sub, empty, link and broken. A link whose target is missing is still
// listed, with its own type and the target text as stored, relative and unresolved.
TEST_P(LibSSH2SFTPClientTest, ListingWithLinks) {
  remote("cd " + quoted(work_) +
         " && printf hello > file && mkdir sub empty && ln -s file link && ln -s missing broken");
  auto entries = listed(work_);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.count("."), 0u);
  EXPECT_EQ(entries.count(".."), 0u);
  EXPECT_EQ(entries.at("file").path, work_ + "/file");
  EXPECT_EQ(entries.at("file").attributes.fileType(), SFTPFileType::regular);
  EXPECT_EQ(entries.at("file").attributes.size, 5u);
  EXPECT_EQ(entries.at("file").attributes.uid, server_->uid());
  EXPECT_EQ(entries.at("file").symlinkTarget, std::nullopt);
  EXPECT_EQ(entries.at("sub").attributes.fileType(), SFTPFileType::directory);
  EXPECT_EQ(entries.at("link").attributes.fileType(), SFTPFileType::symlink);
  EXPECT_EQ(entries.at("link").symlinkTarget, "file");
  EXPECT_EQ(entries.at("broken").attributes.fileType(), SFTPFileType::symlink);
  EXPECT_EQ(entries.at("broken").symlinkTarget, "missing");

  // Reading a link's target for the first listing may move its access time on; nothing else may
  // differ.
  auto again = listed(work_ + "/");
  // The second listing was asked for with a trailing slash. Since whole entries are compared,
  // paths included, a doubled slash as in work_//file would fail.
  for (auto* listing : {&entries, &again})
    for (auto& [name, entry] : *listing) entry.attributes.accessTime.reset();
  EXPECT_EQ(again, entries);
  EXPECT_TRUE(client_->list(work_ + "/empty").empty());
  // The root already ends in a slash, so joining it with a name must not add another.
  for (const auto& entry : client_->list("/")) EXPECT_EQ(entry.path, "/" + entry.name);
  EXPECT_EQ(sftpErrorOf([&] { client_->list(work_ + "/none"); }), SFTPError::noSuchFile(work_ + "/none"));
}

// Names that are not UTF-8 or hold controls are listed readably under paths that keep the
// server's bytes, so that every operation on them reaches the right file.
TEST_P(LibSSH2SFTPClientTest, NamesOfAnyBytesAreShownReadablyAndStayUsable) {
  // The doubled backslashes leave octal escapes for the remote printf, which writes the raw bytes:
  // \377\376 is ff fe, \342\200\256 is U+202E in UTF-8, and \033 is the escape character.
  remote("cd " + quoted(work_) + " && printf 1 > \"$(printf 'bad-utf8-\\377\\376.bin')\" && " +
         "printf 22 > \"$(printf 'bidi-\\342\\200\\256gpj.exe')\" && printf 333 > \"$(printf "
         "'esc-\\033[31m')\"");
  // Maps the name as shown to the real name's bytes and the file's contents. The keys hold literal
  // backslashes, the values the bytes themselves. The contents are 1, 2 and 3 bytes long, so
  // reaching the wrong file shows in the size already.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"bad-utf8-\\xff\\xfe.bin", {"bad-utf8-\xff\xfe.bin", "1"}},
      {"bidi-\\u202Egpj.exe", {"bidi-\u202Egpj.exe", "22"}},
      {"esc-\\x1b[31m", {"esc-\x1b[31m", "333"}},
  };
  const auto entries = listed(work_);
  ASSERT_EQ(entries.size(), expected.size());
  TemporaryDirectory local;
  for (const auto& [shown, file] : expected) {
    ASSERT_TRUE(entries.contains(shown)) << shown;
    const SFTPEntry& entry = entries.at(shown);
    EXPECT_EQ(entry.path, work_ + "/" + file.first);
    EXPECT_EQ(client_->attributes(entry.path).size, file.second.size());
    client_->download(entry.path, local / "copy", nullptr);
    EXPECT_EQ(readTextFile(local / "copy"), file.second);
  }
}

// attributes() reports on what a link points to, so a broken link is an error there, while
// linkAttributes() reports on the link itself and works for both.
TEST_P(LibSSH2SFTPClientTest, AttributesFollowLinksAndLinkAttributesDoNot) {
  remote("cd " + quoted(work_) + " && printf hello > file && ln -s file link && ln -s missing broken");
  const auto followed = client_->attributes(work_ + "/link");
  EXPECT_EQ(followed.fileType(), SFTPFileType::regular);
  EXPECT_EQ(followed.size, 5u);
  EXPECT_TRUE(followed.modificationTime.has_value());
  EXPECT_EQ(client_->linkAttributes(work_ + "/link").fileType(), SFTPFileType::symlink);
  EXPECT_EQ(client_->linkAttributes(work_ + "/broken").fileType(), SFTPFileType::symlink);
  EXPECT_EQ(sftpErrorOf([&] { client_->attributes(work_ + "/broken"); }),
            SFTPError::noSuchFile(work_ + "/broken"));
  EXPECT_EQ(client_->resolvePath(work_ + "/./link/.."), work_);
  // A relative path is resolved by the server from the directory the session starts in, here the
  // account's home.
  EXPECT_EQ(client_->resolvePath("."), home_);
}

TEST_P(LibSSH2SFTPClientTest, ModesAreMaskedToPermissionBits) {
  // The argument carries the directory type bit 040000 along with 0755. Callers may thus pass on a
  // mode they read from the server.
  client_->makeDirectory(work_ + "/dir", 040755);
  EXPECT_EQ(client_->linkAttributes(work_ + "/dir").mode, 040755u);
  remote("printf x > " + quoted(work_ + "/file"));
  // 0104755 is the regular file type 0100000, setuid 04000 and 0755. Only the type may be dropped
  // on the way: stat prints 4755, so setuid has to survive the masking.
  client_->setPermissions(work_ + "/file", 0104755);
  EXPECT_EQ(client_->attributes(work_ + "/file").mode, 0104755u);
  EXPECT_EQ(remote("stat -c %a " + quoted(work_ + "/file")), "4755\n");
  client_->setPermissions(work_ + "/file", 0600);
  // permissions() leaves out the type bits that mode still carries, giving 0600 where mode would
  // be 0100600.
  EXPECT_EQ(client_->attributes(work_ + "/file").permissions(), 0600u);
}

TEST_P(LibSSH2SFTPClientTest, RenameOntoAnExistingFileIsRefusedByTheServer) {
  remote("cd " + quoted(work_) + " && printf one > a && printf two > b");
  // OpenSSH's SFTP version 3 server ignores the overwrite flag and refuses; nothing moves.
  EXPECT_EQ(sftpErrorOf([&] { client_->rename(work_ + "/a", work_ + "/b"); }),
            SFTPError::failure(4, work_ + "/a"));
  EXPECT_EQ(remote("cat " + quoted(work_ + "/a") + " " + quoted(work_ + "/b")), "onetwo");
  client_->rename(work_ + "/a", work_ + "/c");
  // cat prints "one" without a newline and ls follows directly, hence "oneb": the contents of c,
  // then the names b and c. The name a is gone.
  EXPECT_EQ(remote("cat " + quoted(work_ + "/c") + "; ls " + quoted(work_)), "oneb\nc\n");
  EXPECT_EQ(sftpErrorOf([&] { client_->rename(work_ + "/gone", work_ + "/d"); }),
            SFTPError::noSuchFile(work_ + "/gone"));
}

// OpenSSH's server takes the two paths of a SYMLINK request in the opposite order to the protocol
// draft. Running readlink in the shell checks the result independently, since creating and reading
// through the client alone could agree on a mistake.
TEST_P(LibSSH2SFTPClientTest, SymlinkArgumentOrder) {
  client_->createSymlink(work_ + "/link", "target file");
  EXPECT_EQ(remote("readlink " + quoted(work_ + "/link")), "target file\n");
  EXPECT_EQ(client_->readLink(work_ + "/link"), "target file");
  EXPECT_EQ(sftpErrorOf([&] { client_->createSymlink(work_ + "/link", "other"); }),
            SFTPError::failure(4, work_ + "/link"));
  remote("printf x > " + quoted(work_ + "/plain"));
  // Only the kind of error and its path are compared here, not the status number.
  const auto error = sftpErrorOf([&] { client_->readLink(work_ + "/plain"); });
  EXPECT_EQ(error.errorCase(), SFTPError::Case::failure);
  EXPECT_EQ(error.text(), work_ + "/plain");
}

TEST_P(LibSSH2SFTPClientTest, RemovingFilesAndDirectories) {
  remote("cd " + quoted(work_) + " && mkdir full && printf x > full/f && mkdir empty");
  // A directory that still holds a file is refused, and the error names the path. Only after f is
  // removed does the same call succeed.
  EXPECT_EQ(sftpErrorOf([&] { client_->removeDirectory(work_ + "/full"); }).text(), work_ + "/full");
  client_->removeFile(work_ + "/full/f");
  client_->removeDirectory(work_ + "/full");
  client_->removeDirectory(work_ + "/empty");
  EXPECT_TRUE(client_->list(work_).empty());
  EXPECT_EQ(sftpErrorOf([&] { client_->removeFile(work_ + "/f"); }), SFTPError::noSuchFile(work_ + "/f"));
  EXPECT_EQ(sftpErrorOf([&] { client_->makeDirectory(work_); }).text(), work_);
}

TEST_P(LibSSH2SFTPClientTest, LongPathRefusedBeforeAnyTraffic) {
  // The check precedes the queue: a closed client still answers it.
  client_->close();
  // The slash and 4,095 letters make 4,096 bytes.
  const std::string path = "/" + std::string(4095, 'a');
  EXPECT_EQ(sftpErrorOf([&] { client_->attributes(path); }), SFTPError::failure(20, path));
  // Here only the destination is too long, so both arguments of a rename have to be measured.
  EXPECT_EQ(sftpErrorOf([&] { client_->rename("", path); }), SFTPError::failure(20, ""));
  // A path of ordinary length passes the check and meets the closed client, which shows that the
  // two answers above did come from the check.
  EXPECT_EQ(sftpErrorOf([&] { client_->attributes(work_); }), SFTPError::closed());
}

TEST_P(LibSSH2SFTPClientTest, EveryOperationFailsClosedOnceTheConnectionIsGone) {
  // Closes the connection beneath the client, not the client itself, which must still report
  // closed instead of a transport error.
  session_->close();
  const std::string path = work_;
  TemporaryDirectory local;
  const std::function<void()> operations[] = {
      [&] { client_->list(path); },
      [&] { client_->attributes(path); },
      [&] { client_->linkAttributes(path); },
      [&] { client_->makeDirectory(path + "/x"); },
      [&] { client_->removeDirectory(path); },
      [&] { client_->removeFile(path); },
      [&] { client_->rename(path, path + "2"); },
      [&] { client_->createSymlink(path + "/l", "t"); },
      [&] { client_->readLink(path); },
      [&] { client_->resolvePath(path); },
      [&] { client_->setPermissions(path, 0700); },
      [&] { client_->download(path, local / "file", nullptr); },
  };
  for (const auto& operation : operations) EXPECT_EQ(sftpErrorOf(operation), SFTPError::closed());
  // Closing after the connection is gone, and closing a second time, must not throw.
  client_->close();
  client_->close();
  EXPECT_EQ(sshErrorOf([&] { session_->openSFTP(); }), SSHError::disconnected());
}

TEST_P(LibSSH2SFTPClientTest, ReleasedClientLeavesTheSessionUsable) {
  client_.reset();
  // dropbear 2022.83 fails an assertion and drops the connection when a channel opens while it
  // reaps an ended session, so the SFTP server ends first.
  EXPECT_TRUE(eventually([&] {
    // pgrep exits with 1 when no process matches, so this waits until the account's sftp-server is
    // gone.
    return runCommand({"pgrep", "-u", server_->username(), "sftp-server"}).exitCode == 1;
  }));
  EXPECT_EQ(remote("echo ok"), "ok\n");
  auto again = session_->openSFTP();
  EXPECT_EQ(again->resolvePath("."), home_);
}

// A folder with exactly listingLimit entries is listed whole. One more fails the entire call
// instead of returning a shortened list, and the client still answers afterwards.
TEST_P(LibSSH2SFTPClientTest, ListingStopsPastItsLimit) {
  const std::string many = work_ + "/many";
  const std::string count = std::to_string(LibSSH2SFTPClient::listingLimit);
  remote("mkdir " + quoted(many) + " && cd " + quoted(many) + " && seq " + count + " | xargs touch");
  EXPECT_EQ(client_->list(many).size(), LibSSH2SFTPClient::listingLimit);
  remote("touch " + quoted(many + "/one-more"));
  EXPECT_EQ(sftpErrorOf([&] { client_->list(many); }), SFTPError::failure(4, many));
  EXPECT_EQ(client_->resolvePath(many), many);
}

TEST_P(LibSSH2SFTPClientTest, ListingInBatchesHandsOverTheWholeListingInServerOrder) {
  const std::string some = work_ + "/some";
  // Two full batches and a rest of 7, so that both the full and the partial hand-over happen.
  const std::size_t count = 2 * LibSSH2SFTPClient::listingBatchSize + 7;
  remote("mkdir " + quoted(some) + " " + quoted(work_ + "/nothing") + " && cd " + quoted(some) + " && seq " +
         std::to_string(count) + " | xargs touch");
  std::vector<std::size_t> sizes;
  std::vector<SFTPEntry> handedOver;
  client_->listInBatches(some, [&](std::vector<SFTPEntry> batch) {
    sizes.push_back(batch.size());
    std::move(batch.begin(), batch.end(), std::back_inserter(handedOver));
  });
  const std::size_t full = LibSSH2SFTPClient::listingBatchSize;
  EXPECT_EQ(sizes, (std::vector<std::size_t>{full, full, 7}));
  // Compares order as well as content, which relies on the server reading an unchanged folder in
  // the same order twice.
  EXPECT_EQ(handedOver, client_->list(some));

  std::size_t batches = 0;
  client_->listInBatches(work_ + "/nothing", [&](std::vector<SFTPEntry>) { ++batches; });
  // An empty folder never calls the callback, so a caller cannot count on a first batch to learn
  // that the listing succeeded.
  EXPECT_EQ(batches, 0u);
}

TEST_P(LibSSH2SFTPClientTest, LargeListingGivesEveryNameOnceAndLeavesNoReplyBehind) {
  const std::string large = largeFolder();
  const auto names = [](const std::vector<SFTPEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
  };
  const auto entries = client_->list(large);
  expectWholeLargeListing(entries);
  expectLaterRequestsAnsweredRight();
  // Reading the links may have touched their access times: the names and their order stay.
  EXPECT_EQ(names(client_->list(large)), names(entries));
}

TEST_P(LibSSH2SFTPClientTest, ListingStoppedEarlyLeavesNoReplyBehind) {
  const std::string large = largeFolder();
  for (int stop = 0; stop < 3; ++stop) {
    std::size_t batches = 0;
    EXPECT_THROW(client_->listInBatches(large,
                                        [&](std::vector<SFTPEntry>) {
                                          // With stop at 0 the first batch throws, at 1 the
                                          // second, at 2 the third. The listing is thus abandoned
                                          // at different points, and the callback's own exception
                                          // must reach the caller each time.
                                          if (++batches > static_cast<std::size_t>(stop))
                                            throw std::runtime_error("stopped");
                                        }),
                 std::runtime_error);
    expectLaterRequestsAnsweredRight();
  }
  expectWholeLargeListing(client_->list(large));
}

// Between the steps of an upload its WRITE requests are in flight and the window nearly full:
// the listing's READDIR requests wait for room and go out whole beside them.
TEST_P(LibSSH2SFTPClientTest, LargeListingBetweenUploadStepsKeepsBothIntact) {
  const std::string large = largeFolder();
  TemporaryDirectory local;
  const auto source = local / "source";
  // 33,554,432 bytes are 32 MiB, enough for several upload steps. Random data makes a lost or
  // misplaced block change the checksum.
  ASSERT_EQ(runCommand({"sh", "-c", "head -c 33554432 /dev/urandom > " + quoted(source.string())}).exitCode,
            0);
  int listings = 0;
  const auto result = client_->upload(source, work_ + "/big", [&](const SFTPTransferProgress&) {
    // The listing runs inside the progress callback, on the same client whose upload() has not
    // returned yet. Only the first three callbacks list, which keeps the test short.
    if (listings++ < 3) expectWholeLargeListing(client_->list(large));
  });
  // At least two callbacks came, so at least two listings ran during the upload.
  EXPECT_GT(listings, 1);
  EXPECT_EQ(result.sha256, SFTPChecksum::localSHA256(source));
  // sha256sum prints 64 hexadecimal digits followed by a file marker, which substr cuts off.
  EXPECT_EQ(remote("sha256sum < " + quoted(work_ + "/big")).substr(0, 64), result.sha256);
}

TEST(LibSSH2SFTPClient, ServerThatStopsAnswering) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  // A short timeout, because the test waits it out more than once.
  transport.operationTimeout = 1;
  auto session = transport.connect(endpointOf(server), passwordOf(server), acceptAll);
  const std::string file = server.homeDirectory().string() + "/file";
  session->execute("head -c 33554432 /dev/zero > " + ShellQuote::quote(file));
  auto client = session->openSFTP();
  TemporaryDirectory local;
  // Declared after client and session, so when the test leaves early this is destroyed first and
  // the account runs again before they are torn down.
  std::unique_ptr<StoppedAccount> stopped;
  const auto timedOut = SSHError::channelFailed("operation timed out");
  EXPECT_EQ(sshErrorOf([&] {
              // The first progress report proves that the download is under way. Stopping the
              // account there leaves the remote file open and READ requests unanswered.
              client->download(file, local / "file", [&](const auto&) {
                if (!stopped) stopped = std::make_unique<StoppedAccount>(server.username());
              });
            }),
            timedOut);
  ASSERT_TRUE(stopped && stopped->any());
  // A new request on the stalled connection has to end by the timeout too, instead of waiting
  // without end.
  EXPECT_EQ(sshErrorOf([&] { client->attributes("/"); }), timedOut);
  // Once the server answers again, closing frees the handle whose close went unanswered.
  stopped.reset();
  client->close();
}

// A server killed in the middle of an upload: the connection closes under the open remote
// file, and the handle's memory goes with it (the leak checker watches at exit).
TEST(LibSSH2SFTPClient, ServerThatDiesMidUpload) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  transport.operationTimeout = 5;
  auto session = transport.connect(endpointOf(server), passwordOf(server), acceptAll);
  auto client = session->openSFTP();
  TemporaryDirectory local;
  const auto source = local / "source";
  {
    // The inner scope closes the stream, so all 32 blocks of 1 MiB are written out before the
    // upload reads the file.
    std::ofstream out(source, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 32; ++i) out << block;
  }
  bool killed = false;
  EXPECT_ANY_THROW(client->upload(source, server.homeDirectory().string() + "/file", [&](const auto&) {
    // The callback may run again for progress made before the loss is noticed; the processes are
    // killed once.
    if (killed) return;
    killed = true;
    runCommand({"pkill", "-KILL", "-u", server.username()});
  }));
  // Without this, an upload that failed before its first progress report would pass as well.
  EXPECT_TRUE(killed);
  EXPECT_ANY_THROW(client->attributes("/"));
  // Closing must not throw although the server can no longer answer.
  client->close();
}

TEST(LibSSH2SFTPClient, ServerWithoutTheSubsystem) {
  CVL_REQUIRE_SSHD();
  // The configuration line names a subsystem called other, so the client's request for sftp is
  // turned down while the login itself succeeds.
  SshdServer server(withConfig({"Subsystem other /bin/true"}));
  auto session = LibSSH2Transport().connect(endpointOf(server), passwordOf(server), acceptAll);
  const auto error = sshErrorOf([&] { session->openSFTP(); });
  EXPECT_EQ(error.errorCase(), SSHError::Case::channelFailed);
  EXPECT_TRUE(error.message().starts_with("SFTP: ")) << error.message();
  // A refused subsystem costs only its own channel: the same session still runs commands.
  EXPECT_EQ(stringFromBytes(session->execute("echo still").output), "still\n");
}

// Each TEST_P above runs once for every element of serverKinds(). GoogleTest needs the names from
// serverKindName to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Servers, LibSSH2SFTPClientTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
