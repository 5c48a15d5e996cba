/*
 * Shows the library's keys as a list and passes the user's choices on. Generating, importing or
 * installing a key only sets an editor target on the MainWindowState; certificates open in a sheet
 * parented to this view, and deletion goes to the database. render() is the one place that fills
 * rows_: it runs at construction and again on every libraryChanged, so no row is edited in place.
 * Row menus come from makeMenu(), which works on a copy of the key record.
 */
#include "CVLUI/Credentials/KeysView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUI/Credentials/CredentialList.h"
#include "CVLUI/Credentials/KeyCertificateViews.h"
#include "CVLUI/Credentials/KeyStorageBadges.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string typeTitle(SSHKeyType type) {
  switch (type) {
    case SSHKeyType::ed25519:
      return "Ed25519";
    case SSHKeyType::ecdsa:
      return "ECDSA";
    case SSHKeyType::rsa:
      return "RSA";
  }
  return {};
}

// Lets a line break inside a long run of characters, every `run` characters.
std::string breakable(const std::string& text, std::size_t run = 8) {
  // With the default run, ten characters become eight, a zero-width space, then two. The test on
  // `at` keeps a break out of the front, and an empty text stays empty.
  std::string result;
  for (std::size_t at = 0; at < text.size(); at += run) {
    if (at) result += "\u200B";
    result += text.substr(at, run);
  }
  return result;
}

std::string fingerprint(const std::string& publicKey) {
  // A public line that does not parse shows as "?", since an exception here would end render()
  // halfway through the list.
  try {
    return SSHPublicKey::parseLine(publicKey).fingerprint();
  } catch (...) {
    return "?";
  }
}

}  // namespace

KeysView::KeysView(AppModel& model, MainWindowState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
  setObjectName("keysView");
  setWindowTitle(uiQText("Keys"));
  auto* add = CredentialList::addButton(uiQText("Add Key"));
  auto* menu = new QMenu(add);
  menu->addAction(uiQText("Generate Key…"), this, [this] { state_.setEditor(EditorTarget{EditorTarget::GenerateKey{}}); });
  menu->addAction(uiQText("Import Key…"), this, [this] { state_.setEditor(EditorTarget{EditorTarget::ImportKey{}}); });
  menu->addSeparator();
  menu->addAction(uiQText("New TPM Key…"), this, [this] {
    state_.setEditor(EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::generateSecureEnclave}});
  });
  menu->addAction(uiQText("New Security Key…"), this, [this] {
    state_.setEditor(EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::generateSecurityKey}});
  });
  menu->addAction(uiQText("Import Security Key…"), this, [this] {
    state_.setEditor(EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::importSecurityKey}});
  });
  add->setMenu(menu);
  add->setPopupMode(QToolButton::InstantPopup);
  rows_ = CredentialList::frame(*this, uiQText("Keys"), add);
  connect(&model_, &AppModel::libraryChanged, this, &KeysView::render);
  render();
}

void KeysView::render() {
  CredentialList::clear(*rows_);
  const auto& keys = model_.library().keys;
  if (keys.empty()) {
    rows_->addWidget(new EmptyStateView("key", uiQText("No Keys"), uiQText("Generate a key or import one.")));
    return;
  }
  // One reading of the clock serves every row, so all certificate badges are judged at the same
  // moment.
  const auto now = Date::clock::now();
  for (const auto& key : keys) {
    auto row = CredentialList::row(*rows_, "keyRow");
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(CredentialList::title(key.name));
    title->addWidget(new KeyCertificateBadge(key, now));
    title->addStretch();
    row.lines->addLayout(title);
    // The badges get a line of their own and the fingerprint wraps, so a narrow column cuts
    // neither.
    if (!KeyStorageBadges::badges(key).empty()) row.lines->addWidget(new KeyStorageBadges(key));
    auto* detail =
        CredentialList::detail(typeTitle(key.keyType) + "  " + breakable(fingerprint(key.publicKey)), true);
    detail->setWordWrap(true);
    row.lines->addWidget(detail);
    // The record is captured by value because the callback outlives this loop, and the library can
    // change before the menu is asked for.
    CredentialList::attachMenu(row, [this, key](QWidget* parent) { return makeMenu(key, parent); });
  }
  rows_->addStretch();
}

QMenu* KeysView::makeMenu(const SSHKeyRecord& key, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(uiQText("Copy Public Key"), this, [this, key] { model_.copyPublic(key.publicKey); });
  // Offered for software storage alone; a key of any other storage kind gets no such entry.
  if (key.storageKind() == SSHKeyStorage::software) {
    menu->addAction(uiQText("Copy Private Key"), this, [this, key] { model_.copyPrivateKey(key); });
  }
  menu->addAction(uiQText("Install Public Key on Host…"), this,
                  [this, key] { state_.setEditor(EditorTarget{EditorTarget::InstallKey{key}}); });
  menu->addAction(key.certificate ? uiQText("Certificate…") : uiQText("Add Certificate…"), this,
                  [this, id = key.id] { openCertificate(id); });
  menu->addSeparator();
  menu->addAction(uiQText("Delete"), this, [this, key] {
    auto* box = destructiveConfirmation(this, uiQText("Delete"), uiQText("Delete the key \"%1\"?", {key.name}));
    auto* remove = box->addButton(uiQText("Delete"), QMessageBox::DestructiveRole);
    // box->open() returns at once, so the deletion happens in this slot and not after that call.
    // The id is enough for deleteKey(), whatever the library does while the question is open.
    connect(remove, &QAbstractButton::clicked, this, [this, id = key.id] { deleteKey(id); });
    box->open();
  });
  return menu;
}

KeyCertificateView* KeysView::openCertificate(const UUID& keyID) {
  // At most one certificate sheet exists. The QPointer clears itself when WA_DeleteOnClose
  // destroys a closed sheet, so this deletes either a live sheet or null, and deleting null does
  // nothing.
  delete certificate_;
  certificate_ = new KeyCertificateView(model_, keyID, this);
  certificate_->setAttribute(Qt::WA_DeleteOnClose);
  certificate_->show();
  return certificate_;
}

void KeysView::deleteKey(const UUID& keyID) {
  try {
    // No row is removed here: the list is redrawn by render() when the model signals
    // libraryChanged. A failure goes to the model as an error message.
    model_.database().softDeleteRecord<SSHKeyRecord>(keyID, Date::clock::now());
  } catch (...) {
    model_.reportError(ErrorText::message(std::current_exception()));
  }
}

}  // namespace cvl
