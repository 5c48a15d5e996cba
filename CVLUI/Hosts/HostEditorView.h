/*
 * Declares two editor sheets that work on drafts held by value, so a change to a field stays in
 * the sheet until it is handed on. The host sheet reports the result of a save through a callback,
 * while the forwarding sheet passes a finished rule to the callback given to its constructor. The
 * host sheet keeps a guarded pointer to the forwarding sheet it opens. The accessors give out the
 * child widgets themselves, so their callers work on the live form.
 */
#pragma once

#include <QPointer>
#include <optional>
#include <vector>

#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/Hosts/HostDraft.h"
#include "CVLUIModel/Hosts/PortForwardDraft.h"

// Pointers to these types are all that appears below, so declarations are enough. The draft types
// are members by value and need their full headers.
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cvl {

class AppModel;
class GroupPicker;
class ThemePicker;

// One forwarding rule in its sheet; Save hands the rule back and closes.
class PortForwardEditorView : public EditorChrome {
  Q_OBJECT

 public:
  PortForwardEditorView(PortForwardDraft draft, std::optional<PortForwardRule> existing,
                        std::function<void(PortForwardRule)> done, QWidget* parent = nullptr);

  bool saveRule();
  // Gives out the draft itself for changing, unlike the read-only one of HostEditorView. The
  // reference is good for as long as the sheet exists.
  PortForwardDraft& draft() { return draft_; }
  QLabel* exposureWarning() const { return exposure_; }

 private:
  PortForwardDraft draft_;
  std::optional<PortForwardRule> existing_;
  std::function<void(PortForwardRule)> done_;
  QLabel* exposure_;
};

// The sheet that creates or edits a host; nothing is stored until Save, except new tags.
class HostEditorView : public EditorChrome {
  Q_OBJECT

 public:
  HostEditorView(AppModel& model, HostDraft draft, QWidget* parent = nullptr);

  const HostDraft& draft() const { return draft_; }
  // Stores the draft off the main thread; `done` gets whether everything was stored.
  void saveHost(std::function<void(bool)> done);
  void addTag();
  void loadForwards();
  // The sections by header, for what the form shows.
  QGroupBox* section(const QString& header) const;
  QStringList visibleSections() const;
  QSize sizeHint() const override { return {600, 760}; }

  QComboBox* kindPicker() const { return kind_; }
  QLabel* kindNote() const { return kindNote_; }
  QLineEdit* labelField() const { return label_; }
  QLineEdit* addressField() const { return address_; }
  QLineEdit* portField() const { return port_; }
  QLineEdit* usernameField() const { return username_; }
  QLineEdit* passwordField() const { return password_; }
  QCheckBox* forgetPasswordToggle() const { return forgetPassword_; }
  QComboBox* identityPicker() const { return identity_; }
  QComboBox* keyPicker() const { return key_; }
  // Shown when the host's key is not on this computer.
  QLabel* keyElsewhereNote() const { return keyElsewhereNote_; }
  QComboBox* devicePicker() const { return device_; }
  QLineEdit* devicePathField() const { return devicePath_; }
  QLabel* deviceProblem() const { return deviceProblem_; }
  QLabel* serialChangeNote() const { return serialChangeNote_; }
  QLineEdit* shellField() const { return shell_; }
  QLineEdit* newTagField() const { return newTag_; }
  QPushButton* addTagButton() const { return addTag_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QVBoxLayout* environmentRows() const { return environmentRows_; }
  QListWidget* forwardList() const { return forwards_; }
  QComboBox* proxyTypePicker() const { return proxyType_; }
  // Null before a rule sheet is opened and again once it is destroyed, so test the result before
  // using it.
  PortForwardEditorView* forwardEditor() const { return forwardEditor_; }
  // Rows of the environment list: adds an empty one.
  void addEnvironmentRow();
  void editForward(std::optional<std::size_t> index, PortForwardKind kind = PortForwardKind::local);

 protected:
  // Qt may call this more than once for the same sheet, so work meant to happen once needs a flag.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hands back two things: the box as the return value and its form layout through `form`, a
  // reference to the caller's own pointer.
  QGroupBox* addSection(const QString& header, QFormLayout*& form, const QString& footer = {});
  void buildKindSection();
  void buildConnectionSection();
  void buildKindSettings();
  void buildAuthentication();
  void buildTags();
  void buildSecurity();
  void buildEnvironment();
  void buildSessionLog();
  void buildRoute();
  void buildAppearance();
  void refresh();
  void refreshTags();
  void refreshEnvironment();
  void refreshRoute();
  void refreshDevices();
  void refreshSerialNotes();

  // Held by reference, so the model must outlive the sheet.
  AppModel& model_;
  HostDraft draft_;
  bool loadedForwards_ = false;
  bool refreshing_ = false;
  std::vector<QGroupBox*> sections_;
  // The raw pointers from here on have no initializer. Each is indeterminate until the constructor
  // or a build step assigns it, so a refresh must not touch a widget before it is built.
  QVBoxLayout* form_;
  QComboBox* kind_;
  QLabel* kindNote_;
  QLineEdit* label_;
  QLineEdit* address_;
  QLineEdit* port_;
  QLineEdit* username_;
  GroupPicker* group_;
  QComboBox* device_;
  QLineEdit* devicePath_;
  QLabel* deviceProblem_;
  QLabel* serialChangeNote_;
  std::vector<std::string> devices_;
  // The line settings the host was opened with, to tell a change made while it is connected.
  SerialSettings openedSerialSettings_;
  QComboBox* baud_;
  QComboBox* dataBits_;
  QComboBox* parity_;
  QComboBox* stopBits_;
  QComboBox* flow_;
  QLineEdit* shell_;
  QLineEdit* moshServer_;
  QLineEdit* moshPorts_;
  QComboBox* identity_;
  QComboBox* key_;
  QLabel* keyElsewhereNote_;
  QLineEdit* password_;
  QCheckBox* forgetPassword_;
  QVBoxLayout* tagToggles_;
  QLineEdit* newTag_;
  QPushButton* addTag_;
  QCheckBox* legacy_;
  QLabel* legacyFooter_;
  QComboBox* startupSnippet_;
  QVBoxLayout* environmentRows_;
  QListWidget* jumpHosts_;
  QComboBox* addJumpHost_;
  QComboBox* proxyType_;
  QLineEdit* proxyHost_;
  QLineEdit* proxyPort_;
  QLineEdit* proxyUser_;
  QLineEdit* proxyPassword_;
  QCheckBox* removeProxyPassword_;
  QCheckBox* agentForwarding_;
  QListWidget* forwards_;
  ThemePicker* theme_;
  QPlainTextEdit* notes_;
  // Unlike the raw pointers above, this one becomes null by itself when the sheet it points to is
  // deleted.
  QPointer<PortForwardEditorView> forwardEditor_;
};

}  // namespace cvl
