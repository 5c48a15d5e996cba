/*
 * Edits a GroupDraft through a form and writes it to the database as a group. Each user edit goes
 * straight into draft_, and refresh() then fills the pickers and placeholders from the draft and
 * the current library, so the draft and not the widgets holds the truth. Edits of the name or
 * parent call refresh() because they change the Save button or the inherited values; a
 * libraryChanged signal does the same. saveGroup() builds the record from the draft and reports
 * failures in the sheet.
 */
#include "CVLUI/Hosts/GroupEditorView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "CVLBase/Date/Date.h"
#include "CVLUI/Hosts/HostPickers.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Hosts/DraftText.h"
#include "CVLUIModel/Hosts/Inheritance.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The base class is initialised first, so the title still reads draft.id before the draft is
// moved. The fields below read draft_, which the header declares ahead of them; keep that order,
// or they would be filled from a draft not yet constructed.
GroupEditorView::GroupEditorView(AppModel& model, GroupDraft draft, QWidget* parent)
    : EditorChrome(draft.id ? uiQText("Edit Group") : uiQText("New Group"), uiQText("Save"),
                   [this] { return saveGroup(); }, parent),
      model_(model),
      draft_(std::move(draft)),
      name_(new QLineEdit(q(draft_.name))),
      parent_(new GroupPicker),
      username_(new QLineEdit(q(draft_.username))),
      port_(new QLineEdit(q(draft_.port))),
      identity_(new QComboBox),
      theme_(new ThemePicker(model)),
      jumpHost_(new QComboBox) {
  setObjectName("groupEditor");
  auto* first = new QFormLayout;
  first->addRow(uiQText("Name"), name_);
  first->addRow(uiQText("Parent Group"), parent_);
  content()->addLayout(first);
  auto* defaults = new QGroupBox(uiQText("Defaults for Hosts in This Group"));
  auto* form = new QFormLayout(defaults);
  form->addRow(uiQText("Username"), username_);
  form->addRow(uiQText("Port"), port_);
  form->addRow(uiQText("Identity"), identity_);
  form->addRow(uiQText("Theme"), theme_);
  form->addRow(uiQText("Jump Host"), jumpHost_);
  auto* footer = new QLabel(uiQText("Hosts and subgroups use these values when their own fields are empty."));
  footer->setWordWrap(true);
  footer->setForegroundRole(QPalette::PlaceholderText);
  form->addRow(footer);
  content()->addWidget(defaults);
  content()->addStretch();

  theme_->setSelection(draft_.themeName);
  // textEdited fires for typing and not for setText(), so only the user's changes reach the draft.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.name = text.toStdString();
    refresh();
  });
  connect(parent_, &GroupPicker::selectionEdited, this, [this](const std::optional<UUID>& id) {
    draft_.parentID = id;
    refresh();
  });
  connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.username = text.toStdString(); });
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.port = text.toStdString(); });
  // activated also reports only the user's choice, so clearing and refilling the box in refresh()
  // does not touch the draft. An entry whose data holds no id leaves identityID unset, which means
  // the group inherits.
  connect(identity_, &QComboBox::activated, this,
          [this] { draft_.identityID = UUID::fromString(identity_->currentData().toString().toStdString()); });
  connect(jumpHost_, &QComboBox::activated, this,
          [this] { draft_.jumpHostID = UUID::fromString(jumpHost_->currentData().toString().toStdString()); });
  connect(theme_, &ThemePicker::selectionEdited, this,
          [this](const std::optional<std::string>& reference) { draft_.themeName = reference; });
  connect(&model_, &AppModel::libraryChanged, this, &GroupEditorView::refresh);
  refresh();
}

void GroupEditorView::refresh() {
  const auto& library = model_.library();
  const auto inherited = Inheritance::inheritedSettings(draft_.parentID, library.groups);
  std::vector<HostGroup> candidates;
  for (const auto& group : library.groups) {
    // Leaves out groups whose parent chain contains the one being edited, as choosing such a group
    // would close a loop. With A above B above C, editing B still offers A but not C. A new group
    // has no id yet, so nothing can descend from it and all groups are offered.
    if (!draft_.id || !Inheritance::chainContains(group.id, *draft_.id, library.groups)) candidates.push_back(group);
  }
  parent_->setGroups(candidates);
  parent_->setSelection(draft_.parentID);
  username_->setPlaceholderText(inherited.username ? q(*inherited.username) : uiQText("Not set"));
  port_->setPlaceholderText(QString::number(inherited.port));

  const auto* inheritedIdentity = library.identity(inherited.identityID);
  identity_->clear();
  identity_->addItem(inheritedIdentity ? uiQText("Inherited: %1", {inheritedIdentity->name})
                                       : uiQText("Inherited: %1", {uiText("None")}),
                     QString());
  for (const auto& identity : library.identities) identity_->addItem(q(identity.name), q(identity.id.uuidString()));
  // An identity that is no longer in the library makes findData() return -1: the box then shows no
  // choice, while the draft keeps its id.
  identity_->setCurrentIndex(
      identity_->findData(draft_.identityID ? q(draft_.identityID->uuidString()) : QString()));

  const SSHHost* inheritedJump = nullptr;
  for (const auto& host : library.hosts) {
    if (inherited.jumpHostID && host.id == *inherited.jumpHostID) {
      inheritedJump = &host;
      break;
    }
  }
  jumpHost_->clear();
  jumpHost_->addItem(inheritedJump ? uiQText("Inherited: %1", {inheritedJump->label})
                                   : uiQText("Inherited: %1", {uiText("None")}),
                     QString());
  for (const auto& host : library.hosts) {
    // A chosen host stays listed, so that the picker shows what the group holds.
    if (!canBeJumpHost(host) && host.id != draft_.jumpHostID) continue;
    jumpHost_->addItem(q(host.label.empty() ? host.address : host.label), q(host.id.uuidString()));
  }
  jumpHost_->setCurrentIndex(jumpHost_->findData(draft_.jumpHostID ? q(draft_.jumpHostID->uuidString()) : QString()));
  theme_->setInheritedName(inherited.themeName);
  // A name made only of spaces counts as empty and keeps the action disabled.
  setActionDisabled(DraftText::spaceTrimmed(draft_.name).empty());
}

bool GroupEditorView::saveGroup() {
  try {
    std::optional<HostGroup> stored;
    // The stored record is fetched anew and handed to makeGroup() along with the draft; for a new
    // group it stays empty.
    if (draft_.id) stored = model_.database().fetchRecord<HostGroup>(*draft_.id);
    auto group = draft_.makeGroup(stored, model_.library().groups);
    // The picker already leaves out descendants, but its list comes from the library held in
    // memory. This asks the database just before the write, and the exception takes the same path
    // to the error row as any other failure.
    if (group.parentID && model_.database().wouldCreateGroupCycle(group.parentID, group.id))
      throw HostDraftError::groupCycle();
    model_.database().saveRecord(std::move(group), Date::clock::now());
    return true;
  } catch (const std::exception& error) {
    setError(q(ErrorText::message(error)));
    return false;
  }
}

}  // namespace cvl
