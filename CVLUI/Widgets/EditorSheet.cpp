/*
 * Shows a placeholder dialog for an editor target: its title, a notice that the editor is not
 * available, and a Cancel button. The title is chosen by the type held in the target and serves
 * both the window and the empty state.
 */
#include "CVLUI/Widgets/EditorSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLBase/Core/Overloaded.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

QString EditorSheet::editorTitle(const EditorTarget& target) {
  // The visit has one handler for each listed type and no catch-all, so a new alternative in the
  // target's variant does not compile until it gets a title here.
  return std::visit(Overloaded{
                        [](const EditorTarget::Host&) { return uiQText("Host Editor"); },
                        [](const EditorTarget::Group&) { return uiQText("Group Editor"); },
                        [](const EditorTarget::IdentityEditor&) { return uiQText("Identity Editor"); },
                        [](const EditorTarget::SnippetEditor&) { return uiQText("Snippet Editor"); },
                        [](const EditorTarget::RunSnippetOnHosts&) { return uiQText("Run on Hosts"); },
                        [](const EditorTarget::InstallKey&) { return uiQText("Install Public Key"); },
                        [](const EditorTarget::HardwareKey&) { return uiQText("Hardware Key"); },
                        [](const EditorTarget::ImportKey&) { return uiQText("Import Key"); },
                        [](const EditorTarget::GenerateKey&) { return uiQText("Generate Key"); },
                        [](const EditorTarget::ImportSSHConfig&) { return uiQText("Import SSH Config"); },
                        [](const EditorTarget::CloudAccounts&) { return uiQText("Cloud Accounts"); },
                    },
                    target.value);
}

EditorSheet::EditorSheet(EditorTarget target, QWidget* parent) : QDialog(parent), target_(std::move(target)) {
  setWindowModality(Qt::WindowModal);
  // Reads target_, since the parameter has already been moved from.
  setWindowTitle(editorTitle(target_));
  setMinimumSize(460, 420);
  resize(520, 560);
  auto* layout = new QVBoxLayout(this);
  auto* empty =
      new EmptyStateView("doc.text", editorTitle(target_), uiQText("This editor is not available yet."));
  // The stretch gives the spare height to the empty state and keeps the buttons at the bottom.
  layout->addWidget(empty, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(uiQText("Cancel"));
  // The standard Cancel button has the reject role, so clicking it emits rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace cvl
