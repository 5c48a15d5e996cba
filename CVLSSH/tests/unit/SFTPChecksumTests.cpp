/*
 * Checks SHA-256 digests of remote and local files. The remote side runs sha256sum through an SSH
 * session and falls back to shasum when the first result is unusable, so the scripted session
 * records the commands and hands out results in order. The local side hashes real files in a
 * temporary directory. Fixed digests of the empty input and of "abc" give answers that do not
 * depend on the code under test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <system_error>
#include <variant>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLSSH/tests/SFTPErrorPrinting.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Answers each command with the next scripted result (or throws the scripted error).
class ScriptedSession : public SSHSession {
 public:
  // An SSHError entry is thrown in place of a result. Calling front on an empty deque is
  // undefined, so a test must queue at least as many answers as the code will send commands.
  std::deque<std::variant<SSHCommandResult, SSHError>> answers;
  std::vector<std::string> commands;

  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    return nullptr;
  }
  SSHCommandResult execute(const std::string& command) override {
    commands.push_back(command);
    auto answer = answers.front();
    answers.pop_front();
    if (auto* error = std::get_if<SSHError>(&answer)) throw *error;
    return std::get<SSHCommandResult>(answer);
  }
  void close() override {}
};

SSHCommandResult printed(const std::string& text, std::int32_t status = 0) {
  return {bytesFromString(text), status};
}

TEST(SFTPChecksum, ShellQuotedIsTheSharedQuoting) {
  // Inside single quotes the shell leaves everything but the quote itself alone. A quote therefore
  // closes the string, adds an escaped quote and opens it again, while the newline, dollar,
  // backtick and backslash stay as they are. Empty text still yields '' so that the argument is
  // not lost.
  const std::pair<std::string, std::string> cases[] = {
      {"it's", "'it'\\''s'"}, {"", "''"}, {"/tmp/a b", "'/tmp/a b'"}, {"a\nb$`\\", "'a\nb$`\\'"}};
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(shellQuoted(text), quoted);
    EXPECT_EQ(shellQuoted(text), ShellQuote::quote(text));
  }
}

TEST(SFTPChecksum, RemoteCommandsInOrder) {
  ScriptedSession session;
  // Status 127 is the shell's "command not found", which here sends the lookup on to the second
  // tool.
  session.answers = {printed("", 127), printed(abcDigest + "  /home/o'neil/x\n")};
  EXPECT_EQ(SFTPChecksum::remoteSHA256("/home/o'neil/x", session), abcDigest);
  const std::vector<std::string> expected = {"sha256sum -- '/home/o'\\''neil/x' 2>/dev/null",
                                             "shasum -a 256 -- '/home/o'\\''neil/x' 2>/dev/null"};
  EXPECT_EQ(session.commands, expected);
}

TEST(SFTPChecksum, RemoteOutputAcceptedOrRejected) {
  std::string upper = abcDigest;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string spaced = abcDigest;
  spaced[10] = ' ';
  struct Case {
    SSHCommandResult first;
    std::optional<std::string> digest;
    std::size_t commands;
  };
  // Acceptance needs exit status 0 and 64 hex digits at the start, in either case; the result is
  // lower case. One leading backslash is skipped, two are not. The rejected rows have a space
  // among the digits, 63 digits, status 1, two backslashes, and a non-hex first byte with the
  // length still 64.
  const Case cases[] = {
      {printed(abcDigest + "  /srv/a b\n"), abcDigest, 1},
      {printed(upper + "  x\n"), abcDigest, 1},
      {printed(abcDigest), abcDigest, 1},
      // GNU marks the line of a name with a backslash or newline by one leading "\".
      {printed("\\" + abcDigest + "  /srv/a\\nb\n"), abcDigest, 1},
      {printed(spaced + "  x\n"), std::nullopt, 2},
      {printed(abcDigest.substr(0, 63)), std::nullopt, 2},
      {printed(abcDigest + "  x\n", 1), std::nullopt, 2},
      {printed("\\\\" + abcDigest), std::nullopt, 2},
      {printed("\xff" + abcDigest.substr(1)), std::nullopt, 2},
  };
  for (const Case& c : cases) {
    ScriptedSession session;
    // The second answer always fails, so a rejected first output shows up as no digest after two
    // commands.
    session.answers = {c.first, printed("", 1)};
    EXPECT_EQ(SFTPChecksum::remoteSHA256("/srv/a b", session), c.digest) << stringFromBytes(c.first.output);
    EXPECT_EQ(session.commands.size(), c.commands);
  }
}

TEST(SFTPChecksum, SessionErrorEndsWithoutSecondTool) {
  ScriptedSession session;
  // The second answer would have succeeded. A broken session must end the lookup, unlike a tool
  // that merely fails.
  session.answers = {SSHError::disconnected(), printed(abcDigest)};
  EXPECT_THROW(SFTPChecksum::remoteSHA256("/x", session), SSHError);
  EXPECT_EQ(session.commands.size(), 1u);
}

TEST(SFTPChecksum, LocalDigest) {
  TemporaryDirectory directory;
  EXPECT_EQ(SFTPChecksum::localSHA256(directory.writeFile("empty", "")), emptyDigest);
  EXPECT_EQ(SFTPChecksum::localSHA256(directory.writeFile("abc", "abc")), abcDigest);
  // Three reads of 4, 4 and 1 MiB.
  const std::string nine(9 * 1048576, 'x');
  // Hashing in pieces has to match the digest of the whole content taken at once.
  EXPECT_EQ(SFTPChecksum::localSHA256(directory.writeFile("nine", nine)),
            SFTPChecksum::hexDigest(sha256(bytesFromString(nine))));
  const auto missing = directory / "missing";
  EXPECT_EQ(sftpErrorOf([&] { SFTPChecksum::localSHA256(missing); }),
            SFTPError::localFile("cannot open " + missing.string()));
  // A directory exists but cannot be read as a file, and that failure is reported as a
  // std::system_error.
  EXPECT_THROW(SFTPChecksum::localSHA256(directory.path()), std::system_error);
}

}  // namespace
}  // namespace cvl
