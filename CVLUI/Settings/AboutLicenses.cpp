/*
 * Builds the about page and gathers what it shows: build values, web addresses, the table of
 * linked libraries, the acknowledgement and the licence texts. Plain functions and static tables
 * supply the data, and AboutLicensesView turns them into rows once, in its constructor. A click on
 * a licence row goes through openLicense(), which puts a LicenseTextView beside the about page in
 * a stack; that view's back() signal returns to the page. The stack's order carries meaning: index
 * 0 is the about page and index 1 the licence page, if one was opened.
 */
#include "CVLUI/Settings/AboutLicenses.h"

#include <curl/curl.h>
#include <hidapi/hidapi.h>
#include <libssh2.h>
#include <openssl/crypto.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unicode/uversion.h>
#include <vterm.h>
#include <zlib.h>

#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/ResourceBundle.h"
#include "CVLUIModel/Text/UIText.h"

#ifndef CVL_LIBSECRET_VERSION
// A fallback that keeps the code compiling when the build defines no value. It has to be a string
// literal, as it initialises a std::string below.
#define CVL_LIBSECRET_VERSION ""
#endif
#ifndef CVL_APP_VERSION
#define CVL_APP_VERSION ""
#endif
#ifndef CVL_BUILD_NUMBER
#define CVL_BUILD_NUMBER ""
#endif
#ifndef CVL_COPYRIGHT
#define CVL_COPYRIGHT ""
#endif
#ifndef CVL_SOURCE_CODE_URL
#define CVL_SOURCE_CODE_URL ""
#endif
#ifndef CVL_WEBSITE_URL
#define CVL_WEBSITE_URL ""
#endif
#ifndef CVL_PRIVACY_URL
#define CVL_PRIVACY_URL ""
#endif
#ifndef CVL_TERMS_URL
#define CVL_TERMS_URL ""
#endif

namespace cvl {
namespace {

// Builds a path in the layout of Debian packages without checking that the file exists. The same
// library has different package names between releases, so the table below lists several
// candidates and readLicenseText() passes over those it cannot open.
std::string doc(const char* package) { return std::string("/usr/share/doc/") + package + "/copyright"; }
// A text resource of the UI bundle; the build puts the licences of what it links in statically there.
std::string resource(const char* name) { return (bundleModule().path() / (std::string(name) + ".txt")).string(); }

// ICU reports its version as an array of four numbers; u_versionToString() writes it into the
// caller's buffer and drops trailing zeros after the second field, so {1, 0, 0, 0} becomes "1.0".
// The return statement copies the local buffer into a string.
std::string icuVersion() {
  UVersionInfo info;
  u_getVersion(info);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(info, text);
  return text;
}

// Joins the parts with dots: {1, 2, 3} gives "1.2.3" and an empty list gives an empty string.
std::string numbers(std::initializer_list<int> parts) {
  std::string result;
  for (int part : parts) {
    // The result is empty just before the first part, so no dot leads or trails.
    if (!result.empty()) result += '.';
    result += std::to_string(part);
  }
  return result;
}

// Makes a dimmed label whose point size is the default times the scale, so 10 points become 8.5.
// The label has no parent yet; the layout it is added to gives it one.
QLabel* secondary(const QString& text, double scale = 0.85) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // Texts from tables and translations are shown literally, even where they contain characters
  // that look like markup.
  label->setTextFormat(Qt::PlainText);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  label->setFont(font);
  // A palette role instead of a fixed colour lets the label follow light and dark themes.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// A flat, left-aligned button that opens the address in the desktop's default handler; the tooltip
// shows where it leads before the click.
QPushButton* linkButton(std::string_view symbol, const QString& title, const std::string& address) {
  auto* button = new QPushButton(SymbolIcon::icon(symbol), title);
  button->setFlat(true);
  button->setToolTip(QString::fromStdString(address));
  button->setStyleSheet("text-align: left;");
  // The address is captured by copy, since the caller's string may be gone by the time of the
  // click.
  QObject::connect(button, &QPushButton::clicked, [address] { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); });
  return button;
}

}  // namespace

// Returns the text unchanged when it passes, not a normalised form. Both a scheme and a host are
// required: a bare host with a path has no scheme and counts as relative, while a mail address or
// a local file URL has a scheme but no host, so all of these give none.
std::optional<std::string> AppLinks::link(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (text.empty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return text;
}

// Each of these four accessors applies link() to its build value at the call, so the page can
// decide by the optional alone whether to build a button.
std::optional<std::string> AppLinks::sourceCode() { return link(CVL_SOURCE_CODE_URL); }
std::optional<std::string> AppLinks::website() { return link(CVL_WEBSITE_URL); }
std::optional<std::string> AppLinks::privacyPolicy() { return link(CVL_PRIVACY_URL); }
std::optional<std::string> AppLinks::termsOfUse() { return link(CVL_TERMS_URL); }

std::string AppBuildInfo::version() { return CVL_APP_VERSION; }
std::string AppBuildInfo::buildNumber() { return CVL_BUILD_NUMBER; }
std::string AppBuildInfo::copyright() { return CVL_COPYRIGHT; }

// The table is built at the first call and lives until the program ends, so references to its
// entries stay valid. Its order is the order of the rows on the page. Licence paths are just
// assembled here; the files are opened later by licenseText().
const std::vector<ThirdPartyComponent>& ThirdPartyComponent::list() {
  static const std::vector<ThirdPartyComponent> components{
      {"libssh2", libssh2_version(0), "BSD-3-Clause", "https://libssh2.org",
       {resource("libssh2-COPYING"), doc("libssh2-1"), doc("libssh2-1t64")}},
      {"OpenSSL", OpenSSL_version(OPENSSL_VERSION_STRING), "Apache-2.0", "https://www.openssl.org",
       {doc("libssl3"), doc("libssl3t64"), doc("openssl")}},
      {"libsodium", sodium_version_string(), "ISC", "https://libsodium.org", {doc("libsodium23")}},
      // libvterm reports no version at run time; the build links the one its headers name.
      {"libvterm", numbers({VTERM_VERSION_MAJOR, VTERM_VERSION_MINOR}), "MIT", "https://www.leonerd.org.uk/code/libvterm/",
       {resource("libvterm-LICENSE"), doc("libvterm0"), doc("libvterm-dev")}},
      {"SQLite", sqlite3_libversion(), "blessing", "https://sqlite.org", {doc("libsqlite3-0")}},
      {"Qt", qVersion(), "LGPL-3.0-only", "https://www.qt.io", {doc("libqt6core6"), doc("libqt6widgets6")}},
      // libcurl is opened on first use; the build names the one its headers name.
      {"libcurl", LIBCURL_VERSION, "curl", "https://curl.se", {doc("libcurl4"), doc("libcurl4t64")}},
      {"zlib", zlibVersion(), "Zlib", "https://zlib.net", {doc("zlib1g")}},
      {"hidapi", HID_API_VERSION_STR, "BSD-3-Clause", "https://github.com/libusb/hidapi", {doc("libhidapi-hidraw0")}},
      // Nor does libsecret: the build names the one it links. The JSON library is header-only.
      {"libsecret", CVL_LIBSECRET_VERSION, "LGPL-2.1-or-later",
       "https://gitlab.gnome.org/GNOME/libsecret", {doc("libsecret-1-0")}},
      {"ICU", icuVersion(), "Unicode-3.0", "https://icu.unicode.org", {doc("libicu72"), doc("libicu-dev")}},
      {"nlohmann-json",
       numbers({NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH}), "MIT",
       "https://github.com/nlohmann/json", {doc("nlohmann-json3-dev")}},
  };
  return components;
}

// Finds the role by exact name, so a component added to list() or renamed there needs the same
// name here, or its row shows an empty line.
std::string ThirdPartyComponent::summary() const {
  // The table keeps the untranslated text; uiText() is applied at each call, so no translated
  // string is held in the static table.
  static const std::vector<std::pair<std::string, const char*>> summaries{
      {"libssh2", "SSH connections, SFTP and port forwarding"},
      {"OpenSSL", "Cryptography used by libssh2"},
      {"libsodium", "Argon2id key derivation for export passwords"},
      {"libvterm", "Terminal emulator"},
      {"SQLite", "Local SQLite database"},
      {"Qt", "Windows, controls and the desktop session"},
      {"libcurl", "HTTPS for cloud accounts, sync and the assistant"},
      {"zlib", "Compression for Mosh"},
      {"hidapi", "USB security keys"},
      {"libsecret", "Passwords and keys in the desktop keyring"},
      {"ICU", "Unicode text handling"},
      {"nlohmann-json", "JSON documents"},
  };
  for (const auto& [component, text] : summaries) {
    if (component == name) return uiText(text);
  }
  return {};
}

std::optional<std::string> ThirdPartyComponent::licenseText() const { return readLicenseText(licenseFiles); }

// Projects that are credited without being linked. Their entries carry no licence files, so the
// page gives them a note and a homepage link instead of a licence page.
const std::vector<Acknowledgement>& Acknowledgement::list() {
  static const std::vector<Acknowledgement> entries{{"Mosh", "GPL-3.0", "https://mosh.org"}};
  return entries;
}

std::string Acknowledgement::note() const {
  // The note belongs to this one name; another entry in list() would have an empty note until it
  // gets a text here.
  if (name != "Mosh") return {};
  return uiText(
      "The Mosh client of CorvelSSH is an independent implementation of the Mosh protocol, written for CorvelSSH; it "
      "includes no Mosh code. Thanks to the Mosh project for designing the protocol.");
}

// Tries the candidates in order, so the preferred source has to come first. One that cannot be
// opened is passed over, but one that was read and is not valid UTF-8 ends the search with none,
// and later candidates are not tried. An empty list also gives none.
std::optional<std::string> readLicenseText(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) continue;
    auto content = text.str();
    if (!Text::isValidUTF8(content)) return std::nullopt;
    return content;
  }
  return std::nullopt;
}

std::optional<std::string> appLicenseText() {
  return readLicenseText({resource("GPL-3.0"), "/usr/share/common-licenses/GPL-3"});
}

// --- LicenseTextView ---

LicenseTextView::LicenseTextView(const QString& title, const std::optional<std::string>& text, QWidget* parent)
    : QWidget(parent), title_(title), body_(new QPlainTextEdit) {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* back = new QPushButton(uiQText("Back"));
  // Back just emits the signal; the view knows nothing of the stack it sits in, so its owner has
  // to connect back() to leave the page.
  connect(back, &QPushButton::clicked, this, &LicenseTextView::back);
  header->addWidget(back);
  auto* heading = new QLabel(title);
  heading->setTextFormat(Qt::PlainText);
  auto font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  header->addWidget(heading, 1, Qt::AlignCenter);
  layout->addLayout(header);
  body_->setReadOnly(true);
  auto mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(mono.pointSizeF() * 0.85);
  body_->setFont(mono);
  // An absent text is replaced by a notice, while a text that is present but empty stays an empty
  // view.
  body_->setPlainText(text ? QString::fromStdString(*text) : uiQText("The license text is missing from this build."));
  layout->addWidget(body_, 1);
}

// Reads from the widget, so for a missing licence it returns the translated notice and not an
// empty string.
QString LicenseTextView::text() const { return body_->toPlainText(); }

// --- AboutLicensesView ---

AboutLicensesView::AboutLicensesView(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget) {
  setWindowTitle(uiQText("About & Licenses"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(stack_);
  auto* scroll = new QScrollArea;
  // Makes the page follow the width of the viewport, so that the wrapping labels break their lines
  // instead of widening the page.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  page_ = new QWidget;
  auto* layout = new QVBoxLayout(page_);

  auto* product = new QGroupBox("CorvelSSH");
  auto* productRows = new QFormLayout(product);
  productRows->addRow(uiQText("Version"), new QLabel(QString::fromStdString(AppBuildInfo::version())));
  if (const auto build = AppBuildInfo::buildNumber(); !build.empty())
    productRows->addRow(uiQText("Build"), new QLabel(QString::fromStdString(build)));
  if (const auto copyright = AppBuildInfo::copyright(); !copyright.empty())
    productRows->addRow(new QLabel(QString::fromStdString(copyright)));
  auto* gpl = new QPushButton(uiQText("GNU General Public License, Version 3"));
  gpl->setObjectName("productLicense");
  gpl->setFlat(true);
  gpl->setStyleSheet("text-align: left;");
  // The product's licence is read at the click, unlike the texts of the component rows below,
  // which are read while the page is built.
  connect(gpl, &QPushButton::clicked, this, [this] { openLicense("GPL-3.0", appLicenseText()); });
  productRows->addRow(gpl);
  layout->addWidget(product);

  auto* links = new QGroupBox;
  auto* linkRows = new QVBoxLayout(links);
  // The source code entry has a row in either case, a button or a notice; the three links after it
  // are left out when absent.
  if (const auto source = AppLinks::sourceCode()) {
    linkRows->addWidget(linkButton("chevron.left.forwardslash.chevron.right", uiQText("Source Code"), *source));
  } else {
    auto* notice = secondary(uiQText("The source code will be published at launch."), 1.0);
    notice->setObjectName("sourceNotice");
    linkRows->addWidget(notice);
  }
  if (const auto website = AppLinks::website()) linkRows->addWidget(linkButton("globe", uiQText("Website"), *website));
  if (const auto privacy = AppLinks::privacyPolicy())
    linkRows->addWidget(linkButton("hand.raised", uiQText("Privacy Policy"), *privacy));
  if (const auto terms = AppLinks::termsOfUse())
    linkRows->addWidget(linkButton("doc.text", uiQText("Terms of Use"), *terms));
  layout->addWidget(links);

  auto* components = new QGroupBox(uiQText("Third-Party Components"));
  auto* componentRows = new QVBoxLayout(components);
  for (const auto& component : ThirdPartyComponent::list()) {
    // The whole row is one button with labels laid out inside it. QLabel does not take mouse
    // presses, so a click on the text reaches the button.
    auto* row = new QPushButton;
    row->setObjectName("component");
    row->setFlat(true);
    // The button has no text of its own, so without this name a screen reader would have nothing
    // to announce for the row.
    row->setAccessibleName(QString::fromStdString(component.name + " " + component.version + " " + component.license));
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setSpacing(2);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    auto* first = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(component.name));
    auto nameFont = name->font();
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    first->addWidget(name);
    auto* version = new QLabel(QString::fromStdString(component.version));
    version->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    version->setForegroundRole(QPalette::PlaceholderText);
    first->addWidget(version);
    first->addStretch();
    first->addWidget(secondary(QString::fromStdString(component.license)));
    rowLayout->addLayout(first);
    auto* summary = secondary(QString::fromStdString(component.summary()));
    // One unwrapped line keeps the height independent of the width, which the fixed height below
    // relies on.
    summary->setWordWrap(false);
    rowLayout->addWidget(summary);
    // QPushButton takes its size hint from its own text and icon and not from a layout inside it,
    // so the height is set by hand. This has to follow the adding of all labels, or the hint would
    // be too small.
    row->setFixedHeight(rowLayout->sizeHint().height());
    // The text is read when the rows are built, as the page shows it.
    connect(row, &QPushButton::clicked, this,
            [this, title = QString::fromStdString(component.name), text = component.licenseText()] {
              openLicense(title, text);
            });
    componentRows->addWidget(row);
  }
  componentRows->addWidget(secondary(uiQText(
      "CorvelSSH is built with these open-source components. Each one keeps its own license, shown in full.")));
  layout->addWidget(components);

  auto* thanks = new QGroupBox(uiQText("Acknowledgements"));
  auto* thanksRows = new QVBoxLayout(thanks);
  for (const auto& entry : Acknowledgement::list()) {
    auto* first = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(entry.name));
    first->addWidget(name);
    first->addStretch();
    first->addWidget(secondary(QString::fromStdString(entry.license)));
    thanksRows->addLayout(first);
    auto* note = secondary(QString::fromStdString(entry.note()));
    note->setObjectName("acknowledgementNote");
    thanksRows->addWidget(note);
    // The homepage serves as both the button's title and its target.
    thanksRows->addWidget(linkButton("globe", QString::fromStdString(entry.homepage), entry.homepage));
  }
  layout->addWidget(thanks);
  // Takes up the spare height, so the groups stay together at the top of a tall window.
  layout->addStretch();
  scroll->setWidget(page_);
  // Added first and therefore at index 0, where the back handler expects it.
  stack_->addWidget(scroll);
}

// Keeps at most one licence page: the old one is removed before the new one is added, so the new
// one lands at index 1 again.
void AboutLicensesView::openLicense(const QString& title, const std::optional<std::string>& text) {
  if (auto* old = licensePage()) {
    stack_->removeWidget(old);
    // removeWidget() does not delete the page, so it is deleted here, deferred until control
    // returns to the event loop.
    old->deleteLater();
  }
  auto* page = new LicenseTextView(title, text);
  // Going back switches the visible page and leaves the licence page in the stack until the next
  // openLicense(). The about page is not rebuilt and keeps its scroll position.
  connect(page, &LicenseTextView::back, this, [this] { stack_->setCurrentIndex(0); });
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

// Returns the licence page even while the about page is in front; null means that none was opened
// yet.
LicenseTextView* AboutLicensesView::licensePage() const {
  return stack_->count() > 1 ? qobject_cast<LicenseTextView*>(stack_->widget(1)) : nullptr;
}

}  // namespace cvl
