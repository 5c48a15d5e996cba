/*
 * Connects editor targets to the widgets that serve them and carries a draft across that gap.
 * openSnippetEditor() parks the draft in a DraftHandoff owned by the window state, then sets a
 * target holding only the id. The registered factory takes the parked draft if the ids agree, and
 * otherwise builds one from the library or starts empty.
 */
#include "CVLUI/Snippets/SnippetEditors.h"

#include <QObject>
#include <optional>

#include "CVLUI/Snippets/RunOnHostsView.h"
#include "CVLUI/Snippets/SnippetEditorView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"

namespace cvl {
namespace {

// The draft handed from the opener to the editor, kept beside the window's state.
class DraftHandoff : public QObject {
 public:
  using QObject::QObject;
  std::optional<SnippetDraft> draft;

  // Created on first use as a child of the state, which therefore frees it.
  static DraftHandoff& of(MainWindowState& state) {
    static const QString name = "snippetDraftHandoff";
    if (auto* found = dynamic_cast<DraftHandoff*>(state.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))) {
      return *found;
    }
    auto* handoff = new DraftHandoff(&state);
    handoff->setObjectName(name);
    return *handoff;
  }
};

}  // namespace

void registerSnippetEditors(AppModel& model, MainWindowState& state) {
  state.registerEditor<EditorTarget::SnippetEditor>(
      [&model, &state](const EditorTarget& target, QWidget* parent) -> QDialog* {
        const auto& id = std::get<EditorTarget::SnippetEditor>(target.value).id;
        auto& handoff = DraftHandoff::of(state);
        std::optional<SnippetDraft> draft;
        if (handoff.draft && handoff.draft->id == id) draft = std::move(handoff.draft);
        // Moving out of an optional leaves it engaged, and a draft with another id must not linger
        // for a later editor.
        handoff.draft.reset();
        if (!draft) {
          const Snippet* stored = model.library().snippet(id);
          draft = stored ? SnippetDraft(*stored) : SnippetDraft::empty();
          draft->id = id;
        }
        return new SnippetEditorView(model, std::move(*draft), parent);
      });
  state.registerEditor<EditorTarget::RunSnippetOnHosts>([&model](const EditorTarget& target, QWidget* parent) {
    return new RunOnHostsView(model, std::get<EditorTarget::RunSnippetOnHosts>(target.value).snippet, parent);
  });
}

void openSnippetEditor(MainWindowState& state, SnippetDraft draft) {
  // Copied before the draft is moved away; the draft must be parked before setEditor() announces
  // the target.
  const auto id = draft.id;
  DraftHandoff::of(state).draft = std::move(draft);
  state.setEditor(EditorTarget{EditorTarget::SnippetEditor{id}});
}

}  // namespace cvl
