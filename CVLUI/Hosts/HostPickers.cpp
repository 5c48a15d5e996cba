/*
 * Fills two combo boxes whose choice is held in selection_ rather than in the current row, so it
 * outlasts a rebuild of the list. After each rebuild or new selection the matching row is looked
 * up again by its item data. Qt reports index changes made by code as well as those made by the
 * user, so updating_ is held during them and selectionEdited is emitted for the user's edits
 * alone.
 */
#include "CVLUI/Hosts/HostPickers.h"

#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Hosts/GroupNode.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

GroupPicker::GroupPicker(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (updating_ || index < 0) return;
    selection_ = UUID::fromString(itemData(index).toString().toStdString());
    emit selectionEdited(selection_);
  });
  setGroups({});
}

void GroupPicker::setGroups(const std::vector<HostGroup>& groups) {
  updating_ = true;
  clear();
  addItem(uiQText("None"), QString());
  for (const auto& row : GroupNode::flattened(GroupNode::build(groups))) {
    // Four spaces per level draw the tree, so a group at level 2 starts after eight.
    addItem(QString(static_cast<int>(row.level) * 4, ' ') + QString::fromStdString(row.group.name),
            QString::fromStdString(row.group.id.uuidString()));
  }
  updating_ = false;
  // Clearing the list lost the current row but not selection_, so the row is found again here.
  showSelection();
}

void GroupPicker::setSelection(const std::optional<UUID>& id) {
  selection_ = id;
  showSelection();
}

void GroupPicker::showSelection() {
  updating_ = true;
  // A selected id without a row shows no row as chosen.
  setCurrentIndex(findData(selection_ ? QString::fromStdString(selection_->uuidString()) : QString()));
  updating_ = false;
}

ThemePicker::ThemePicker(AppModel& model, QWidget* parent) : QComboBox(parent), model_(model) {
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (updating_ || index < 0) return;
    const auto data = itemData(index);
    // The inherit row is the one added with a null QVariant; theme rows carry their reference as
    // text.
    if (data.isNull()) {
      selection_.reset();
    } else {
      selection_ = data.toString().toStdString();
    }
    emit selectionEdited(selection_);
  });
  connect(&model_, &AppModel::themesChanged, this, &ThemePicker::render);
  connect(&model_, &AppModel::settingsChanged, this, &ThemePicker::render);
  render();
}

void ThemePicker::setSelection(const std::optional<std::string>& reference) {
  selection_ = reference;
  render();
}

void ThemePicker::setInheritedName(const std::optional<std::string>& reference) {
  inherited_ = reference;
  render();
}

QString ThemePicker::inheritedThemeName() const {
  // A reference from setInheritedName goes before the settings' default. If neither is set, or no
  // entry carries the reference, the fixed name at the end is returned.
  const auto reference = inherited_ ? inherited_ : model_.settings().defaultThemeRef;
  if (reference) {
    for (const auto& entry : model_.themes().entries) {
      if (entry.reference == *reference) return QString::fromStdString(entry.theme.name());
    }
  }
  return QStringLiteral("Clear Dark");
}

void ThemePicker::render() {
  updating_ = true;
  clear();
  addItem(uiQText("Inherited: %1", {inheritedThemeName().toStdString()}), QVariant());
  bool known = false;
  for (const auto& entry : model_.themes().entries) {
    addItem(QString::fromStdString(entry.theme.name()), QString::fromStdString(entry.reference));
    known = known || (selection_ && entry.reference == *selection_);
  }
  // Gives an unknown reference a row of its own; otherwise findData below would return -1 and
  // leave the box without a current row.
  if (selection_ && !known) addItem(uiQText("Missing theme"), QString::fromStdString(*selection_));
  setCurrentIndex(selection_ ? findData(QString::fromStdString(*selection_)) : 0);
  updating_ = false;
}

}  // namespace cvl
