/*
 * Checks the view of trusted host authorities, revoked keys and known hosts, and the editor that
 * adds authority lines. Rows are put straight into the model's database, and after the window has
 * settled the tests compare the view's lists and widgets with them. The editor is driven through
 * its fields and button, and what it accepted is read back from the database.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Trust/KnownHostsView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/Trust/HostAuthorityEntry.h"

namespace cvl {
namespace {

// Key data without the algorithm name; the tests put that in front where a whole line is needed,
// as in "ssh-ed25519 " + kKey1.
const std::string kKey1 = "AAAAC3NzaC1lZDI1NTE5AAAAIAWnUTUMhWoyMLmotUKBUAOvB3E4wVGSoMFbZQCxFSDC";
const std::string kKey2 = "AAAAC3NzaC1lZDI1NTE5AAAAIFib58N1xDPdYRiDbugzpEl6TF8Pdb2Xm21yR+KuQ93B";
const std::string kKey3 = "AAAAC3NzaC1lZDI1NTE5AAAAIDTGzD5xm9UjoS4G74kF4c7VOiTMLHDMnNeSu6QtLa+e";
const std::string kECDSA =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBK/ufB7IlfW2L9/Wh0qInpAuxuHwa/QL9xXbTSsD4DLravp4ypDPjEhWPvs8m8"
    "WYbrFW+X1EwwWGTDlo0/g0+/4=";

// Base classes are built before members, so the model from the fixture exists when the view below
// is created from it.
class KnownHostsViewTest : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  // A stored known host; two keys of one endpoint are stored as rows, as sync can bring them.
  void trust(const std::string& host, std::int64_t port, const std::string& algorithm, const std::string& key) {
    // Host, algorithm, key text and fingerprint are taken from the presented key instead of the
    // raw arguments, so the stored fields agree with each other.
    const PresentedHostKey presented(host, port, algorithm, key);
    KnownHost record;
    record.host = presented.host();
    record.port = port;
    record.algorithm = presented.algorithm();
    record.keyBase64 = presented.keyBase64();
    record.fingerprint = presented.fingerprint();
    record.firstSeen = Date::clock::now();
    model->database().saveRecord(std::move(record), Date::clock::now());
  }

  // Flattens each host to one string, such as "a:22 ssh-ed25519", so that order and content are
  // checked in a single comparison.
  std::vector<std::string> endpoints() const {
    std::vector<std::string> result;
    for (const auto& host : view->knownHosts()) result.push_back(host.endpointText() + " " + host.algorithm);
    return result;
  }

  // Counts widgets by object name, at any depth below the view.
  int rows(const char* name) const { return static_cast<int>(view->findChildren<QWidget*>(name).size()); }

  std::unique_ptr<KnownHostsView> view = std::make_unique<KnownHostsView>(*model);
};

TEST_F(KnownHostsViewTest, EmptyDatabaseShowsTheSectionsAndTheEmptyText) {
  view->show();
  settle();
  QStringList headers;
  for (auto* box : view->findChildren<QGroupBox*>()) headers << box->title();
  EXPECT_EQ(headers, (QStringList{"Trusted Host CAs", "Revoked Keys", "Known Hosts"}));
  EXPECT_NE(view->findChild<QPushButton*>("addTrustedCA"), nullptr);
  EXPECT_NE(view->findChild<QPushButton*>("addRevokedKey"), nullptr);
  ASSERT_NE(view->findChild<QLabel*>("emptyKnownHosts"), nullptr);
  // Counts cannot be negative, so a sum of 0 means that both kinds of row are absent.
  EXPECT_EQ(rows("knownHostRow") + rows("authorityRow"), 0);
}

TEST_F(KnownHostsViewTest, KnownHostsAreOrderedByHostPortAndAlgorithmAndRemovedBySoftDelete) {
  // Stored out of order on purpose: "b" comes first, and the two keys of a:22 come last with their
  // algorithms reversed. The expected list can only come from sorting.
  trust("b", 22, "ssh-ed25519", kKey1);
  trust("a", 2222, "ssh-ed25519", kKey2);
  trust("a", 222, "ssh-ed25519", kKey3);
  trust("a", 22, "ssh-ed25519", kKey3);
  trust("a", 22, "ecdsa-sha2-nistp256", kECDSA);
  view->resize(600, 700);
  view->show();
  settle();
  EXPECT_EQ(endpoints(), (std::vector<std::string>{"a:22 ecdsa-sha2-nistp256", "a:22 ssh-ed25519",
                                                   "a:222 ssh-ed25519", "a:2222 ssh-ed25519", "b:22 ssh-ed25519"}));
  EXPECT_EQ(rows("knownHostRow"), 5);
  EXPECT_EQ(view->findChild<QLabel*>("emptyKnownHosts"), nullptr);
  saveScreenshot(*view, "known-hosts");

  // Loops over a copy, because each removal can change the list the view returns.
  for (const auto& host : std::vector(view->knownHosts())) view->removeKnownHost(host);
  settle();
  EXPECT_TRUE(view->knownHosts().empty());
  EXPECT_NE(view->findChild<QLabel*>("emptyKnownHosts"), nullptr) << "the empty text comes back";
  // Two keys were stored for this endpoint; the database lookup must find neither, so the rows are
  // gone from more than the view.
  EXPECT_TRUE(model->database().knownHostsForEndpoint("a", 22).empty());
}

TEST_F(KnownHostsViewTest, AuthoritiesGoToTheirMarkersSectionAndCopyTheirLine) {
  using Marker = HostKeyAuthority::Marker;
  const auto now = Date::clock::now();
  // The "*.b.com" authority goes in before "*.a.com", so the order checked below is not the order
  // of insertion.
  addAuthorityLine(model->database(), "ssh-ed25519 " + kKey1, Marker::certAuthority, "*.b.com", now);
  addAuthorityLine(model->database(), "ssh-ed25519 " + kKey2 + " my ca", Marker::certAuthority, "*.a.com", now);
  addAuthorityLine(model->database(), "ssh-ed25519 " + kKey3, Marker::revoked, "*", now);
  view->show();
  settle();
  // The list holds both markers, ordered here by pattern: "*", "*.a.com", "*.b.com". Index 2 is
  // therefore the first authority added.
  ASSERT_EQ(view->authorities().size(), 3u);
  EXPECT_EQ(view->authorities()[0].hostPatterns, "*");
  EXPECT_EQ(view->authorities()[1].hostPatterns, "*.a.com");
  // The boxes come in the order of their headings: index 0 is the trusted CAs and index 1 the
  // revoked keys.
  const auto sections = view->findChildren<QGroupBox*>();
  EXPECT_EQ(sections[0]->findChildren<QWidget*>("authorityRow").size(), 2u);
  EXPECT_EQ(sections[1]->findChildren<QWidget*>("authorityRow").size(), 1u);
  view->copyKnownHostsLine(view->authorities()[2]);
  // The copied line is put together from marker, patterns and key. This authority was added
  // without a comment, so nothing follows the key.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "@cert-authority *.b.com ssh-ed25519 " + kKey1);
}

TEST_F(KnownHostsViewTest, AuthorityEditorChecksTheLineAndItsPatterns) {
  using Marker = HostKeyAuthority::Marker;
  TemporaryDirectory folder;
  const auto key = folder / "host";
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}).exitCode, 0);
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (folder / "ca").string()}).exitCode, 0);
  // Signs host.pub with the CA key made above; -h makes it a host certificate, and ssh-keygen
  // writes it to host-cert.pub. Both key pairs must exist by now.
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-s", (folder / "ca").string(), "-I", "web", "-h", "-n", "web",
                        key.string() + ".pub"})
                .exitCode,
            0);
  const auto certificate = readTextFile(folder / "host-cert.pub");

  // An error of nullopt means the editor must accept the input.
  struct Case {
    std::string patterns;
    std::string line;
    std::optional<std::string> error;
  };
  // All cases go to an editor for trusted CAs. The one accepted case has blanks around both the
  // pattern and the line, which must be trimmed. The @revoked line is well formed and is refused
  // only because its marker belongs to the other list.
  const std::vector<Case> cases{
      {"", "ssh-ed25519 " + kKey1, "Enter host patterns without spaces, such as *.example.com."},
      {"  ", "ssh-ed25519 " + kKey1, "Enter host patterns without spaces, such as *.example.com."},
      {"a.com, b.com", "ssh-ed25519 " + kKey1, "Enter host patterns without spaces, such as *.example.com."},
      {"!a.com", "ssh-ed25519 " + kKey1, "Enter host patterns without spaces, such as *.example.com."},
      {"*", "@trusted * ssh-ed25519 " + kKey1, "Only @cert-authority and @revoked lines are supported."},
      {"*", certificate, "Paste the CA's public key, not a certificate."},
      {"*", "not a key", "Paste a public key line, such as \"ssh-ed25519 AAAA… ca\", or a known_hosts "
                         "@cert-authority line."},
      {"  *.example.com\t", "\n ssh-ed25519 " + kKey1 + " ca \n", std::nullopt},
      {"*", "@revoked *.old.com ssh-ed25519 " + kKey2,
       "The line's marker does not match this list. Add @cert-authority lines as a trusted CA and @revoked lines as a "
       "revoked key."},
  };
  for (const auto& c : cases) {
    // A new editor for each case keeps an error or a result from carrying over to the next.
    HostAuthorityEditorView editor(*model, Marker::certAuthority);
    editor.patternsField()->setText(QString::fromStdString(c.patterns));
    editor.keyEditor()->setPlainText(QString::fromStdString(c.line));
    editor.actionButton()->click();
    if (c.error) {
      ASSERT_TRUE(editor.error()) << c.line;
      EXPECT_EQ(editor.error()->toStdString(), *c.error) << c.line;
      // Rejected is also the value of a dialog that has not been finished, so this shows that the
      // click did not accept it.
      EXPECT_EQ(editor.result(), QDialog::Rejected);
    } else {
      EXPECT_EQ(editor.error(), std::nullopt) << c.line;
      EXPECT_EQ(editor.result(), QDialog::Accepted);
    }
  }
  // A full line brings its own patterns; the Hosts field is ignored for it.
  HostAuthorityEditorView revoked(*model, Marker::revoked);
  revoked.patternsField()->setText("ignored");
  revoked.keyEditor()->setPlainText(QString::fromStdString("@revoked *.old.com ssh-ed25519 " + kKey2));
  revoked.actionButton()->click();
  EXPECT_EQ(revoked.result(), QDialog::Accepted);
  // Two rows in total, one from the accepted case and one from the revoked editor, show that the
  // refused cases stored nothing. Sorting with the view's own order makes the indexes below
  // independent of the fetch order.
  auto stored = model->database().fetchRecords<HostKeyAuthority>();
  std::sort(stored.begin(), stored.end(), &KnownHostsView::authorityOrder);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].hostPatterns, "*.example.com");
  EXPECT_EQ(stored[0].marker, "cert-authority");
  EXPECT_EQ(stored[1].hostPatterns, "*.old.com");
  EXPECT_EQ(stored[1].marker, "revoked");

  HostAuthorityEditorView blank(*model, Marker::revoked);
  // Spaces and line breaks alone count as empty, so the button stays disabled and no error is
  // needed.
  blank.keyEditor()->setPlainText(" \n \n");
  EXPECT_FALSE(blank.actionButton()->isEnabled());
  EXPECT_EQ(blank.windowTitle(), "Add Revoked Key");
}

}  // namespace
}  // namespace cvl
