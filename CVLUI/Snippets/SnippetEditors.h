#pragma once

#include "CVLUIModel/Snippets/SnippetDraft.h"

namespace cvl {

class AppModel;
class MainWindowState;

// Registers the snippet editor and the run-on-hosts sheet with the window.
void registerSnippetEditors(AppModel& model, MainWindowState& state);
// Opens the snippet editor on the draft. The window's target names the draft by its id alone,
// so the draft itself waits here for the editor to take it.
void openSnippetEditor(MainWindowState& state, SnippetDraft draft);

}  // namespace cvl
