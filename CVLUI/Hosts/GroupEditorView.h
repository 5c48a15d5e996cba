/*
 * Declares the group sheet: a GroupDraft as the working copy, the input widgets that feed it, and
 * accessors through which callers reach most of those widgets. The model is held by reference and
 * must outlive the sheet.
 */
#pragma once

#include "CVLUI/Widgets/EditorChrome.h"
#include "CVLUIModel/Hosts/HostDraft.h"

class QComboBox;
class QLineEdit;

namespace cvl {

class AppModel;
class GroupPicker;
class ThemePicker;

// The sheet that creates or edits a group and the defaults its hosts inherit.
class GroupEditorView : public EditorChrome {
  Q_OBJECT

 public:
  GroupEditorView(AppModel& model, GroupDraft draft, QWidget* parent = nullptr);

  const GroupDraft& draft() const { return draft_; }
  bool saveGroup();

  QLineEdit* nameField() const { return name_; }
  QLineEdit* usernameField() const { return username_; }
  QLineEdit* portField() const { return port_; }
  GroupPicker* parentPicker() const { return parent_; }
  QComboBox* identityPicker() const { return identity_; }
  QComboBox* jumpHostPicker() const { return jumpHost_; }

 private:
  void refresh();

  AppModel& model_;
  // Declared before the widgets because the constructor fills several of them from it, and members
  // are initialised in declaration order.
  GroupDraft draft_;
  QLineEdit* name_;
  GroupPicker* parent_;
  QLineEdit* username_;
  QLineEdit* port_;
  QComboBox* identity_;
  ThemePicker* theme_;
  QComboBox* jumpHost_;
};

}  // namespace cvl
