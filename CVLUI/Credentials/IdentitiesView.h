#pragma once

#include <QWidget>
#include <optional>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Identity.h"
#include "CVLUI/Widgets/EditorChrome.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace cvl {

class AppModel;
class MainWindowState;

// Makes or edits one identity: name, user name, an optional stored password and an optional key.
class IdentityEditorView : public EditorChrome {
  Q_OBJECT

 public:
  IdentityEditorView(AppModel& model, std::optional<Identity> identity, QWidget* parent = nullptr);

  // Stores off the main thread; `done` gets true when the identity was stored, otherwise the
  // error row says why. An edit changes the live record inside one write, so changes made
  // meanwhile to other fields are kept.
  void save(std::function<void(bool)> done);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* usernameField() const { return username_; }
  QLineEdit* passwordField() const { return password_; }
  QComboBox* keyPicker() const { return key_; }

 private:
  AppModel& model_;
  const std::optional<Identity> identity_;
  QLineEdit* name_;
  QLineEdit* username_;
  QLineEdit* password_;
  QComboBox* key_;
};

// The stored identities, by name, with their user name and key.
class IdentitiesView : public QWidget {
  Q_OBJECT

 public:
  IdentitiesView(AppModel& model, MainWindowState& state, QWidget* parent = nullptr);

  QMenu* makeMenu(const Identity& identity, QWidget* parent);
  void deleteIdentity(const UUID& identityID);

 private:
  void render();

  AppModel& model_;
  MainWindowState& state_;
  QVBoxLayout* rows_;
};

}  // namespace cvl
