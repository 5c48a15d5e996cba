/*
 * Builds a form that creates or changes one login record, and a list of the stored records with
 * edit and delete menus. The list doesn't open the form itself: it puts an editor target into the
 * window state, empty for a new record or holding a copy of the one to edit. Saving reads the
 * fields first, then hands plain values to a worker that writes the secret, then the record, and
 * reports back through a callback. The list is redrawn from the model's library when that signals
 * a change, so neither saving nor deleting touches the rows.
 */
#include "CVLUI/Credentials/IdentitiesView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUI/Credentials/CredentialList.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Connection/HostSecrets.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Vault/RecordSecretLabels.h"

namespace cvl {

// --- IdentityEditorView ---

IdentityEditorView::IdentityEditorView(AppModel& model, std::optional<Identity> identity, QWidget* parent)
    : EditorChrome(identity ? uiQText("Edit Identity") : uiQText("New Identity"), uiQText("Save"),
                   AsyncAction([this](std::function<void(bool)> finish) { save(std::move(finish)); }),
                   parent),
      model_(model),
      identity_(std::move(identity)),
      name_(new QLineEdit),
      username_(new QLineEdit),
      password_(new QLineEdit),
      key_(new QComboBox) {
  setObjectName("identityEditor");
  QFormLayout* rows = nullptr;
  content()->addWidget(CredentialForm::section({}, &rows));
  name_->setObjectName("nameField");
  username_->setObjectName("usernameField");
  password_->setObjectName("passwordField");
  key_->setObjectName("keyPicker");
  rows->addRow(uiQText("Name"), name_);
  rows->addRow(uiQText("Username"), username_);
  password_->setEchoMode(QLineEdit::Password);
  rows->addRow(uiQText("Password"), password_);
  // This entry carries no data, so currentData() is invalid while it is selected, and save() reads
  // that as no key.
  key_->addItem(uiQText("None"));
  for (const auto& key : model_.library().keys) {
    key_->addItem(QString::fromStdString(key.name), QString::fromStdString(key.id.uuidString()));
  }
  rows->addRow(uiQText("Key"), key_);
  if (identity_) {
    name_->setText(QString::fromStdString(identity_->name));
    username_->setText(QString::fromStdString(identity_->username));
    // The stored password is not loaded into the field. The placeholder shows that one exists, and
    // leaving the field empty keeps it.
    if (identity_->passwordSecretRef) password_->setPlaceholderText(uiQText("Stored"));
    if (identity_->keyID) {
      const int index = key_->findData(QString::fromStdString(identity_->keyID->uuidString()));
      // findData() gives -1 when the library no longer has the key; the picker then stays on its
      // first entry.
      if (index >= 0) key_->setCurrentIndex(index);
    }
  }
  rows->addRow(CredentialForm::footer(
      uiQText("Hosts that use this identity log in with its username, password and key.")));
}

// Checks the name, copies the field values and starts the worker. A name of blanks only is trimmed
// to empty and refused before anything is stored.
void IdentityEditorView::save(std::function<void(bool)> done) {
  const auto name = Text::trimmingWhitespaceAndNewlines(name_->text().toStdString());
  if (name.empty()) {
    setError(uiQText("Enter a name."));
    return done(false);
  }
  const auto username = Text::trimmingWhitespaceAndNewlines(username_->text().toStdString());
  const auto keyData = key_->currentData();
  const auto keyID = keyData.isValid() ? UUID::fromString(keyData.toString().toStdString()) : std::nullopt;
  auto password = CredentialForm::takeSecret(*password_);
  // The worker gets the id by value and captures nothing of the view, which may be closed before
  // the worker ends.
  std::optional<UUID> identityID;
  if (identity_) identityID = identity_->id;
  // The password goes to the secret store, so the save runs on a worker.
  model_.secrets().run(
      [database = model_.database(), name, username, keyID, identityID,
       password = std::move(password)](SecretStore& secrets) {
        // Both references live outside the try block because the failure path needs the new one
        // and the success path the old one.
        std::optional<std::string> newReference;
        std::optional<std::string> oldReference;
        try {
          // An empty field means "leave the password as it is": no secret is written, and the
          // record keeps its reference.
          if (!password.empty()) {
            // A changed password gets a fresh reference instead of overwriting the old secret.
            // Until the record is saved, the stored identity still points to a secret that works.
            newReference = SecretReference::newSecretReference();
            secrets.writeLabelled(password.view(), *newReference, SecretOptions::standard(),
                                  identitySecretLabel(name));
          }
          database.writer().write([&](Database& db) {
            Identity record;
            if (identityID) {
              // The record may have been deleted while the editor was open. Throwing here keeps
              // the save from bringing it back and shows the message in the error row.
              auto live = AppDatabase::fetchRecordInDatabase<Identity>(db, *identityID);
              if (!live) throw std::runtime_error(uiText("This identity no longer exists."));
              record = std::move(*live);
            }
            record.name = name;
            record.username = username;
            record.keyID = keyID;
            if (newReference) {
              // The old reference is taken from the live record, not from the copy the editor
              // opened with, so the secret removed later is the one this write replaces.
              oldReference = record.passwordSecretRef;
              record.passwordSecretRef = newReference;
            }
            AppDatabase::saveRecordInDatabase(db, std::move(record), Date::clock::now());
          });
        } catch (...) {
          // No saved record refers to the new secret, so it is removed again. The rethrow carries
          // the error to the completion below.
          if (newReference) removeSecretQuietly(secrets, *newReference);
          throw;
        }
        // Reached only after the write has returned. Removing the old secret earlier would leave
        // the record without its password if the write failed.
        if (oldReference) removeSecretQuietly(secrets, *oldReference);
      },
      [view = QPointer<IdentityEditorView>(this), done = std::move(done)](TaskResult<void> result) {
        // If the editor has gone by now, the result is dropped and the callback is not called.
        if (!view) return;
        if (!result.hasValue()) view->setError(QString::fromStdString(ErrorText::message(result.error())));
        done(result.hasValue());
      });
}

// --- IdentitiesView ---

IdentitiesView::IdentitiesView(AppModel& model, MainWindowState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
  setObjectName("identitiesView");
  setWindowTitle(uiQText("Identities"));
  auto* add = CredentialList::addButton(uiQText("New Identity"));
  connect(add, &QToolButton::clicked, this,
          [this] { state_.setEditor(EditorTarget{EditorTarget::IdentityEditor{std::nullopt}}); });
  // The row layout must exist before render() runs, which happens at the end of this constructor
  // and on each later library change.
  rows_ = CredentialList::frame(*this, uiQText("Identities"), add);
  connect(&model_, &AppModel::libraryChanged, this, &IdentitiesView::render);
  render();
}

// Rebuilds the whole list from the library instead of updating single rows.
void IdentitiesView::render() {
  CredentialList::clear(*rows_);
  const auto& library = model_.library();
  if (library.identities.empty()) {
    rows_->addWidget(new EmptyStateView("person.badge.key", uiQText("No Identities"),
                                        uiQText("An identity keeps a login to share between hosts.")));
    return;
  }
  for (const auto& identity : library.identities) {
    auto row = CredentialList::row(*rows_, "identityRow");
    row.lines->addWidget(CredentialList::title(identity.name));
    // Joins the parts that exist, with a separator only after earlier text. Username "root", key
    // "work" and a stored password give "root  ·  work  ·  Password"; without the username it is
    // "work  ·  Password".
    std::string detail = identity.username;
    if (const auto* key = library.key(identity.keyID)) detail += (detail.empty() ? "" : "  ·  ") + key->name;
    if (identity.passwordSecretRef) detail += (detail.empty() ? "" : "  ·  ") + uiText("Password");
    row.lines->addWidget(CredentialList::detail(detail, false));
    // The identity is captured by value because the menu is made later, when the library's list
    // may have been replaced.
    CredentialList::attachMenu(row, [this, identity](QWidget* parent) { return makeMenu(identity, parent); });
  }
  rows_->addStretch();
}

QMenu* IdentitiesView::makeMenu(const Identity& identity, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(uiQText("Edit…"), this,
                  [this, identity] { state_.setEditor(EditorTarget{EditorTarget::IdentityEditor{identity}}); });
  menu->addSeparator();
  // The click only opens the question, and open() returns at once. The deletion runs from the
  // box's own button, by id, so it doesn't depend on the copy held by the menu.
  menu->addAction(uiQText("Delete"), this, [this, identity] {
    auto* box =
        destructiveConfirmation(this, uiQText("Delete"), uiQText("Delete the identity \"%1\"?", {identity.name}));
    auto* remove = box->addButton(uiQText("Delete"), QMessageBox::DestructiveRole);
    connect(remove, &QAbstractButton::clicked, this, [this, id = identity.id] { deleteIdentity(id); });
    box->open();
  });
  return menu;
}

// Errors are caught here and shown through the model, since this runs from a Qt slot and
// exceptions must not pass through Qt's signal delivery.
void IdentitiesView::deleteIdentity(const UUID& identityID) {
  try {
    model_.database().softDeleteRecord<Identity>(identityID, Date::clock::now());
  } catch (...) {
    model_.reportError(ErrorText::message(std::current_exception()));
  }
}

}  // namespace cvl
