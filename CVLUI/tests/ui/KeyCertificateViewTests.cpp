#include <gtest/gtest.h>

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <map>
#include <regex>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Credentials/KeyCertificateViews.h"
#include "CVLUI/tests/support/CredentialsFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// What ssh-keygen -L prints, by its field names; list fields hold one entry per line.
struct Listing {
  std::map<std::string, std::string> fields;
  std::map<std::string, std::vector<std::string>> lists;
};

Listing listCertificate(const std::string& output) {
  Listing listing;
  std::string list;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto text = Text::trimmingWhitespace(line);
    const auto indent = line.find_first_not_of(' ');
    if (indent >= 16 && !list.empty()) {
      listing.lists[list].push_back(text);
      continue;
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos) continue;
    const auto name = text.substr(0, colon);
    const auto value = Text::trimmingWhitespace(text.substr(colon + 1));
    listing.fields[name] = value;
    list = value.empty() ? name : "";
    if (!list.empty()) listing.lists[list];
  }
  return listing;
}

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& value : values) text += (text.empty() ? "" : ", ") + value;
  return text;
}

std::string localTime(std::uint64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString("yyyy-MM-ddTHH:mm:ss").toStdString();
}

class KeyCertificateViewTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  void SetUp() override {
    keyFile = makeKey("user", "ed25519");
    ca = makeKey("ca", "ed25519");
    key = storeKeyFile(keyFile, "deploy key");
  }

  std::vector<QString> statusTexts(QWidget& view) const {
    std::vector<QString> texts;
    for (auto* row : view.findChildren<QWidget*>("statusRow")) texts.push_back(labelText(row));
    return texts;
  }

  std::optional<std::string> storedCertificate() const {
    return database.fetchRecord<SSHKeyRecord>(key.id)->certificate;
  }

  std::filesystem::path keyFile;
  std::filesystem::path ca;
  SSHKeyRecord key;
};

TEST_F(KeyCertificateViewTest, AnAttachedCertificateIsShownFieldByFieldAsSshKeygenListsIt) {
  const auto line = certify(keyFile, ca,
                            {"-I", "deploy@corp", "-n", "deploy,ops", "-z", "4711", "-V", "20200101:20990101", "-O",
                             "force-command=/usr/bin/uptime", "-O", "source-address=10.0.0.0/8"});
  KeyCertificateView view(*model, key.id);
  EXPECT_EQ(view.windowTitle(), "Certificate of \"deploy key\"");
  EXPECT_EQ(view.attachButton()->text(), "Attach Certificate");
  EXPECT_FALSE(view.attachButton()->isEnabled());
  view.pasteField()->setPlainText(QString::fromStdString("\n" + line + "\n"));
  ASSERT_TRUE(view.attachButton()->isEnabled());
  view.attach();
  EXPECT_EQ(view.error(), std::nullopt);
  EXPECT_TRUE(view.pasteField()->toPlainText().isEmpty());
  ASSERT_TRUE(pumpUntil([&] { return view.attachButton()->text() == "Replace Certificate"; }));
  EXPECT_EQ(statusTexts(view), std::vector<QString>{"Valid now"});

  const auto certificate = SSHCertificate::parse(*storedCertificate());
  const auto listing = listCertificate(keygen({"-L", "-f", keyFile.string() + "-cert.pub"}).standardOutput);
  std::map<std::string, std::string> shown;
  for (const auto& field : CertificateDetailsSections::details(certificate)) shown[field.label] = field.value;
  for (const auto& field : CertificateDetailsSections::authority(certificate)) shown[field.label] = field.value;
  EXPECT_EQ(listing.fields.at("Type"), shown["Type"] + " user certificate");
  EXPECT_EQ(shown["Kind"], "User certificate");
  EXPECT_EQ(listing.fields.at("Key ID"), "\"" + shown["Key ID"] + "\"");
  EXPECT_EQ(listing.fields.at("Serial"), shown["Serial"]);
  EXPECT_EQ(shown["Serial"], "4711");
  EXPECT_EQ(joined(listing.lists.at("Principals")), shown["Principals"]);
  EXPECT_EQ(listing.fields.at("Public key"), "ED25519-CERT " + shown["Key fingerprint"]);
  EXPECT_EQ(listing.fields.at("Signing CA"),
            "ED25519 " + shown["CA fingerprint"] + " (using " + shown["Signature"] + ")");
  EXPECT_EQ(shown["CA key type"], "ssh-ed25519");
  EXPECT_EQ(listing.fields.at("Valid"),
            "from " + localTime(certificate.validAfter) + " to " + localTime(certificate.validBefore));
  std::vector<std::string> critical;
  for (const auto& option : certificate.criticalOptions) critical.push_back(option.name + " " + option.value.value_or(""));
  EXPECT_EQ(listing.lists.at("Critical Options"), critical);
  std::vector<std::string> extensions;
  for (const auto& option : certificate.extensions) {
    EXPECT_EQ(option.value, std::nullopt);
    extensions.push_back(option.name);
  }
  EXPECT_EQ(listing.lists.at("Extensions"), extensions);

  view.resize(560, 900);
  view.show();
  settle();
  // The sections top to bottom, as the form lays them out.
  std::vector<std::pair<int, QString>> sections;
  for (auto* box : view.findChildren<QGroupBox*>()) {
    if (!box->title().isEmpty()) sections.emplace_back(box->mapTo(&view, QPoint()).y(), box->title());
  }
  std::sort(sections.begin(), sections.end());
  std::vector<QString> headers;
  for (const auto& section : sections) headers.push_back(section.second);
  EXPECT_EQ(headers, (std::vector<QString>{"Details", "Certificate Authority", "Critical Options", "Extensions",
                                           "Certificate"}));
  saveScreenshot(view, "key-certificate-sheet");
}

TEST_F(KeyCertificateViewTest, ExpiredNotYetValidAndTamperedCertificatesShowTheirProblem) {
  auto tampered = certify(keyFile, ca, {"-I", "t", "-n", "deploy"});
  // A changed character near the end lands inside the signature's bytes.
  const auto at = tampered.rfind(' ') == std::string::npos ? tampered.size() - 12 : tampered.rfind(' ') - 12;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  const struct {
    std::string line;
    std::string firstRow;
  } cases[] = {
      {certify(keyFile, ca, {"-I", "e", "-n", "deploy", "-V", "20000101:20010101"}), "The certificate expired on "},
      {certify(keyFile, ca, {"-I", "n", "-n", "deploy", "-V", "20900101:20910101"}),
       "The certificate is not valid before "},
      {tampered, "The CA's signature on this certificate is not valid."},
  };
  for (const auto& problem : cases) {
    setKeyCertificate(database, key.id, problem.line, Date::clock::now());
    ASSERT_TRUE(pumpUntil([&] { return model->library().key(key.id)->certificate == problem.line; }));
    KeyCertificateView view(*model, key.id);
    const auto texts = statusTexts(view);
    ASSERT_FALSE(texts.empty()) << problem.firstRow;
    EXPECT_TRUE(texts.front().startsWith(QString::fromStdString(problem.firstRow))) << texts.front().toStdString();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Valid now"), 0) << problem.firstRow;
    EXPECT_FALSE(KeyCertificateBadge::isUsable(*model->library().key(key.id), Date::clock::now()));
  }
}

TEST_F(KeyCertificateViewTest, StatusRowsFollowKindPrincipalsAndKey) {
  const auto other = makeKey("other", "ed25519");
  const auto host = SSHCertificate::parse(certify(other, ca, {"-I", "h", "-h", "-V", "20000101:20010101"}));
  const auto otherKey = firstLine(read(other.string() + ".pub"));
  // Expired, a host certificate and for another key: three rows in order.
  const auto rows = CertificateStatusSection::rows(host, key.publicKey, Date::clock::now());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tone, CredentialForm::Tone::orange);
  EXPECT_EQ(rows[1].text, "This is a host certificate, not a user certificate.");
  EXPECT_EQ(rows[2].text, "The certificate was issued for another key.");
  EXPECT_EQ(rows[2].tone, CredentialForm::Tone::red);
  EXPECT_EQ(CertificateStatusSection::rows(host, std::nullopt, Date::clock::now()).size(), 2u);
  EXPECT_EQ(CertificateDetailsSections::details(host)[1].value, "Host certificate");
  EXPECT_EQ(CertificateDetailsSections::details(host)[4].value, "(none)");

  const auto open = SSHCertificate::parse(certify(other, ca, {"-I", "u"}));
  const auto openRows = CertificateStatusSection::rows(open, otherKey, Date::clock::now());
  ASSERT_EQ(openRows.size(), 2u);
  EXPECT_EQ(openRows[0].text, "Valid now");
  EXPECT_EQ(openRows[0].symbol, "checkmark.seal.fill");
  EXPECT_EQ(openRows[1].text, "The certificate lists no users (principals); servers refuse it.");
  const auto details = CertificateDetailsSections::details(open);
  EXPECT_EQ(details[5].value, "Always");
  EXPECT_EQ(details[6].value, "Forever");
  EXPECT_EQ(CertificateDetailsSections::kindText(3), "Unknown (3)");
}

TEST_F(KeyCertificateViewTest, RefusedPastesKeepTheStoredCertificateAndTheTypedText) {
  const auto good = certify(keyFile, ca, {"-I", "g", "-n", "deploy"});
  setKeyCertificate(database, key.id, good, Date::clock::now());
  const auto other = makeKey("other", "ed25519");
  const struct {
    std::string text;
    std::string sentence;
  } cases[] = {
      {certify(other, ca, {"-I", "o", "-n", "deploy"}), "The certificate was issued for another key."},
      {certify(keyFile, ca, {"-I", "h", "-h"}), "This is a host certificate, not a user certificate."},
      {key.publicKey, "This is not an OpenSSH certificate. Paste the contents of the -cert.pub file."},
      {good + "\n" + good, "The certificate is damaged or incomplete."},
  };
  KeyCertificateView view(*model, key.id);
  for (const auto& refused : cases) {
    view.pasteField()->setPlainText(QString::fromStdString(refused.text));
    view.attach();
    EXPECT_EQ(view.error(), refused.sentence);
    EXPECT_EQ(view.pasteField()->toPlainText().toStdString(), refused.text);
    EXPECT_EQ(storedCertificate(), good);
  }
}

TEST_F(KeyCertificateViewTest, CopyRemoveFilesAndADeletedKey) {
  const auto line = certify(keyFile, ca, {"-I", "c", "-n", "deploy"});
  setKeyCertificate(database, key.id, line, Date::clock::now());
  std::vector<std::pair<std::string, AppModel::ClipboardKind>> copies;
  model->clipboardCopy = [&](const std::string& text, AppModel::ClipboardKind kind) { copies.emplace_back(text, kind); };
  ASSERT_TRUE(pumpUntil([&] { return model->library().key(key.id)->certificate.has_value(); }));
  KeyCertificateView view(*model, key.id);
  view.pasteField()->setPlainText("something else");
  view.copyCertificate();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].first, line);
  EXPECT_EQ(copies[0].second, AppModel::ClipboardKind::publicData);

  // Loading a file fills the field without saving; a file too large or not text does not.
  view.importFile(folder.writeFile("exact", std::string(65536, 'a')));
  EXPECT_EQ(view.pasteField()->toPlainText().size(), 65536);
  view.importFile(folder.writeFile("image", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10)));
  EXPECT_EQ(view.error(), "The certificate is damaged or incomplete.");
  EXPECT_EQ(view.pasteField()->toPlainText().size(), 65536);
  view.importFile(folder.writeFile("empty", ""));
  EXPECT_TRUE(view.pasteField()->toPlainText().isEmpty());
  EXPECT_FALSE(view.attachButton()->isEnabled());
  EXPECT_EQ(storedCertificate(), line);

  view.remove();
  EXPECT_EQ(storedCertificate(), std::nullopt);
  EXPECT_EQ(view.error(), std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return view.attachButton()->text() == "Attach Certificate"; }));
  EXPECT_EQ(view.findChild<QPushButton*>("copyCertificate"), nullptr);

  remove(key);
  ASSERT_TRUE(pumpUntil([&] { return view.windowTitle() == "Certificate"; }));
  view.pasteField()->setPlainText(QString::fromStdString(line));
  view.attach();
  EXPECT_EQ(view.error(), "This key no longer exists.");
}

TEST_F(KeyCertificateViewTest, AnUnreadableStoredTextStillOffersCopyRemoveAndReplace) {
  auto damaged = key;
  damaged.certificate = "";
  save(damaged);
  ASSERT_TRUE(pumpUntil([&] { return model->library().key(key.id)->certificate == ""; }));
  KeyCertificateView view(*model, key.id);
  EXPECT_NE(view.findChild<QGroupBox*>("certificateUnreadable"), nullptr);
  EXPECT_NE(view.findChild<QPushButton*>("copyCertificate"), nullptr);
  EXPECT_NE(view.findChild<QPushButton*>("removeCertificate"), nullptr);
  EXPECT_EQ(view.attachButton()->text(), "Replace Certificate");
  KeyCertificateBadge badge(*model->library().key(key.id), Date::clock::now());
  EXPECT_EQ(badge.property("symbol").toString(), "exclamationmark.triangle");
  EXPECT_EQ(badge.toolTip(), "The certificate cannot be used now");
}

}  // namespace
}  // namespace cvl
