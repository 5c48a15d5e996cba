#include "CVLUI/Credentials/CredentialEditors.h"

#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/Credentials/InstallKeyView.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUIModel/App/MainWindowState.h"

namespace cvl {

void registerCredentialEditors(AppModel& model, MainWindowState& state) {
  state.registerEditor<EditorTarget::IdentityEditor>([&model](const EditorTarget& target, QWidget* parent) {
    return new IdentityEditorView(model, std::get<EditorTarget::IdentityEditor>(target.value).identity, parent);
  });
  state.registerEditor<EditorTarget::InstallKey>([&model](const EditorTarget& target, QWidget* parent) {
    return new InstallKeyView(model, std::get<EditorTarget::InstallKey>(target.value).key, parent);
  });
  state.registerEditor<EditorTarget::HardwareKey>([&model](const EditorTarget& target, QWidget* parent) {
    return new HardwareKeySheetView(model, std::get<EditorTarget::HardwareKey>(target.value).sheet, parent);
  });
  state.registerEditor<EditorTarget::ImportKey>(
      [&model](const EditorTarget&, QWidget* parent) { return new KeyImportView(model, parent); });
  state.registerEditor<EditorTarget::GenerateKey>(
      [&model](const EditorTarget&, QWidget* parent) { return new KeyGenerateView(model, parent); });
}

}  // namespace cvl
