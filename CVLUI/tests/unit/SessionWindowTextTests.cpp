/*
 * Checks the functions that turn session state into what the session window shows or types: upload
 * names and paths, legacy algorithm warnings, paste and clipboard previews, tab widths, margin
 * backdrop layers and tunnel texts. They are called directly with plain values, without a
 * connection or a window. Most tests are tables of input and exact expected output, so a change of
 * wording or of a limit has to be made here too.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/TerminalMarginBackdrop.h"
#include "CVLUI/Session/TunnelsViews.h"
#include "CVLUIModel/Session/RemoteUploadName.h"

namespace cvl {
namespace {

struct NameCase {
  std::string name;
  std::size_t maxLength;
  std::string expected;
};

// Letters and digits of any script, dots, underscores and dashes are kept, and each other
// character becomes one underscore, so the space and both parentheses in "my file (1).txt" give
// three. Leading dots and dashes are then missing from the result, but a leading underscore stays:
// "-_x" becomes "_x". If nothing is left the name is "file". The length limit cuts from the end
// without sparing the extension: nine characters of "report.tar.gz" are "report.ta".
TEST(SessionRemoteUploadName, SanitizesNames) {
  const std::string hundred(100, 'a');
  const NameCase cases[] = {
      {"my file (1).txt", 80, "my_file__1_.txt"},
      {".bashrc", 80, "bashrc"},
      {"--rf", 80, "rf"},
      {"...", 80, "file"},
      {"", 80, "file"},
      {".-.-", 80, "file"},
      {"résumé.pdf", 80, "résumé.pdf"},
      {hundred, 80, std::string(80, 'a')},
      {"_hidden", 80, "_hidden"},
      {"-_x", 80, "_x"},
      {"Отчёт 2024 ٣.txt", 80, "Отчёт_2024_٣.txt"},
      {"photo🙂.png", 80, "photo_.png"},
      {"a/b\\c\"d'e\x01", 80, "a_b_c_d_e_"},
      {"report.tar.gz", 9, "report.ta"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteUploadName::sanitized(c.name, c.maxLength), c.expected) << c.name;
}

// The path joins folder, "corvel-", token and sanitized name, adding a slash just when the folder
// does not end in one. Text needing quotes goes into single quotes, where a shell expands nothing.
// An apostrophe cannot appear inside them, so the quotes are closed, an escaped apostrophe is
// added and they are opened again. Accented letters need no quoting.
TEST(SessionRemoteUploadName, BuildsPathsAndQuotesOnlyWhatAShellNeeds) {
  EXPECT_EQ(RemoteUploadName::path("/tmp", "report 2024.pdf", "3f2a9c1b"), "/tmp/corvel-3f2a9c1b-report_2024.pdf");
  EXPECT_EQ(RemoteUploadName::path("/tmp/", "report 2024.pdf", "3f2a9c1b"), "/tmp/corvel-3f2a9c1b-report_2024.pdf");
  EXPECT_EQ(RemoteUploadName::path("/", "x", "00000000"), "/corvel-00000000-x");
  const std::pair<std::string, std::string> quoting[] = {
      {"/tmp/corvel-3f2a9c1b-a.txt", "/tmp/corvel-3f2a9c1b-a.txt"},
      {"/srv/a+b=c:d,e@f_g-h.txt", "/srv/a+b=c:d,e@f_g-h.txt"},
      {"/srv/naïve/é", "/srv/naïve/é"},
      {"/my dir/a", "'/my dir/a'"},
      {"/it's", "'/it'\\''s'"},
      {"/a;rm -rf ~", "'/a;rm -rf ~'"},
  };
  for (const auto& [path, typed] : quoting) EXPECT_EQ(RemoteUploadName::quotedIfNeeded(path), typed) << path;
}

// All the arguments are strings passed on by position, so a swapped pair would compile without a
// warning.
SSHNegotiatedAlgorithms algorithms(std::string kex, std::string hostKey, std::string c1, std::string c2,
                                   std::string m1, std::string m2) {
  return {kex, hostKey, c1, c2, m1, m2};
}

// Names come out in the order key exchange, host key, ciphers, MACs, and one used in both
// directions is listed once. Matching is exact, so "SSH-RSA" is not reported. Empty MAC names, as
// with ciphers that authenticate by themselves, add nothing.
TEST(ConnectionDetails, LegacyNamesInOrderOnceAndExactly) {
  const std::pair<SSHNegotiatedAlgorithms, std::vector<std::string>> cases[] = {
      {algorithms("curve25519-sha256", "ssh-rsa", "aes128-cbc", "aes128-cbc", "hmac-sha2-256", "hmac-sha2-256"),
       {"ssh-rsa", "aes128-cbc"}},
      {algorithms("diffie-hellman-group14-sha1", "ssh-ed25519", "aes256-gcm@openssh.com", "aes256-cbc", "", ""),
       {"diffie-hellman-group14-sha1", "aes256-cbc"}},
      {algorithms("curve25519-sha256", "rsa-sha2-256", "chacha20-poly1305@openssh.com",
                  "chacha20-poly1305@openssh.com", "", ""),
       {}},
      {algorithms("curve25519-sha256", "SSH-RSA", "aes128-ctr", "aes128-ctr", "hmac-sha1-etm@openssh.com", "hmac-sha1"),
       {"hmac-sha1-etm@openssh.com", "hmac-sha1"}},
  };
  for (const auto& [negotiated, expected] : cases) EXPECT_EQ(legacyAlgorithmNames(negotiated), expected);
  EXPECT_EQ(legacyWarningText({"ssh-rsa", "aes128-cbc"}).toStdString(),
            "This connection uses legacy algorithms: ssh-rsa, aes128-cbc");
}

// The fallback is used when both directions are empty; equal names are shown once.
TEST(ConnectionDetails, PairTextJoinsDifferentDirectionsAndFallsBackWhenEmpty) {
  EXPECT_EQ(algorithmPairText("aes128-ctr", "aes128-ctr", ""), "aes128-ctr");
  EXPECT_EQ(algorithmPairText("aes128-ctr", "aes256-ctr", ""), "aes128-ctr / aes256-ctr");
  EXPECT_EQ(algorithmPairText("", "", "built into the cipher"), "built into the cipher");
  EXPECT_EQ(algorithmPairText("", "", ""), "");
}

// The preview takes at most three non-blank lines of 60 characters each. CR, LF and CRLF all end a
// line, blank lines are passed over, and leading spaces are kept. With five lines "a" to "e", the
// first three are shown and "…" stands for the rest. Text with nothing but blank lines leaves the
// sentence alone.
TEST(SessionPastePreview, ShowsTheFirstNonBlankLinesCut) {
  const std::string sentence = "Each line may run as a command as soon as it is pasted.";
  const std::string sixty(60, 'x');
  // Lengths count characters, not bytes: 59 "e" and one "é" fill a line, so the second "é" is cut.
  // A control counts as the four characters it is shown as: 58 "c" plus "\x7f" would make 62, so
  // the cut falls after "\x".
  const std::pair<std::string, std::string> cases[] = {
      {"ls\r\n\r\n  \n", sentence + "\n\nls"},
      {"a\nb\nc\nd\ne\n", sentence + "\n\na\nb\nc\n…"},
      {sixty + "\n", sentence + "\n\n" + sixty},
      {sixty + "y\n", sentence + "\n\n" + sixty + "…"},
      {" \t\n\r\n\r", sentence},
      {"one\rtwo", sentence + "\n\none\ntwo"},
      {"  indented\n", sentence + "\n\n  indented"},
      {std::string(59, 'e') + "éé\n", sentence + "\n\n" + std::string(59, 'e') + "é…"},
      // Controls are named after the sentence and shown where they stand, counted as shown.
      {"harmless words\x1atouch FILE\x0f",
       sentence + " It holds control characters, which are left out: \\x1a \\x0f\n\nharmless words\\x1atouch FILE\\x0f"},
      {"\x03\n\t\n" + std::string(58, 'c') + "\x7f",
       sentence + " It holds control characters, which are left out: \\x03 \\x7f\n\n\\x03\n" + std::string(58, 'c') +
           "\\x…"},
  };
  for (const auto& [text, preview] : cases) EXPECT_EQ(pastePreview(text, 3, 60), preview) << text;
}

// The start of the write with its controls shown, cut in characters as shown, and its whole length.
TEST(SessionClipboardWritePreview, ShowsTheStartAndTheLength) {
  // The limit of ten applies to the text as shown, while the number in brackets counts the
  // original characters. In "two\nlines" the newline is shown as four characters, so "two", "\x0a"
  // and "lin" make ten, yet the length is 9. Unlike the paste preview, a newline is shown here as
  // a control.
  const std::pair<std::string, std::string> cases[] = {
      {"", "“” (0 characters)"},
      {"é", "“é” (1 character)"},
      {"two\nlines", "“two\\x0alin…” (9 characters)"},
      {"harmless words\x1atouch FILE\x0f", "“harmless w…” (26 characters)"},
      {"a\x1b[201~b", "“a\\x1b[201~…” (8 characters)"},
      {std::string(10, 'x'), "“xxxxxxxxxx” (10 characters)"},
      {std::string(11, 'x'), "“xxxxxxxxxx…” (11 characters)"},
  };
  for (const auto& [text, preview] : cases) EXPECT_EQ(clipboardWritePreview(text, 10), preview) << text;
  EXPECT_EQ(refusedWritesText(0), "");
  EXPECT_EQ(refusedWritesText(1), "1 more write was refused while this question was open");
  EXPECT_EQ(refusedWritesText(2000), "2000 more writes were refused while this question was open");
}

// The second number counts the other sessions that receive the paste, so 2 gives a title with 3.
// At zero the title counts lines instead.
TEST(SessionPastePreview, TitleCountsLinesOrReceivingSessions) {
  EXPECT_EQ(pasteConfirmationTitle(5, 0), "Paste 5 lines?");
  EXPECT_EQ(pasteConfirmationTitle(1, 0), "Paste 1 line?");
  EXPECT_EQ(pasteConfirmationTitle(5, 2), "Paste into 3 sessions?");
  EXPECT_EQ(pasteConfirmationTitle(1, 1), "Paste into 2 sessions?");
}

// Widths stay between 120 and 220: ten tabs in 1000 would get 100 each and are raised to 120, and
// a lone tab stops at 220. Four tabs in 800 get 194 instead of 200, so part of the bar is not
// shared out. Zero tabs must not divide by zero.
TEST(SessionTabBar, TabWidthSharesTheBarWithinLimits) {
  EXPECT_EQ(SessionTabBar::tabWidth(0, 600), 220);
  EXPECT_EQ(SessionTabBar::tabWidth(1, 600), 220);
  EXPECT_EQ(SessionTabBar::tabWidth(10, 1000), 120);
  EXPECT_EQ(SessionTabBar::tabWidth(4, 800), 194);
}

// Without transparency there is no blur and the colour is solid, whatever the theme says. At
// opacity 0.8 a blur of 0 still gives a full blur layer, and 0.2 gives one at 0.4; at 0.95 with no
// blur the layer is dropped.
TEST(SessionMarginBackdrop, OpacityAndBlurFollowTheTheme) {
  struct Case {
    double opacity;
    double blur;
    bool transparent;
    TerminalMarginBackdrop::Layers expected;
  };
  const Case cases[] = {
      {1, 0.7, true, {false, 0, 1}},
      {0.8, 0, true, {true, 1, 0.8}},
      {0.95, 0, true, {false, 0, 0.95}},
      {0.8, 0.2, true, {true, 0.4, 0.8}},
      {0.8, 0.2, false, {false, 0, 1}},
  };
  for (const auto& c : cases) {
    TerminalTheme theme = TerminalTheme::builtIns().front();
    theme.setBackgroundOpacity(c.opacity);
    theme.setBlur(c.blur);
    // A fully opaque theme is passed as not transparent, whatever the row asks for.
    const auto layers = TerminalMarginBackdrop::layers(theme, c.transparent && c.opacity < 1);
    EXPECT_EQ(layers.blur, c.expected.blur) << c.opacity << " " << c.blur;
    EXPECT_DOUBLE_EQ(layers.blurOpacity, c.expected.blurOpacity) << c.opacity << " " << c.blur;
    EXPECT_DOUBLE_EQ(layers.colorOpacity, c.expected.colorOpacity) << c.opacity << " " << c.blur;
  }
}

PortForwardRule rule(std::string kind, std::string bind) {
  PortForwardRule value;
  value.kind = std::move(kind);
  value.bindAddress = std::move(bind);
  return value;
}

// IPv6 addresses get brackets once, even if the rule already has them. The port is a separate
// argument, not read from the rule.
TEST(TunnelRowText, ListeningEndpointsAndCounters) {
  EXPECT_EQ(TunnelRow::listeningText(rule("local", "::1"), 8080), "Listening on [::1]:8080");
  EXPECT_EQ(TunnelRow::listeningText(rule("remote", "0.0.0.0"), 40123), "Listening on the server at 0.0.0.0:40123");
  EXPECT_EQ(TunnelRow::listeningText(rule("dynamic", "[::1]"), 1080), "Listening on [::1]:1080");
  const auto zero = TunnelRow::countersText({});
  // A reverse search from position 0 can match just there, so this tests how the text starts
  // without fixing what follows.
  EXPECT_EQ(zero.rfind("0 active · 0 total · ", 0), 0u) << zero;
  EXPECT_EQ(zero.find("failed"), std::string::npos);
  // The first two counts are the largest 64-bit values, to show that the text still forms around
  // them.
  SSHForwardStats busy{~0ull, ~0ull, 2, 7, 3};
  const auto text = TunnelRow::countersText(busy);
  EXPECT_EQ(text.rfind("2 active · 7 total · ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(" · 3 failed")) << text;
  EXPECT_FALSE(TunnelRow::isKnownKind(rule("Local", "127.0.0.1")));
}

TEST(TunnelRowText, SidePanelStatusTexts) {
  using Status = TunnelManager::Status;
  EXPECT_EQ(SessionSidePanel::tunnelStatusText(Status::running(5000)), "Running on port 5000");
  // The failure message is shown unchanged, without a prefix.
  EXPECT_EQ(SessionSidePanel::tunnelStatusText(Status::failed("The forward could not be started: no")),
            "The forward could not be started: no");
  EXPECT_EQ(SessionSidePanel::tunnelStatusText(Status::starting()), "Starting");
  EXPECT_EQ(SessionSidePanel::tunnelStatusText(Status::stopped()), "Stopped");
}

}  // namespace
}  // namespace cvl
