/*
 * Records a live session into a log store and checks the saved files against each other. Each test
 * connects the session to a shell, one local and one behind sshd, and hands over to a shared
 * routine that types a command, stops the recording and reads the log back. The raw file serves as
 * the reference: cleaned by a separate ANSIStripper, it must give the same lines as the text file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/ANSIStripper.h"
#include "CVLTerminal/SessionLogs/LogTimestamp.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "CVLTerminal/SessionLogs/SessionLogWriter.h"
#include "CVLTerminal/tests/integration/OffscreenSessionTest.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTerminal/tests/unit/SessionLogFileText.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Real sessions recorded through the session's output tap.
class SessionLogRecording : public OffscreenSessionTest {
 protected:
  // A colour program runs while the session records; then the log is checked against what the
  // shell sent.
  void recordColourProgram() {
    ASSERT_EQ(session_->state(), TerminalSession::State::connected());
    SessionLogWriter::Options options;
    // Without the raw file there would be nothing to clean and compare below.
    options.raw = true;
    auto writer = store_.makeWriter(session_->id(), std::nullopt, "recorded", options, {});
    const auto id = writer->currentInfo().id;
    session_->startRecording(writer);
    session_->sendText(
        "printf '\\033[31mred\\033[0m \\033[1;44mbold blue\\033[0m\\r\\n'; ls --color=always -d / /usr; "
        "printf '\\033]0;a title\\007progress 10%%\\rprogress 100%%\\n'; echo done-$((6*7))\r");
    // The echoed command shows done-$((6*7)), so done-42 appears only when the shell has run it
    // all.
    ASSERT_TRUE(spinUntil([&] { return session_->recentOutputText().find("done-42") != std::string::npos; }));
    session_->stopRecording();
    // The files are read only after the writer has drained, so that they hold the complete
    // recording.
    writer->drain();
    ASSERT_FALSE(writer->lastError());

    const std::string raw = readAll(store_.fileURL(id, SessionLogStore::FileKind::raw));
    EXPECT_NE(raw.find("\x1b[31mred"), std::string::npos);
    const auto lines = linesOf(readAll(store_.fileURL(id, SessionLogStore::FileKind::text)));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().starts_with("# CorvelSSH session log: recorded, started "));
    EXPECT_EQ(lines.back().substr(LogTimestamp::prefixLength(lines.back())), "### Recording stopped.");

    // Every recorded line has its prefix; without it the text is the cleaned raw output.
    std::string withoutPrefixes;
    // Leaves out the header line and the closing "Recording stopped" line: with five lines, i runs
    // from 1 to 3.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      ASSERT_EQ(LogTimestamp::prefixLength(lines[i]), 26u) << lines[i];
      withoutPrefixes += lines[i].substr(26) + "\n";
    }
    // Cleaned in the session's width, as the writer was told it.
    ANSIStripper stripper;
    stripper.setColumns(static_cast<int>(session_->terminalSize().columns));
    std::string cleaned;
    stripper.feed(bytesFromString(raw), [&](ByteView line) { cleaned += stringFromBytes(line) + "\n"; });
    // Hands over a last line that has no newline, such as the prompt waiting for input.
    stripper.flushLine([&](ByteView line) { cleaned += stringFromBytes(line) + "\n"; });
    EXPECT_EQ(withoutPrefixes, cleaned);
    EXPECT_NE(cleaned.find("red bold blue\n"), std::string::npos);
    // The carriage return makes 100% overwrite 10%, so one line remains; the newline in front
    // shows that the title sequence left no text behind.
    EXPECT_NE(cleaned.find("\nprogress 100%\n"), std::string::npos);
    EXPECT_EQ(cleaned.find('\x1b'), std::string::npos);

    const auto info = store_.readInfo(id);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->endedAt);
    EXPECT_EQ(info->rawBytes, raw.size());
  }

  TemporaryDirectory folder_;
  // Must stay below folder_, whose path its initializer uses; members are built in the order of
  // declaration.
  SessionLogStore store_{folder_.path() / "SessionLogs"};
};

TEST_F(SessionLogRecording, LocalShell) {
  session_->start(LocalShell::start("/bin/sh", 120, 24, {}));
  recordColourProgram();
}

TEST_F(SessionLogRecording, SshdSession) {
  if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
  // A counter-mode cipher: libssh2 keeps a few bytes per AES-GCM key exchange.
  SshdServer::Options options;
  options.configLines = {"Ciphers aes256-ctr"};
  SshdServer server(options);
  auto ssh = LibSSH2Transport().connectWithOptions(
      {server.host(), server.port(), server.username()},
      {SSHAuthMethod::password(SecretBytes(std::string_view(server.password())))}, {},
      [](const HostKey&) { return HostKeyDecision::accept; });
  session_->start(ssh->openShell("xterm-256color", 120, 24), ssh);
  // A failed ASSERT inside leaves only that function, so the session is still ended below.
  recordColourProgram();
  session_->end();
}

}  // namespace
}  // namespace cvl
