/*
 * Drives the application model, and in part its widgets, against a real sshd: port forwards,
 * uploads of dropped files, session recording, clipboard writes by the server and legacy
 * algorithms. Work for the main thread queues on a ManualExecutor, so results are awaited by
 * pumping that executor until a condition holds. Most tests share one path: SetUp builds server,
 * host and model, openConnected answers the host key prompt, the test acts, then it waits for the
 * state that ends the action. The server runs on this machine, so remote files are checked
 * straight on disk, and their paths are gathered for TearDown to remove.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/Transport/SSHConnectionOptions.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Session/PasteUploadSheet.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/OffscreenApplication.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/support/SessionLogToolbar.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/PasteUpload.h"
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"
#include "CVLUIModel/Session/RemoteUploadName.h"
#include "CVLUIModel/Session/TunnelManager.h"
#include "CorvelSSH/AppServices.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A loopback TCP peer that echoes what it reads, or answers a request with one HTTP reply.
class LoopbackPeer : public LoopbackTCPServer {
 public:
  // Both handlers are static and work from the socket alone, so the base can be given one before
  // this class's own part is constructed.
  explicit LoopbackPeer(bool http) : LoopbackTCPServer(http ? answer : echo) {}

 private:
  static void echo(int client) {
    char buffer[4096];
    // recv gives 0 when the client closes and a negative value on error, and both end the loop. A
    // short send ends it too. MSG_NOSIGNAL turns a write to a closed socket into an error return
    // instead of a SIGPIPE that would kill the test process.
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
      if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
  }
  static void answer(int client) {
    char buffer[4096];
    // Content-Length must match the body: "hello" is 5 bytes. Change them together, or the HTTP
    // client waits for more or cuts the body short.
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    // One successful read is enough to trigger the reply; the request is not parsed, so any path
    // gets the same answer.
    if (::recv(client, buffer, sizeof buffer, 0) > 0) ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
};

// Connects to the port, sends the text and reads the same number of bytes back.
std::string roundTrip(std::int64_t port, const std::string& text) {
  // The result holds whatever came back, so it is shorter than the text when the peer closes early
  // and empty when the connection is refused. The test of a replaced forward relies on that empty
  // result.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Tunnel ports are kept as 64-bit numbers, while the socket address takes 16 bits in network
  // byte order.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    char buffer[256];
    // TCP may split the echo: the 9 bytes of "back home" can arrive as 4 and then 5, so reading
    // goes on until the sizes match or the peer stops.
    while (received.size() < text.size()) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return received;
}

// The model over an in-memory library and the real transport, against a real sshd.
class SessionWindowSSHTest : public ::testing::Test, protected LibraryFixture {
 protected:
  // Clipboard and widgets need a Qt application object, so one is started for the whole suite
  // rather than for each test.
  static void SetUpTestSuite() { OffscreenApplication::start(); }
  static void TearDownTestSuite() { OffscreenApplication::stop(); }
  void SetUp() override {
    // This can leave SetUp early with the model still null, which is why TearDown tests the
    // pointer and the derived fixture asks IsSkipped().
    CVL_REQUIRE_SSHD();
    // Installed before the model is built, so jobs posted to the main thread from then on wait in
    // this executor until a test pumps or drains it.
    MainExecutor::install(executor);
    // Forwarding has to be allowed for the tunnel tests. With GatewayPorts off, sshd binds remote
    // forwards to the loopback address, which is where roundTrip connects.
    server = std::make_unique<SshdServer>(withConfig({"AllowTcpForwarding yes", "GatewayPorts no"}));
    model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
    host = addHost("tunnels", server->host(), server->username(), server->port());
    // The record carries a reference to the stored password, so it is saved again once the
    // reference is set, and the saved copy is what the library gets.
    host.passwordSecretRef = storeSecret(server->password());
    host = save(host);
    Library library;
    library.hosts = {host};
    model->setLibrary(library);
  }

  // The order matters: sessions close while the model exists, the drain runs the jobs this queued,
  // and the model is destroyed while the executor is still installed.
  void TearDown() override {
    if (model) {
      // Walks a copy of the list, since closing a session may change the list the model holds.
      for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
      executor->drain();
    }
    model.reset();
    MainExecutor::install(nullptr);
    // remove does not treat a path that is already gone as an error, so a test may list a file
    // that something else has deleted.
    for (const auto& path : created) std::filesystem::remove(path);
  }

  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*executor, condition); }

  // Opens the host, waits for the host key question of this session, trusts the key and waits for
  // the connection. It uses EXPECT because gtest's ASSERT macros return without a value and so do
  // not compile in a function that returns one; a failure is recorded and the caller carries on.
  std::shared_ptr<TerminalSession> openConnected() {
    auto session = model->openHost(host.id);
    EXPECT_TRUE(pumpUntil([&] { return model->prompt(session->id()).has_value(); }));
    model->answerPrompt(*model->prompt(session->id()), HostKeyUserChoice::trust);
    EXPECT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
    return session;
  }

  // Builds an unsaved rule for the fixture's host. The kind is taken as given, so a test can pass
  // a wrong one. Without a destination port the destination host stays unset too, which suits a
  // dynamic forward and makes a local one incomplete.
  PortForwardRule rule(std::string kind, std::optional<std::int64_t> destinationPort, bool autoStart = false) {
    PortForwardRule value;
    value.hostID = host.id;
    value.kind = std::move(kind);
    // Port 0 asks for any free port, so tests do not collide; the port really bound is read from
    // the status once the forward runs.
    value.bindPort = 0;
    if (destinationPort) {
      value.destinationHost = "127.0.0.1";
      value.destinationPort = destinationPort;
    }
    value.autoStart = autoStart;
    return value;
  }

  // Waits only for the end of the starting state. The outcome can be running, failed or stopped,
  // so the caller must check the kind before it uses the port.
  TunnelManager::Status settled(const UUID& sessionID, const PortForwardRule& started) {
    EXPECT_TRUE(pumpUntil([&] { return model->tunnels().status(sessionID, started.id).kind !=
                                       TunnelManager::Status::Case::starting; }));
    return model->tunnels().status(sessionID, started.id);
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::unique_ptr<SshdServer> server;
  std::unique_ptr<AppModel> model;
  SSHHost host;
  // Files left on the server's side. Tests add a path as soon as they know it, so that a failed
  // assertion further down still leaves it to TearDown.
  std::vector<std::filesystem::path> created;
};

using TunnelManagerIntegration = SessionWindowSSHTest;

TEST_F(TunnelManagerIntegration, ConnectAttachesAndAutoStartsALocalForwardThatCarriesAnEcho) {
  LoopbackPeer echo(false);
  // The rule is stored before the session opens, and the test makes no start call, so a running
  // status shows that connecting started it.
  const auto local = database.saveRecord(rule("local", echo.port(), true), Date::clock::now());
  const auto session = openConnected();
  ASSERT_TRUE(model->tunnels().isAttached(session->id()));
  const auto status = settled(session->id(), local);
  ASSERT_EQ(status.kind, TunnelManager::Status::Case::running) << status.message;
  EXPECT_NE(status.port, 0);
  // roundTrip blocks this thread and pumps nothing, so the forward has to carry bytes without any
  // help from the main executor.
  EXPECT_EQ(roundTrip(status.port, "ping through the tunnel"), "ping through the tunnel");
  EXPECT_TRUE(pumpUntil([&] {
    const auto stats = model->tunnels().stats(session->id(), local.id);
    // The text is 23 bytes, sent once and echoed once, which makes 46. The counters may lag behind
    // the echo the client has already read, so they are waited for.
    return stats && stats->totalConnections == 1 && stats->bytesOut + stats->bytesIn >= 46;
  }));
  EXPECT_EQ(model->tunnels().activeCount(session->id()), 1);
  model->closeSession(session);
  // Nothing is pumped after the close, so detaching must take effect within closeSession. A rule
  // of a session that is no longer attached reads as stopped.
  EXPECT_FALSE(model->tunnels().isAttached(session->id()));
  EXPECT_EQ(model->tunnels().status(session->id(), local.id), TunnelManager::Status::stopped());
}

TEST_F(TunnelManagerIntegration, RemoteAndDynamicForwardsReportTheirPorts) {
  LoopbackPeer echo(false);
  LoopbackPeer web(true);
  const auto session = openConnected();
  // The remote forward listens on the server's side and brings connections back to the echo peer.
  // As both ends are one machine, the test can connect to the reported port itself.
  auto remote = rule("remote", echo.port());
  auto dynamic = rule("dynamic", std::nullopt);
  model->tunnels().start(remote, session->id());
  model->tunnels().start(dynamic, session->id());
  // Both are counted before either has been waited for, so a forward that is still starting counts
  // as active.
  EXPECT_EQ(model->tunnels().activeCount(session->id()), 2);
  const auto remoteStatus = settled(session->id(), remote);
  ASSERT_EQ(remoteStatus.kind, TunnelManager::Status::Case::running) << remoteStatus.message;
  EXPECT_NE(remoteStatus.port, 0);
  EXPECT_EQ(roundTrip(remoteStatus.port, "back home"), "back home");
  const auto dynamicStatus = settled(session->id(), dynamic);
  ASSERT_EQ(dynamicStatus.kind, TunnelManager::Status::Case::running) << dynamicStatus.message;
  // The dynamic forward acts as a SOCKS5 proxy: curl names the destination for each connection,
  // which is why the rule has none. The time limit keeps a stuck proxy from hanging the test.
  const auto curl = runCommand({"curl", "-s", "--max-time", "20", "--socks5-hostname",
                                "127.0.0.1:" + std::to_string(dynamicStatus.port),
                                "http://127.0.0.1:" + std::to_string(web.port()) + "/"});
  EXPECT_EQ(curl.standardOutput, "hello") << curl.standardError;
}

TEST_F(TunnelManagerIntegration, InvalidRulesFailAndAStopWhileStartingWins) {
  LoopbackPeer echo(false);
  const auto session = openConnected();
  const std::string invalid = "This forwarding rule is incomplete or not supported by this version.";
  // The first rule lacks a destination; the second is complete but its kind has a capital letter,
  // so kinds are matched by exact case. Both end in the same message.
  for (auto bad : {rule("local", std::nullopt), rule("Local", echo.port())}) {
    model->tunnels().start(bad, session->id());
    EXPECT_EQ(settled(session->id(), bad), TunnelManager::Status::failed(invalid));
  }

  std::vector<UUID> settledRules;
  // Installed after the invalid rules have settled, so the list can be compared with the single id
  // of the start below.
  model->tunnels().onStartSettled = [&](const UUID&, const UUID& ruleID) { settledRules.push_back(ruleID); };
  auto local = rule("local", echo.port());
  model->tunnels().start(local, session->id());
  // Follows the start with no pumping in between, so the stop meets a forward that has not yet
  // reported its outcome.
  model->tunnels().stop(local.id, session->id());
  EXPECT_EQ(model->tunnels().status(session->id(), local.id), TunnelManager::Status::stopped());
  // The interrupted start still reports that it settled. Waiting for this first gives the later
  // checks their point: the late result must not turn the stopped rule back to running.
  EXPECT_TRUE(pumpUntil([&] { return settledRules == std::vector<UUID>{local.id}; }));
  EXPECT_EQ(model->tunnels().status(session->id(), local.id), TunnelManager::Status::stopped());
  // A stopped rule has no statistics at all, which differs from statistics that are zero.
  EXPECT_EQ(model->tunnels().stats(session->id(), local.id), std::nullopt);
  EXPECT_EQ(model->tunnels().activeCount(session->id()), 0);
}

TEST_F(TunnelManagerIntegration, ASecondAttachStopsTheForwardsItReplaces) {
  LoopbackPeer echo(false);
  const auto session = openConnected();
  auto local = rule("local", echo.port());
  model->tunnels().start(local, session->id());
  const auto first = settled(session->id(), local);
  ASSERT_EQ(first.kind, TunnelManager::Status::Case::running);
  // Attaches the same session id again while a forward runs. The old forward must read as stopped
  // as soon as the call returns.
  model->tunnels().attach(session->id(), host.id, session->sshSession(), {});
  EXPECT_EQ(model->tunnels().status(session->id(), local.id), TunnelManager::Status::stopped());
  // The status changes at once, but the old listener may take a moment to go, so the port is tried
  // until a connection yields no echo.
  EXPECT_TRUE(eventually([&] { return roundTrip(first.port, "x").empty(); }));
}

using PasteUploadIntegration = SessionWindowSSHTest;

// Three small files in the folder, one name with a blank, as dropped on a terminal.
std::vector<TerminalDroppedItem> threeDroppedFiles(const TemporaryDirectory& folder) {
  std::vector<TerminalDroppedItem> items;
  for (const auto* name : {"one.txt", "two words.txt", "three"}) {
    // Each file's content is derived from its name, so tests can compute what must arrive. The
    // temporary stream is closed at the end of the statement, so the bytes are on disk before the
    // item is used.
    std::ofstream(folder / name) << "contents of " << name;
    items.push_back(TerminalDroppedItem::file((folder / name).string(), false));
  }
  return items;
}

TEST_F(PasteUploadIntegration, ThreeDroppedFilesLandOwnerOnlyAndTheirPathsAreTyped) {
  TemporaryDirectory local;
  const auto items = threeDroppedFiles(local);
  const auto session = openConnected();
  EXPECT_TRUE(session->handleFileDrop(items));
  const auto upload = model->uploads().upload(session->id());
  ASSERT_NE(upload, nullptr);
  ASSERT_EQ(upload->files().size(), 3u);
  // The drop only prepares the upload; nothing is sent until begin. begin must enter the uploading
  // phase before it returns, or the wait below would end at once on the earlier phase.
  upload->begin();
  ASSERT_TRUE(pumpUntil([&] { return upload->phase().kind != PasteUpload::Phase::Case::uploading; }));
  ASSERT_EQ(upload->phase().kind, PasteUpload::Phase::Case::finished) << upload->phase().message;
  std::string typed;
  for (const auto& file : upload->files()) {
    ASSERT_TRUE(file.remotePath);
    created.emplace_back(*file.remotePath);
    EXPECT_EQ(file.remotePath->rfind("/tmp/corvel-", 0), 0u);
    // The blank becomes an underscore, so "two words.txt" ends in "two_words.txt" and the path
    // stays one word when typed into a shell.
    EXPECT_TRUE(file.remotePath->ends_with(file.name == "two words.txt" ? "two_words.txt" : file.name));
    struct stat status {};
    ASSERT_EQ(::stat(file.remotePath->c_str(), &status), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the comparison
    // demands exactly read and write for the owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, server->uid());
    std::ifstream in(*file.remotePath);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "contents of " + file.name);
    EXPECT_EQ(file.transferred, file.size);
    // Builds the expected line in file order, with one blank between paths and none in front.
    typed += (typed.empty() ? "" : " ") + *file.remotePath;
  }
  EXPECT_EQ(upload->insertedText(), typed);
  EXPECT_DOUBLE_EQ(upload->fraction(), 1);
  // The view hands pasted bytes on through the Qt event loop; the terminal wraps the long
  // line, and the typed text reads the same without the breaks.
  EXPECT_TRUE(pumpUntil([&] {
    QCoreApplication::processEvents();
    auto shown = session->recentOutputText();
    std::erase(shown, '\n');
    return shown.find(typed) != std::string::npos;
  })) << session->recentOutputText();
}

TEST_F(PasteUploadIntegration, AFailedUploadLeavesNoPartialFileAndKeepsPastedData) {
  TemporaryDirectory local;
  std::filesystem::create_directory(local / "folder");
  const auto session = openConnected();
  // One item is pasted data and can be sent; the other is a directory passed off as a file, which
  // cannot be read as one and so makes the upload fail.
  model->uploads().start({TerminalDroppedItem::data(bytesFromString("png bytes"), "screen shot.png"),
                          TerminalDroppedItem::file((local / "folder").string(), false)},
                         *session);
  const auto upload = model->uploads().upload(session->id());
  ASSERT_EQ(upload->files().size(), 2u);
  // Pasted data is kept in a local file under a cleaned name. The path is copied here because it
  // is checked again after the upload is dismissed.
  const auto pasted = upload->files()[0].localPath;
  EXPECT_EQ(std::filesystem::path(pasted).filename(), "screen_shot.png");
  upload->begin();
  ASSERT_TRUE(pumpUntil([&] { return upload->phase().kind != PasteUpload::Phase::Case::uploading; }));
  EXPECT_EQ(upload->phase().kind, PasteUpload::Phase::Case::failed);
  const auto& folder = upload->files()[1];
  // The failed item already has its remote path, so the test can check that nothing was left
  // there.
  ASSERT_TRUE(folder.remotePath);
  EXPECT_FALSE(std::filesystem::exists(*folder.remotePath));
  created.emplace_back(*upload->files()[0].remotePath);
  // A failure keeps the local copy of the pasted data, since there is no other source for a second
  // try, and types no path even for the item that could be sent. Dismissing deletes the copy
  // together with its folder.
  EXPECT_TRUE(std::filesystem::exists(pasted));
  EXPECT_EQ(upload->insertedText(), std::nullopt);
  model->uploads().dismiss(session->id());
  EXPECT_FALSE(std::filesystem::exists(pasted));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pasted).parent_path()));
}

TEST_F(PasteUploadIntegration, ANamePlantedAtTheChosenPathIsNeverWrittenThrough) {
  TemporaryDirectory local;
  std::ofstream(local / "a.txt") << "mine";
  const auto session = openConnected();
  auto sftp = session->sshSession()->openSFTP();
  const std::string planted = "/tmp/corvel-planted-" + UUID().uuidString();
  std::ofstream(planted) << "theirs";
  created.emplace_back(planted);
  // uploadNew has to create the file itself. A name that exists must raise an error instead of
  // being opened and truncated, and the unchanged "theirs" below proves it.
  EXPECT_THROW(sftp->uploadNew(local / "a.txt", planted, 0600, {}), std::exception);
  std::ifstream in(planted);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  sftp->close();
}

// The session window over the model, as the application shows it.
class SessionWindowShownTest : public SessionWindowSSHTest {
 protected:
  void SetUp() override {
    SessionWindowSSHTest::SetUp();
    // A skip in the base SetUp returns from that function alone. Without this check the column
    // would be built on a null model.
    if (IsSkipped()) return;
    window.resize(900, 560);
    // The window owns the column from here on; the member is a plain pointer to it.
    window.setCentralWidget(column = new SessionColumn(*model));
    window.show();
  }
  void TearDown() override {
    if (model) {
      for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
      // Closing a session may leave its log still being finished, so this waits until no log is
      // active before the widgets and the model go.
      pump([] { return SessionLogRegistry::activeIDs().empty(); });
    }
    // Takes the column back and deletes it before the base destroys the model it refers to. If a
    // test has already done so, the call gives null and the delete does nothing.
    delete window.takeCentralWidget();
    SessionWindowSSHTest::TearDown();
  }

  // Runs main-thread jobs and Qt's events until the condition holds.
  bool pump(const std::function<bool()>& condition) {
    // Qt's events are handled before each check, so even a condition that is true at once gives
    // one round of events. Tests use this to let a click or menu choice take effect.
    return pumpUntil([&] {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      return condition();
    });
  }
  SessionsView& view() const { return *column->sessionsView(); }
  // Reads from the local disk. A missing file gives an empty string, just as an empty file does.
  std::string remoteText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QMainWindow window;
  SessionColumn* column = nullptr;
};

using PasteUploadSheetIntegration = SessionWindowShownTest;

TEST_F(PasteUploadSheetIntegration, DroppedFilesAreConfirmedUploadedAndTheSheetClosesItself) {
  TemporaryDirectory local;
  const auto items = threeDroppedFiles(local);
  const auto session = openConnected();
  auto* content = view().contentFor(session->id());
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(session->handleFileDrop(items));
  auto* sheet = content->uploadSheet();
  ASSERT_NE(sheet, nullptr);
  // Taken while the sheet is open, because afterwards the model no longer gives out this upload
  // and the test still has to read its result.
  const auto upload = sheet->upload();
  EXPECT_EQ(sheet->headingText(), "Upload 3 Files to Server?");
  // Row 1 is "two words.txt": "contents of " has 12 bytes and the name 13, together 25.
  EXPECT_EQ(sheet->rows()[1].size, "25 bytes");
  MainWindowFixture::saveScreenshot(*sheet, "PasteUploadSheetThreeFiles");

  sheet->press("Upload");
  // The sheet closes itself on success and stays open on failure, so the heading is printed to
  // show where it got stuck.
  ASSERT_TRUE(pump([&] { return content->uploadSheet() == nullptr; })) << sheet->headingText().toStdString();
  ASSERT_EQ(upload->phase().kind, PasteUpload::Phase::Case::finished) << upload->phase().message;
  EXPECT_EQ(model->uploads().upload(session->id()), nullptr);
  std::string typed;
  for (const auto& file : upload->files()) {
    ASSERT_TRUE(file.remotePath);
    created.emplace_back(*file.remotePath);
    struct stat status {};
    ASSERT_EQ(::stat(file.remotePath->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(remoteText(*file.remotePath), "contents of " + file.name);
    typed += (typed.empty() ? "" : " ") + *file.remotePath;
  }
  EXPECT_EQ(upload->insertedText(), typed);
}

// Five candidate names taken fail the upload in the sheet; "Try Again" takes the first free one.
TEST_F(PasteUploadSheetIntegration, FiveTakenNamesFailAndTryAgainFindsTheFreeFifth) {
  TemporaryDirectory local;
  std::ofstream(local / "a.txt") << "mine";
  const std::vector<std::string> tags = {"0000000a", "0000000b", "0000000c", "0000000d", "0000000e"};
  for (const auto& tag : tags) {
    // The path depends on folder, name and tag alone, so the test can occupy in advance the very
    // names the upload will try.
    const auto path = RemoteUploadName::path("/tmp", "a.txt", tag);
    std::ofstream(path) << "theirs";
    created.emplace_back(path);
  }
  const auto session = openConnected();
  auto* content = view().contentFor(session->id());
  ASSERT_TRUE(session->handleFileDrop({TerminalDroppedItem::file((local / "a.txt").string(), false)}));
  auto* sheet = content->uploadSheet();
  ASSERT_NE(sheet, nullptr);
  const auto upload = sheet->upload();
  // The first run meets the five taken names; the second four of them, then a free one.
  auto drawn = std::make_shared<std::atomic<std::size_t>>(0);
  // Draws 0 to 4 give the five taken tags and end the first run. Draws 5 to 8 give the first four
  // again, and draw 9, which would otherwise be the fifth, gives the free one. The count is shared
  // and atomic, so the test can read it while the upload holds the function.
  upload->setMakeTag([tags, drawn] {
    const auto index = (*drawn)++;
    return index == 9 ? std::string("0000000f") : tags[index % 5];
  });
  sheet->press("Upload");
  ASSERT_TRUE(pump([&] { return upload->phase().kind == PasteUpload::Phase::Case::failed; }));
  // Exactly five names are tried in a run. A change to that limit shifts the draws, and the tag
  // function has to follow.
  EXPECT_EQ(drawn->load(), 5u);
  EXPECT_EQ(sheet->headingText(), "Upload Failed");
  EXPECT_EQ(sheet->errorText(), "“/tmp” already exists.");
  EXPECT_EQ(sheet->buttonTitles(), (QStringList{"Close", "Try Again"}));
  for (const auto& tag : tags) EXPECT_EQ(remoteText(RemoteUploadName::path("/tmp", "a.txt", tag)), "theirs");
  MainWindowFixture::saveScreenshot(*sheet, "PasteUploadSheetNamesTaken");

  sheet->press("Try Again");
  ASSERT_TRUE(pump([&] { return content->uploadSheet() == nullptr; }));
  ASSERT_EQ(upload->phase().kind, PasteUpload::Phase::Case::finished) << upload->phase().message;
  const auto free = RemoteUploadName::path("/tmp", "a.txt", "0000000f");
  created.emplace_back(free);
  EXPECT_EQ(upload->files()[0].remotePath, free);
  EXPECT_EQ(remoteText(free), "mine");
}

using RecordingIntegration = SessionWindowShownTest;

TEST_F(RecordingIntegration, TheToolbarButtonRecordsTheBadgeFollowsAndABookmarkLandsInTheLog) {
  TemporaryDirectory logs;
  AppServices::Parts parts;
  // Logs go to the temporary folder and the AI settings to memory, so the test works on stores of
  // its own and can count the entries.
  parts.sessionLogs = std::make_unique<SessionLogController>(SessionLogStore(logs.path()),
                                                             std::make_unique<SessionLogPreferences>(nullptr));
  parts.ai = std::make_unique<AICommandController>(std::make_shared<InMemoryStore>(),
                                                   AICommandController::defaultProviderFactory());
  parts.observeWake = false;
  AppServices services(*model, std::move(parts));
  services.attachSessionWindow(view());
  auto& controller = services.sessionLogs();
  const auto session = openConnected();
  // Looked up at each use, so no pointer is kept across a change of the toolbar.
  const auto button = [&] { return sessionLogButton(view()); };
  const auto choose = [&](QMenu* menu, const QString& text) {
    EXPECT_TRUE(chooseMenuItem(*menu, text)) << text.toStdString();
    pump([] { return true; });
  };
  ASSERT_NE(button(), nullptr);
  // The recording menu stands among the session's tools, between its tunnels and its details.
  EXPECT_EQ(view().toolbarGroups(), (QStringList{"tunnels", "sessionLog", "sessionInfo", "workspaceMenu"}));
  choose(button()->menu(), "Start Recording");
  ASSERT_TRUE(session->isRecordingOutput());
  auto* controls = RecordingControls::of(view().contentFor(session->id()));
  ASSERT_NE(controls, nullptr);
  EXPECT_TRUE(controls->indicator()->isVisible());
  EXPECT_EQ(button()->toolTip(), "Recording the session output");

  // The terminal also echoes the command line, which contains "mark-$((6*7))". Only the shell's
  // own output contains "mark-42", so finding it proves that the command ran.
  session->sendText("echo mark-$((6*7))\r");
  ASSERT_TRUE(pump([&] { return session->recentOutputText().find("mark-42") != std::string::npos; }));
  MainWindowFixture::saveScreenshot(window, "RecordingSSHSession");
  choose(button()->menu(), "Add Bookmark…");
  auto* prompt = controls->prompt()->dialog();
  ASSERT_NE(prompt, nullptr);
  prompt->findChild<QLineEdit*>()->setText("deploy");
  for (auto* push : prompt->findChildren<QPushButton*>()) {
    if (push->text() == "Add") push->click();
  }
  pump([] { return true; });
  EXPECT_EQ(controller.bookmarkSessionID(), std::nullopt);

  // Recording was started from the toolbar menu and is stopped from the indicator's, so both
  // controls are shown to act on the same recording.
  choose(controls->indicator()->menu(), "Stop Recording");
  EXPECT_FALSE(session->isRecordingOutput());
  EXPECT_FALSE(controls->indicator()->isVisible());
  EXPECT_EQ(button()->toolTip(), "Session Log");
  // Stopping returns before the log is necessarily complete, so the store is read once no log is
  // active.
  ASSERT_TRUE(pump([] { return SessionLogRegistry::activeIDs().empty(); }));
  const auto stored = controller.store().list();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].bookmarks.size(), 1u);
  EXPECT_EQ(stored[0].bookmarks[0].name, "deploy");
  const auto text = remoteText(controller.store().fileURL(stored[0].id, SessionLogStore::FileKind::text).string());
  EXPECT_NE(text.find("mark-42"), std::string::npos) << text;
  EXPECT_NE(text.find("deploy"), std::string::npos) << text;
  // The window goes before the services it shows.
  delete window.takeCentralWidget();
}

using RemoteClipboardIntegration = SessionWindowSSHTest;

TEST_F(RemoteClipboardIntegration, ServerWritesAskCopyOrDropAndAnswersPersist) {
  TemporaryDirectory directory;
  // The preferences live in a real file, so a second UserDefaults on the same path can show what
  // was actually written.
  model->useRemoteClipboardDefaults(std::make_shared<UserDefaults>(directory / "preferences.json"));
  ASSERT_NE(model->clipboard(), nullptr);
  const auto session = openConnected();
  int marks = 0;
  // Each write is followed by a mark the shell computes, so the write was seen once it shows.
  const auto write = [&](const std::string& text) {
    ++marks;
    // OSC 52 carries the text as base64: "asked" is sent as "YXNrZWQ=". The text is also printf's
    // format inside single quotes, so it must not contain a quote or a percent sign. The mark's
    // number rises with each write, 1001 first, so an earlier mark cannot end the wait.
    session->sendText("printf '\\033]52;c;%s\\007' $(printf '" + text + "' | base64); echo mark-$((" +
                      std::to_string(marks) + "+1000))\n");
    const auto mark = "mark-" + std::to_string(marks + 1000);
    EXPECT_TRUE(pumpUntil([&] { return session->recentOutputText().find(mark) != std::string::npos; }));
  };
  QGuiApplication::clipboard()->setText("before");
  write("asked");
  ASSERT_TRUE(session->pendingClipboardWrite().has_value());
  EXPECT_EQ(session->pendingClipboardWrite()->text, "asked");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // While a question is open, a further write neither replaces the pending text nor queues; it is
  // refused and counted.
  write("asked again");
  EXPECT_EQ(session->pendingClipboardWrite()->text, "asked");
  EXPECT_EQ(session->pendingClipboardWrite()->refusedWrites, 1);
  // Copies the pending text and stores "allow" under the host's id, so the next write from this
  // host goes through without a question.
  model->answerRemoteClipboardWrite(RemoteClipboardAnswer::alwaysForHost, *session);
  EXPECT_FALSE(session->pendingClipboardWrite());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "asked");
  EXPECT_EQ(UserDefaults(directory / "preferences.json").object(RemoteClipboardPreferences::hostChoicesKey),
            (nlohmann::json{{host.id.uuidString(), "allow"}}));

  write("remembered");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "remembered");
  EXPECT_FALSE(session->pendingClipboardWrite());

  // The host still has its stored "allow" here, so this shows that the mode "never" outranks it.
  model->remoteClipboard().setMode(RemoteClipboardPreferences::Mode::never);
  write("dropped");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "remembered");
  EXPECT_FALSE(session->pendingClipboardWrite());

  // The host's choice is removed first, so the copy below can be due to the mode alone.
  model->remoteClipboard().forgetHostChoices();
  model->remoteClipboard().setMode(RemoteClipboardPreferences::Mode::always);
  write("always");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "always");
  EXPECT_FALSE(session->pendingClipboardWrite());
  RemoteClipboardPreferences reloaded(std::make_shared<UserDefaults>(directory / "preferences.json"));
  EXPECT_EQ(reloaded.mode(), RemoteClipboardPreferences::Mode::always);
  EXPECT_TRUE(reloaded.hostChoices().empty());
}

// A server writes an innocent text, then many writes of a text that would run a command when
// pasted: the banner shows the first write with its length, counts the rest, and "Allow Once"
// copies the write it showed.
TEST_F(RemoteClipboardIntegration, TheBannerShowsTheWriteThatAllowCopies) {
  const auto session = openConnected();
  QGuiApplication::clipboard()->setText("before");
  RemoteClipboardBanner banner(*model, session);
  // The first write opens the question and the loop's 200 arrive while it is open, hence the count
  // in the banner. The shell variable stays set in the session and is used again further down.
  session->sendText(
      "printf '\\033]52;c;%s\\007' $(printf 'innocent' | base64); "
      "hostile=$(printf 'harmless words\\032touch FILE\\017' | base64); "
      "for i in $(seq 200); do printf '\\033]52;c;%s\\007' \"$hostile\"; done; echo done-$((6*7))\n");
  ASSERT_TRUE(pumpUntil([&] { return session->recentOutputText().find("done-42") != std::string::npos; }));
  ASSERT_TRUE(session->pendingClipboardWrite().has_value());
  EXPECT_EQ(session->pendingClipboardWrite()->text, "innocent");
  EXPECT_EQ(banner.preview().toStdString(),
            "“innocent” (8 characters)\n200 more writes were refused while this question was open");
  banner.button(0)->click();
  EXPECT_FALSE(session->pendingClipboardWrite());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "innocent");

  // The next write asks afresh and shows its controls.
  session->sendText("printf '\\033]52;c;%s\\007' \"$hostile\"; echo again-$((6*7))\n");
  ASSERT_TRUE(pumpUntil([&] { return session->recentOutputText().find("again-42") != std::string::npos; }));
  // Octal 032 and 017 are the bytes 0x1a and 0x0f, shown here as visible escapes. The length
  // counts each as one character: 14 for "harmless words", 10 for "touch FILE" and 2 controls make
  // 26.
  EXPECT_EQ(banner.preview().toStdString(), "“harmless words\\x1atouch FILE\\x0f” (26 characters)");
  banner.button(0)->click();
  // The clipboard receives the raw control characters; the escapes belong to the preview alone.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "harmless words\x1atouch FILE\x0f");
}

// Connection details against a server that offers only legacy algorithms.
class ConnectionDetailsIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OffscreenApplication::start(); }
  static void TearDownTestSuite() { OffscreenApplication::stop(); }
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override {
    // Runs the jobs still queued before the executor is taken out.
    executor->drain();
    MainExecutor::install(nullptr);
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
};

TEST_F(ConnectionDetailsIntegration, ALegacyServerConnectsOnlyWithTheLegacyFlagAndIsFlagged) {
  CVL_REQUIRE_SSHD();
  // The server accepts a single algorithm of each kind, so a client that leaves out any one of
  // them cannot agree on a connection.
  SshdServer server(withConfig({"KexAlgorithms diffie-hellman-group14-sha1", "HostKeyAlgorithms ssh-rsa",
                                "Ciphers aes128-cbc", "MACs hmac-sha2-256"}));
  LibSSH2Transport transport;
  auto options = [](bool legacy) {
    SSHConnectionOptions value;
    value.algorithms = SSHAlgorithmPolicy::standard(legacy);
    return value;
  };
  // The standard policy without the legacy flag shares too little with this server, so the
  // connection attempt throws. The same call with the flag succeeds.
  EXPECT_ANY_THROW(transport.connectWithOptions(endpointOf(server), passwordOf(server), options(false), acceptAll));
  const auto connection = transport.connectWithOptions(endpointOf(server), passwordOf(server), options(true), acceptAll);
  const auto algorithms = connection->negotiatedAlgorithms();
  ASSERT_TRUE(algorithms);
  // Three of the four negotiated algorithms are listed as legacy; hmac-sha2-256 is not.
  EXPECT_EQ(legacyAlgorithmNames(*algorithms),
            (std::vector<std::string>{"diffie-hellman-group14-sha1", "ssh-rsa", "aes128-cbc"}));
  // Both directions use the same MAC, so its name appears once. A CBC cipher needs a separate MAC,
  // so the fallback text is not used.
  EXPECT_EQ(algorithmPairText(algorithms->macClientToServer, algorithms->macServerToClient, "built into the cipher"),
            "hmac-sha2-256");
  {
    // The inner scope ends the button and this reference to the session before the connection is
    // closed below.
    auto session = std::make_shared<TerminalSession>("legacy", TerminalTheme::builtIns().front(), false);
    session->start(connection->openShell("xterm-256color", 80, 24), connection);
    SessionInfoButton button(session);
    EXPECT_TRUE(button.showsLegacy());
    button.setShowing(true);
    ASSERT_NE(button.infoView(), nullptr);
    EXPECT_EQ(button.infoView()->warning().toStdString(),
              "This connection uses legacy algorithms: diffie-hellman-group14-sha1, ssh-rsa, aes128-cbc");
    EXPECT_EQ(button.infoView()->value("Cipher").toStdString(), "aes128-cbc");
    button.setShowing(false);
    session->close();
  }
  connection->close();
}

}  // namespace
}  // namespace cvl
