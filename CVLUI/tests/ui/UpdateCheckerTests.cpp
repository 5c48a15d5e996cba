/*
 * Exercises software updates from a signed feed through to the file left on disk. UpdateServer
 * signs and serves a feed, an UpdateChecker built from its environment fetches and judges it, and
 * the offer that comes out goes on to an UpdateWindow or UpdateDownloader. Checks finish through a
 * ManualExecutor held by the server, so a test starts one and then pumps that executor until the
 * checker is free again. Time is a clock the tests move by hand, and the last check time lives in
 * preferences shared between checkers. The macro has to precede httplib.h, which leaves out its
 * TLS classes without it.
 */
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <atomic>
#include <filesystem>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLTestSupport/Peers/HTTPSFakeServer.h"
#include "CVLTestSupport/Process/ScopedVariable.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/App/UpdateWindow.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/UpdateChecker.h"
#include "CVLUIModel/App/UpdateDownloader.h"

namespace cvl {
namespace {

using nlohmann::json;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A release signed by a key made for the test, served with its download by a local HTTPS server.
class UpdateServer {
 public:
  UpdateServer() {
    // The handler takes the mutex that publish also takes, so a request sees a whole feed document
    // and not one being replaced. A path other than the two below gets a 404.
    server.setHandler([this](const HTTPSFakeServer::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      if (request.path == "/feed") {
        response.status = feedStatus;
        // The body is sent whatever feedStatus is, so a test can turn a good feed into a server
        // error by changing the status alone.
        response.set_content(feedDocument, "application/json");
      } else if (request.path == "/corvelssh_9.0.0_amd64.deb") {
        response.set_content(served, "application/vnd.debian.binary-package");
      } else {
        response.status = 404;
      }
    });
  }

  // Describes `content`, not what the server will send. Size, hash and signature are computed over
  // the same raw bytes, so a test makes a mismatch by serving other bytes or by editing one field
  // of the result.
  json downloadEntry(const std::string& content, const std::string& url) const {
    const auto bytes = bytesOf(content);
    return {{"url", url},
            {"name", "corvelssh_9.0.0_amd64.deb"},
            {"size", bytes.size()},
            {"sha256", hexEncode(sha256(bytes))},
            {"signature", base64Encode(key.sign(bytes))},
            {"architecture", "amd64"}};
  }

  // Publishes `version` whose download is `content`, signed with `signer`.
  void publish(const std::string& version, const Ed25519PrivateKey& signer, std::optional<json> entry = {}) {
    // Passing `entry` replaces the ordinary download entry, which lets a test sign a feed whose
    // download is wrong in itself.
    const json feed = {
        {"version", version},
        {"notes", "<p>Faster &amp; safer.</p><ul><li>One</li><li>Two</li></ul>"},
        {"notesFormat", "html"},
        {"downloads",
         json::array({entry.value_or(downloadEntry(content, server.url("/corvelssh_9.0.0_amd64.deb")))})}};
    // The signature covers these exact bytes, before base64. The feed travels as an encoded string
    // because parsing and dumping it again could change the bytes and break the signature.
    const auto signedBytes = bytesOf(feed.dump());
    std::lock_guard lock(mutex);
    feedDocument =
        json{{"signed", base64Encode(signedBytes)}, {"signature", base64Encode(signer.sign(signedBytes))}}
            .dump();
  }

  // Fixes the version at 1.0.0 and the architecture at amd64, so results don't depend on the build
  // or the machine. The clock callback holds `this`, so the checker must not use it after the
  // server is gone.
  UpdateChecker::Environment environment(std::shared_ptr<UserDefaults> defaults) {
    UpdateChecker::Environment environment;
    environment.feedURL = server.url("/feed");
    environment.publicKey = key.publicKey().raw();
    environment.currentVersion = "1.0.0";
    environment.architecture = "amd64";
    // The fake server's certificate is vouched for by its own authority file, which the transfer
    // has to be given.
    environment.transport.caFile = server.caFile();
    // The clock is read at each call, so moving `now` also affects checkers that already exist.
    environment.now = [this] { return now.load(); };
    environment.defaults = std::move(defaults);
    environment.executor = executor;
    return environment;
  }

  std::size_t feedRequests() const {
    std::size_t count = 0;
    // The comparison adds one for a feed request and zero for others, so package downloads don't
    // count.
    for (const auto& request : server.requests()) count += request.path == "/feed";
    return count;
  }

  HTTPSFakeServer server;
  // One key signs both the feed and the downloads. Tests that need a wrong signature generate a
  // second key.
  Ed25519PrivateKey key = Ed25519PrivateKey::generate();
  // Tests drive this executor through pumpUntil, which keeps the moment a result arrives under
  // their control.
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  // A fixed start of 499,320 hours after the epoch. It stands still until a test moves it, and is
  // atomic so it can be read while a check is running.
  std::atomic<Date> now{Date(std::chrono::hours(24 * 365 * 57))};
  // 300,007 bytes: 300,000 fillers and a seven-byte ending.
  std::string content = std::string(300000, 'x') + "package";
  std::mutex mutex;
  std::string feedDocument;
  // Has to be declared after `content`, since members are initialized in declaration order and
  // this one copies it. Tests change it to serve bytes the feed does not describe.
  std::string served = content;
  int feedStatus = 200;
};

// Runs one check to its end and returns its outcome. An empty result means either that no outcome
// was reported or that the feed was never requested, which is how the tests see that an automatic
// check was not due. A server that can't be reached therefore also gives an empty result, and
// tests of that case wait by themselves.
std::optional<UpdateChecker::Outcome> runCheck(UpdateServer& server, UpdateChecker& checker, bool user) {
  std::optional<UpdateChecker::Outcome> outcome;
  checker.onOutcome = [&outcome](const UpdateChecker::Outcome& found) { outcome = found; };
  // Requests add up over the server's life, so the count is compared with the one from before this
  // check.
  const auto before = server.feedRequests();
  if (user) {
    checker.checkForUpdates();
  } else {
    checker.checkIfDue();
  }
  // A check that is not due leaves the checker free, so the condition holds at once and the wait
  // ends.
  testing::pumpUntil(*server.executor, [&] { return checker.canCheckForUpdates(); });
  if (server.feedRequests() == before) return std::nullopt;
  return outcome;
}

// A loopback port nothing listens on.
int closedPort() {
  // The socket is bound but never listens, and is closed before the number is used, so a
  // connection to the port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which asks the system to pick a free one at bind. getsockname then writes
  // the chosen number back into this structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Needs a non-null pointer, as rethrow_exception does. An exception not derived from
// std::exception passes through to the caller.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

// Each test gets a fresh profile folder, preferences and server. The folder is declared first
// because the preferences path is built from it, and it is removed after the members that follow
// it.
class UpdateCheckerTest : public ::testing::Test {
 protected:
  TemporaryDirectory profile;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(profile / "preferences.json");
  UpdateServer server;
};

TEST_F(UpdateCheckerTest, OffersANewerSignedVersionAndNotTheSameOne) {
  server.publish("1.1.0", server.key);
  UpdateChecker checker(server.environment(defaults));
  auto outcome = runCheck(server, checker, true);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->error) << errorText(outcome->error);
  ASSERT_TRUE(outcome->newer);
  EXPECT_EQ(outcome->newer->version, "1.1.0");
  // The notes were published as HTML. The tags are dropped, the entity becomes a plain ampersand
  // and each list item gets a bullet on its own line.
  EXPECT_EQ(outcome->newer->notes, "Faster & safer.\n• One\n• Two");

  // The running version is 1.0.0, so the same version, its own pre-release and an older one must
  // all give an outcome with neither an offer nor an error.
  for (const char* version : {"1.0.0", "1.0.0-beta.1", "0.9.9"}) {
    server.publish(version, server.key);
    outcome = runCheck(server, checker, true);
    ASSERT_TRUE(outcome) << version;
    EXPECT_FALSE(outcome->error) << version;
    EXPECT_FALSE(outcome->newer) << version;
  }
}

TEST_F(UpdateCheckerTest, RefusesWhatIsNotSignedOrNotSafe) {
  const auto stranger = Ed25519PrivateKey::generate();
  struct Case {
    const char* name;
    std::function<void()> publish;
    UpdateError::Case expected;
  };
  // Each case changes what the server answers and names the one error kind expected. The feed from
  // the case before stays in place unless `publish` replaces it.
  const std::vector<Case> cases{
      {"another key", [&] { server.publish("2.0.0", stranger); }, UpdateError::Case::badFeedSignature},
      {"tampered",
       [&] {
         server.publish("2.0.0", server.key);
         // The version inside is changed and encoded again, but the old signature is kept, so the
         // envelope is still well formed and fails on the signature alone.
         auto envelope = json::parse(server.feedDocument);
         auto inner = json::parse(base64Decode(envelope["signed"].get<std::string>()).value());
         inner["version"] = "3.0.0";
         envelope["signed"] = base64Encode(bytesOf(inner.dump()));
         server.feedDocument = envelope.dump();
       },
       UpdateError::Case::badFeedSignature},
      {"not JSON", [&] { server.feedDocument = "<rss/>"; }, UpdateError::Case::malformedFeed},
      {"not an envelope", [&] { server.feedDocument = "[1, 2]"; }, UpdateError::Case::malformedFeed},
      {"unsigned", [&] { server.feedDocument = R"({"signed": "e30="})"; },
       UpdateError::Case::badFeedSignature},
      {"too large", [&] { server.feedDocument = std::string(3 << 20, ' '); },
       UpdateError::Case::feedTooLarge},
      {"http download",
       [&] {
         // This feed is correctly signed. It is refused for the plain http address of its
         // download, so a valid signature does not excuse the address.
         server.publish("2.0.0", server.key, server.downloadEntry(server.content, "http://127.0.0.1/x.deb"));
       },
       UpdateError::Case::insecureAddress},
      {"server error", [&] { server.feedStatus = 500; }, UpdateError::Case::network},
  };
  UpdateChecker checker(server.environment(defaults));
  for (const auto& c : cases) {
    // Undoes the server error case, which would otherwise hide the answer of a case added after
    // it.
    server.feedStatus = 200;
    c.publish();
    auto outcome = runCheck(server, checker, true);
    ASSERT_TRUE(outcome && outcome->error) << c.name;
    try {
      std::rethrow_exception(outcome->error);
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), c.expected) << c.name << ": " << error.what();
      EXPECT_FALSE(std::string(error.what()).empty());
    }
    // Automatic checks stay quiet about failures.
    server.now = server.now.load() + std::chrono::hours(25);
    // The same bad feed is checked again, now automatically. With the clock 25 hours on, silence
    // can't be put down to the daily limit.
    bool reported = false;
    checker.onOutcome = [&reported](const auto&) { reported = true; };
    checker.checkIfDue();
    testing::pumpUntil(*server.executor, [&] { return checker.canCheckForUpdates(); });
    EXPECT_FALSE(reported) << c.name;
  }
}

// Relative to the first check, the automatic ones come at 0, 1, 23 and 25 hours. The first and
// last reach the server, and the two between send no request.
TEST_F(UpdateCheckerTest, ChecksOnItsOwnAtMostOnceADayAcrossRestarts) {
  server.publish("1.1.0", server.key);
  {
    UpdateChecker checker(server.environment(defaults));
    auto outcome = runCheck(server, checker, false);
    ASSERT_TRUE(outcome && outcome->newer);
    EXPECT_FALSE(outcome->userInitiated);
  }
  // A restart an hour later, with the preferences read again from the file.
  server.now = server.now.load() + std::chrono::hours(1);
  // A second object reading the same file stands for a new process. It knows of the earlier check
  // only if the time was written to disk.
  auto reread = std::make_shared<UserDefaults>(profile / "preferences.json");
  UpdateChecker restarted(server.environment(reread));
  EXPECT_FALSE(runCheck(server, restarted, false));
  server.now = server.now.load() + std::chrono::hours(22);
  EXPECT_FALSE(runCheck(server, restarted, false));
  server.now = server.now.load() + std::chrono::hours(2);
  // 1 + 22 + 2 makes 25 hours since the last check, past the day.
  EXPECT_TRUE(runCheck(server, restarted, false));
  // The user's own check is never held back.
  EXPECT_TRUE(runCheck(server, restarted, true));
}

TEST_F(UpdateCheckerTest, AnAutomaticCheckThatReachedNoServerIsTriedAgainWithinTheDay) {
  server.publish("1.1.0", server.key);
  auto environment = server.environment(defaults);
  const auto feedURL = environment.feedURL;
  // Started offline: nothing answers on that port.
  environment.feedURL = "https://127.0.0.1:" + std::to_string(closedPort()) + "/feed";
  auto unreachable = std::make_unique<UpdateChecker>(environment);
  unreachable->checkIfDue();
  testing::pumpUntil(*server.executor, [&] { return unreachable->canCheckForUpdates(); });
  // No time may be stored for a check that reached no server. A stored one would hold back the
  // next check, an hour later, for the rest of the day.
  EXPECT_FALSE(defaults->object(UpdateChecker::lastCheckKey));

  // An hour later the network is there.
  server.now = server.now.load() + std::chrono::hours(1);
  environment.feedURL = feedURL;
  UpdateChecker online(environment);
  auto outcome = runCheck(server, online, false);
  ASSERT_TRUE(outcome && outcome->newer);
  // This time the server answered, so the check counts and its time is stored.
  EXPECT_TRUE(defaults->object(UpdateChecker::lastCheckKey));
}

// The user's own check that fails says why in a sentence of its own, not in the transfer's words.
TEST_F(UpdateCheckerTest, AFailedCheckSaysWhyInTheUsersWords) {
  server.publish("1.1.0", server.key);
  auto environment = server.environment(defaults);
  environment.feedURL = "https://127.0.0.1:" + std::to_string(closedPort()) + "/feed";
  UpdateChecker offline(environment);
  std::optional<UpdateChecker::Outcome> outcome;
  offline.onOutcome = [&outcome](const UpdateChecker::Outcome& found) { outcome = found; };
  offline.checkForUpdates();
  // Waits for the outcome itself. runCheck would return nothing here, because the fake server sees
  // no request.
  testing::pumpUntil(*server.executor, [&] { return outcome.has_value(); });
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(errorText(outcome->error),
            "The update server could not be reached. Check the network connection, then try again.");

  // The signed feed is still published, so the status alone causes this failure, and the number
  // has to appear in the message.
  server.feedStatus = 503;
  UpdateChecker refused(server.environment(defaults));
  outcome = runCheck(server, refused, true);
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(errorText(outcome->error),
            "The update server answered with an error (HTTP 503). Try again later.");
}

TEST_F(UpdateCheckerTest, TheFeedsCertificateAuthorityComesFromTheCurlVariables) {
  server.publish("1.1.0", server.key);
  const json info = {
      {std::string(SoftwareUpdateConfiguration::feedURLKey), server.server.url("/feed")},
      {std::string(SoftwareUpdateConfiguration::publicKeyKey), base64Encode(server.key.publicKey().raw())}};
  TemporaryDirectory authorities;
  std::filesystem::copy_file(server.server.caFile(), authorities / "test-ca.pem");
  // OpenSSL finds authorities in a folder by file names made from a hash of the subject, and
  // rehash creates those links. Without them the copied certificate would not be found. The
  // openssl command must be on the path.
  ASSERT_EQ(QProcess::execute("openssl", {"rehash", QString::fromStdString(authorities.path().string())}), 0);
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> folder;
    bool trusted;
  };
  const std::vector<Case> cases{
      {"neither", std::nullopt, std::nullopt, false},
      {"SSL_CERT_FILE", server.server.caFile(), std::nullopt, true},
      {"SSL_CERT_DIR", std::nullopt, authorities.path().string(), true},
  };
  MainExecutor::install(server.executor);
  for (const auto& c : cases) {
    ScopedVariable file("SSL_CERT_FILE", c.file);
    ScopedVariable folder("SSL_CERT_DIR", c.folder);
    // Built while the two variables are in scope. The test then replaces the version, preferences
    // and executor but leaves the transport alone, since where its trust comes from is the point
    // here.
    auto environment = UpdateChecker::Environment::standard(info);
    environment.currentVersion = "1.0.0";
    environment.defaults = defaults;
    environment.executor = server.executor;
    UpdateChecker checker(environment);
    // An untrusted server is never asked, so the outcome is awaited rather than the request.
    std::optional<UpdateChecker::Outcome> outcome;
    checker.onOutcome = [&outcome](const UpdateChecker::Outcome& found) { outcome = found; };
    checker.checkForUpdates();
    testing::pumpUntil(*server.executor, [&] { return checker.canCheckForUpdates(); });
    ASSERT_TRUE(outcome) << c.name;
    // The null check on the error matters: when an untrusted case wrongly succeeds, this
    // expectation fails with no error to describe.
    EXPECT_EQ(!outcome->error, c.trusted)
        << c.name << ": " << (outcome->error ? errorText(outcome->error) : "");
  }
}

TEST_F(UpdateCheckerTest, TheWindowShowsOutsideTextPlainAndFitsWhatItShows) {
  UpdateWindow window(server.environment(defaults));
  UpdateChecker::Outcome newest;
  newest.userInitiated = true;
  window.show(newest);
  // A heading and one line: no tall empty window.
  EXPECT_LE(window.height(), window.layout()->totalHeightForWidth(window.width()));

  UpdateChecker::Outcome offered = newest;
  // The version carries markup on purpose. It must show up letter by letter in the message and not
  // be rendered.
  offered.newer = UpdateFeed{"9.0.0<img src=x><b>bold</b>", "Notes", {}};
  window.show(offered);
  EXPECT_GE(window.height(), 380);
  // findChildren searches the whole tree below the window, so a label added later is held to plain
  // text as well.
  for (auto* label : window.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_NE(window.message().toStdString().find("9.0.0<img src=x><b>bold</b>"), std::string::npos);
}

TEST(UpdateDownloadNames, ATakenNameGetsANumberWithinTheLongestFileName) {
  // 252 bytes. Adding " (2)" would make 256, one over the limit of 255, so one letter goes: 247 +
  // 4 + 4 = 255.
  const std::string longest = std::string(248, 'a') + ".deb";
  // The cut falls inside the two bytes of an é.
  const std::string accented = std::string(246, 'a') + "\xC3\xA9" + ".deb";
  struct Case {
    std::string name;
    int attempt;
    std::string expected;
  };
  // Attempt 1 keeps the name as it is. From 2 on the number goes before the extension, a double
  // one such as .tar.gz stays together, and shortening takes from the stem and not from the
  // extension or number.
  const std::vector<Case> cases{
      {"corvelssh_9.0.0_amd64.deb", 1, "corvelssh_9.0.0_amd64.deb"},
      {"corvelssh_9.0.0_amd64.deb", 2, "corvelssh_9.0.0_amd64 (2).deb"},
      {"x.tar.gz", 2, "x (2).tar.gz"},
      {"x.tar.zst", 12, "x (12).tar.zst"},
      {"README", 3, "README (3)"},
      {longest, 2, std::string(247, 'a') + " (2).deb"},
      {std::string(255, 'b'), 10, std::string(250, 'b') + " (10)"},
      {accented, 2, std::string(246, 'a') + " (2).deb"},
  };
  for (const auto& c : cases) {
    const auto name = UpdateDownloader::numberedName(c.name, c.attempt);
    EXPECT_EQ(name, c.expected) << c.name;
    // size() counts bytes, not characters, which is what the limit is measured in.
    EXPECT_LE(name.size(), 255u) << c.name;
  }
}

TEST_F(UpdateCheckerTest, TheMenuCommandFollowsTheChecker) {
  server.publish("1.1.0", server.key);
  const json info = {
      {std::string(SoftwareUpdateConfiguration::feedURLKey), server.server.url("/feed")},
      {std::string(SoftwareUpdateConfiguration::publicKeyKey), base64Encode(server.key.publicKey().raw())}};
  // A plain pointer to the checker, whose ownership goes to the updater. It is set inside the
  // factory, so finding it set after construction shows that the constructor called the factory.
  UpdateChecker* made = nullptr;
  SoftwareUpdater updater(info, [&] {
    auto checker = std::make_unique<UpdateChecker>(server.environment(defaults));
    made = checker.get();
    return checker;
  });
  ASSERT_TRUE(made);
  EXPECT_TRUE(updater.isConfigured());
  EXPECT_TRUE(updater.canCheckForUpdates());
  updater.checkForUpdates();
  // The command is off as soon as the check starts, before the executor is pumped, so a second
  // check can't be started over the first.
  EXPECT_FALSE(updater.canCheckForUpdates());
  testing::pumpUntil(*server.executor, [&] { return updater.canCheckForUpdates(); });
  EXPECT_TRUE(updater.canCheckForUpdates());

  // With neither an address nor a key in the settings the updater reports itself unconfigured and
  // keeps the command off.
  SoftwareUpdater unconfigured(json::object(), SoftwareUpdater::platformController());
  EXPECT_FALSE(unconfigured.isConfigured());
  EXPECT_FALSE(unconfigured.canCheckForUpdates());
}

TEST_F(UpdateCheckerTest, DownloadsAreCheckedBeforeTheyAreKept) {
  const auto stranger = Ed25519PrivateKey::generate();
  struct Case {
    const char* name;
    std::string served;
    std::function<json()> entry;
    std::optional<UpdateError::Case> expected;
  };
  const auto url = server.server.url("/corvelssh_9.0.0_amd64.deb");
  // Each feed is validly signed, so the offer gets through and the download decides. "tampered"
  // swaps three bytes for three, which keeps the size and leaves the checksum to catch it. One
  // byte more or less is reported as a size error. The last case has the right size and hash and
  // fails on the signature alone.
  const std::vector<Case> cases{
      {"intact", server.content, [&] { return server.downloadEntry(server.content, url); }, std::nullopt},
      {"tampered", std::string(server.content).replace(10, 3, "abc"),
       [&] { return server.downloadEntry(server.content, url); }, UpdateError::Case::checksumMismatch},
      {"longer", server.content + "!", [&] { return server.downloadEntry(server.content, url); },
       UpdateError::Case::sizeMismatch},
      {"shorter", server.content.substr(1), [&] { return server.downloadEntry(server.content, url); },
       UpdateError::Case::sizeMismatch},
      {"signed by another key", server.content,
       [&] {
         auto entry = server.downloadEntry(server.content, url);
         entry["signature"] = base64Encode(stranger.sign(bytesOf(server.content)));
         return entry;
       },
       UpdateError::Case::badDownloadSignature},
  };
  for (const auto& c : cases) {
    TemporaryDirectory folder;
    server.served = c.served;
    server.publish("9.0.0", server.key, c.entry());
    UpdateChecker checker(server.environment(defaults));
    auto outcome = runCheck(server, checker, true);
    ASSERT_TRUE(outcome && outcome->newer) << c.name;

    UpdateWindow window(server.environment(defaults));
    // Has to be set before the click, so that the download lands in the temporary folder listed
    // below.
    window.downloadFolder = folder.path();
    window.show(*outcome);
    EXPECT_EQ(window.state(), UpdateWindow::State::available) << c.name;
    window.downloadButton()->click();
    testing::pumpUntil(*server.executor, [&] { return window.state() != UpdateWindow::State::downloading; });
    // Listed after the window has left the downloading state, so a partial file that was not
    // removed would be found as well.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path());
    if (!c.expected) {
      ASSERT_EQ(window.state(), UpdateWindow::State::downloaded) << window.message().toStdString();
      // Exactly one file, under the published name: nothing temporary stays beside it.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0], folder / "corvelssh_9.0.0_amd64.deb");
      EXPECT_EQ(readTextFile(left[0]), server.content);
      continue;
    }
    EXPECT_EQ(window.state(), UpdateWindow::State::failed) << c.name;
    EXPECT_TRUE(left.empty()) << c.name << ": a refused download stays on disk";
    try {
      // The window gives its failure only as text, so the same download is repeated directly to
      // see the error kind. Its message must also be part of what the window shows.
      UpdateDownloader::download(*outcome->newer->downloadFor("amd64"), folder.path(),
                                 Ed25519PublicKey::fromRaw(server.key.publicKey().raw()),
                                 server.environment(defaults).transport, nullptr, {});
      ADD_FAILURE() << c.name;
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), *c.expected) << c.name;
      EXPECT_NE(window.message().toStdString().find(error.what()), std::string::npos) << c.name;
    }
  }
}

// What a distributor publishes with the project's script is what the checker accepts.
TEST(UpdateFeedScript, SignsFeedsTheCheckerAccepts) {
  TemporaryDirectory folder;
  // CVL_SOURCE_DIR must be set and name the source tree.
  const auto script =
      QString::fromStdString(std::string(std::getenv("CVL_SOURCE_DIR")) + "/scripts/sign-update-feed");
  // Runs the script with one command and returns its standard output. Each run has 30 seconds and
  // must exit with zero; otherwise its error output goes into the test's message.
  auto run = [&](const QStringList& arguments) {
    QProcess process;
    process.start(script, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
  };
  const auto key = QString::fromStdString((folder / "key.pem").string());
  run({"key", key});
  // A raw Ed25519 public key is 32 bytes, which base64 writes as 44 characters. Cutting there
  // drops the line end that would follow.
  const auto publicKey = base64Decode(run({"public-key", key}).substr(0, 44));
  ASSERT_TRUE(publicKey);
  const auto file = folder.writeFile("corvelssh_2.0.0_amd64.deb", "package");
  const auto entry = json::parse(run({"download", key, QString::fromStdString(file.string()),
                                      "https://updates.example.com/corvelssh_2.0.0_amd64.deb", "amd64"}));
  // The feed is written unsigned, around the entry the script just printed. The next command signs
  // it with the same key and prints the finished document.
  writeTextFile(folder / "feed.json", json{{"version", "2.0.0"}, {"downloads", json::array({entry})}}.dump());
  const auto document = run({"feed", key, QString::fromStdString((folder / "feed.json").string())});
  // Parsing takes the public key the script printed, so signing, encoding and key format all have
  // to agree between script and program.
  const auto feed = UpdateFeed::parse(bytesOf(document), Ed25519PublicKey::fromRaw(*publicKey));
  EXPECT_EQ(feed.version, "2.0.0");
  ASSERT_TRUE(feed.downloadFor("amd64"));
  EXPECT_EQ(feed.downloadFor("amd64")->sha256, sha256(bytesOf("package")));
  // An architecture the feed does not list yields no download rather than another one's package.
  EXPECT_FALSE(feed.downloadFor("arm64"));
}

TEST(UpdateVersions, CompareNumericallyWithPreReleasesFirst) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  // Parts compare as numbers, so 10 is above 9 and 2 is below 10. A missing part counts as zero,
  // which makes 1.0 equal to 1.0.0. A pre-release comes before its release, and beta.2 after
  // beta.1.
  const std::vector<Case> cases{
      {"1.10.0", "1.9.0", std::strong_ordering::greater},
      {"1.0", "1.0.0", std::strong_ordering::equal},
      {"1.0.0-beta", "1.0.0", std::strong_ordering::less},
      {"1.0.0-beta.2", "1.0.0-beta.1", std::strong_ordering::greater},
      {"2", "10", std::strong_ordering::less},
      {"0.1.0", "0.1.0", std::strong_ordering::equal},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace cvl
