#include "CVLUI/Cloud/CloudImportSettingsSection.h"

#include <QLabel>
#include <QPushButton>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The state of the main window content that `widget` sits in or over: an ancestor, or an
// ancestor's child (a main window's central widget under which the settings window is parented).
MainWindowState* mainWindowStateAround(QWidget* widget) {
  for (QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* owner = dynamic_cast<MainWindowStateOwner*>(ancestor)) return &owner->state();
    for (auto* child : ancestor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (auto* owner = dynamic_cast<MainWindowStateOwner*>(child)) return &owner->state();
    }
  }
  return nullptr;
}

}  // namespace

CloudImportSettingsSection::CloudImportSettingsSection(QWidget* parent)
    : SettingsGroup(uiQText("Cloud Import"), parent),
      accounts_(new QPushButton(SymbolIcon::icon("cloud"), uiQText("Cloud Accounts"))),
      note_(makeFootnote(
          uiQText("The access keys and tokens of your cloud accounts are kept in the desktop keyring, never in the "
                  "CorvelSSH database. Importing only reads the provider's list of servers."))) {
  setObjectName("cloudImportSection");
  accounts_->setObjectName("cloudAccounts");
  accounts_->setFlat(true);
  accounts_->setStyleSheet("text-align: left;");
  rows()->addWidget(accounts_);
  rows()->addWidget(note_);
  connect(accounts_, &QPushButton::clicked, this, &CloudImportSettingsSection::openAccounts);
}

void CloudImportSettingsSection::openAccounts() {
  if (auto* state = mainWindowStateAround(this))
    state->setEditor(EditorTarget{EditorTarget::CloudAccounts{}});
}

}  // namespace cvl
