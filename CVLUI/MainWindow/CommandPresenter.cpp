/*
 * Carries out the actions that need a window: opening editors, exporting the SSH config and
 * showing the command palette. A request set in the navigation state reaches takeRequest by
 * signal, is cleared there and goes on to carryOut. canRequest guards carryOut and also answers
 * the model's commandServices, so both follow one rule. The palette sheet follows the navigation
 * state's showingPalette flag and the window's lock: choosing or dismissing only lowers the flag,
 * and updatePalette takes the sheet down.
 */
#include "CVLUI/MainWindow/CommandPresenter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Date/Date.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Commands/AppCommands.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/Commands/KeyFilter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Snippets/RunInSessionView.h"
#include "CVLUI/Workspaces/WorkspaceCommands.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/PlainTextDocument.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// A sentence about some hosts: the first text names the only one, the second counts them and
// lists their labels.
std::string hostsSentence(const std::vector<std::string>& labels, const char* one, const char* many) {
  if (labels.size() == 1) return uiText(one, {labels.front()});
  std::string list;
  for (const auto& label : labels) list += (list.empty() ? "" : ", ") + ("\u201c" + label + "\u201d");
  return uiText(many, {std::to_string(labels.size()), list});
}

}  // namespace

// The root view is the QObject parent and so deletes the presenter. The palette rows ask about the
// side panel through a callback, so they can get the answer of the moment rather than the one at
// construction.
CommandPresenter::CommandPresenter(RootView& root)
    : QObject(&root),
      root_(root),
      model_(root.model()),
      exporting_(root),
      paletteRows_(model_, [this] { return hasSidePanel(); }) {
  chooseExportFile = [this](const QString& suggested) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(root_.window(), uiQText("Export Hosts as SSH Config"),
                                                      suggested, uiQText("Plain Text") + " (*)");
    // The dialog returns an empty path when the user cancels; exportSSHConfig takes the nullopt as
    // the end of the export.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  confirmExport = [this](const QString& written, const QString& leftOut) {
    auto* box = new QMessageBox(QMessageBox::Information, uiQText("Export Hosts as SSH Config\u2026"),
                                written, QMessageBox::Ok, root_.window());
    box->setObjectName("exportConfirmation");
    box->setWindowModality(Qt::WindowModal);
    // The text contains the chosen path, which Qt's automatic detection could otherwise take for
    // rich text if it held tags.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(leftOut);
    // open() returns at once and nothing here keeps the pointer, so the box deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
  auto& navigation = model_.navigation();
  connect(&navigation, &NavigationState::showingPaletteChanged, this, &CommandPresenter::updatePalette);
  connect(&navigation, &NavigationState::requestChanged, this, &CommandPresenter::takeRequest);
  connect(&root_.state(), &MainWindowState::isLockedChanged, this, &CommandPresenter::updatePalette);
}

bool CommandPresenter::hasSidePanel() const { return !root_.state().isCompact(); }

bool CommandPresenter::canRequest(const PaletteAction& action) const {
  const auto& state = root_.state();
  // Asks the window for an editor factory with a blank target: an action that opens an editor is
  // available only where there is a factory for it.
  auto registered = [&](EditorTarget::Case target) {
    return state.editorFactory(EditorTarget{std::move(target)});
  };
  if (const auto* app = std::get_if<PaletteAction::App>(&action.value)) {
    switch (app->action) {
      case AppAction::newHost:
      case AppAction::saveSessionAsHost:
        // Whether a session is selected plays no part here; saveSessionAsHost finds that out and
        // then opens nothing.
        return registered(EditorTarget::Host{}) != nullptr;
      case AppAction::openFiles:
        return true;
      case AppAction::importSSHConfig:
        return registered(EditorTarget::ImportSSHConfig{}) != nullptr;
      case AppAction::exportSSHConfig:
        return true;
      case AppAction::toggleSidePanel:
        return hasSidePanel();
      default:
        return false;
    }
  }
  if (std::holds_alternative<PaletteAction::OpenFiles>(action.value)) return true;
  if (std::holds_alternative<PaletteAction::EditHost>(action.value)) return registered(EditorTarget::Host{});
  if (std::holds_alternative<PaletteAction::RunSnippetOnHosts>(action.value)) {
    return registered(EditorTarget::RunSnippetOnHosts{}) != nullptr;
  }
  if (std::holds_alternative<PaletteAction::RunSnippetInSession>(action.value)) return true;
  return false;
}

void CommandPresenter::takeRequest() {
  const auto request = model_.navigation().request();
  if (!request) return;
  // Cleared before it is carried out, so a new request set by the action is not wiped afterwards.
  // The local copy survives the clearing, and a change signal raised by it ends at the empty check
  // above.
  model_.navigation().setRequest(std::nullopt);
  carryOut(*request);
}

void CommandPresenter::carryOut(const NavigationState::Request& request) {
  if (!canRequest(request.action)) return;
  auto& state = root_.state();
  if (const auto* app = std::get_if<PaletteAction::App>(&request.action.value)) {
    switch (app->action) {
      case AppAction::newHost:
        state.setEditor(EditorTarget{EditorTarget::Host{}});
        return;
      case AppAction::saveSessionAsHost:
        saveSessionAsHost();
        return;
      case AppAction::importSSHConfig:
        state.setEditor(EditorTarget{EditorTarget::ImportSSHConfig{}});
        return;
      case AppAction::exportSSHConfig:
        exportSSHConfig();
        return;
      default:
        return;
    }
  }
  if (const auto* files = std::get_if<PaletteAction::OpenFiles>(&request.action.value)) {
    root_.openFiles(files->hostID);
  } else if (const auto* edit = std::get_if<PaletteAction::EditHost>(&request.action.value)) {
    state.setEditor(EditorTarget{EditorTarget::Host{edit->hostID}});
  } else if (const auto* run = std::get_if<PaletteAction::RunSnippetOnHosts>(&request.action.value)) {
    // The request carries only an id, so the snippet is looked up now; one that is no longer in
    // the library opens no editor.
    if (const Snippet* snippet = model_.library().snippet(run->snippetID)) {
      state.setEditor(EditorTarget{EditorTarget::RunSnippetOnHosts{*snippet}});
    }
  } else if (const auto* inSession = std::get_if<PaletteAction::RunSnippetInSession>(&request.action.value)) {
    // No such snippet opens no sheet.
    if (const Snippet* snippet = model_.library().snippet(inSession->snippetID)) {
      openRunInSession(model_, *snippet, root_.window());
    }
  }
}

void CommandPresenter::saveSessionAsHost() {
  const auto selected = model_.selectedSession();
  if (!selected) return;
  const auto target = model_.quickConnectTarget(selected->id());
  // Only a session with a quick connect target can be saved this way; the editor then opens filled
  // with the draft made from that target.
  if (!target) return;
  EditorTarget::Host host;
  host.draft = target->hostDraft();
  root_.state().setEditor(EditorTarget{std::move(host)});
}

void CommandPresenter::exportSSHConfig() {
  SSHConfigExporter::Result result;
  try {
    // The whole text is built before a file is asked for, so a failure here is reported without
    // troubling the user with a file dialog.
    result = SSHConfigExporter::exportSSHConfig(model_.database(), Date::clock::now());
  } catch (...) {
    model_.reportError(ErrorText::message(std::current_exception()));
    return;
  }
  // The others are exported all the same; the user learns which are missing.
  const auto labelsOf = [&](const std::vector<UUID>& ids) {
    std::vector<std::string> labels;
    // at() throws for an id without a label, and the try block above has ended, so the exporter
    // must supply a label for each id in both lists.
    for (const UUID& id : ids) labels.push_back(result.hostLabels.at(id));
    return labels;
  };
  std::vector<std::string> leftOut;
  if (!result.skippedHostIDs.empty()) {
    leftOut.push_back(hostsSentence(
        labelsOf(result.skippedHostIDs),
        "The host \u201c%1\u201d was left out: its values cannot be written safely in an SSH config.",
        "%1 hosts were left out: their values cannot be written safely in an SSH config. They are %2."));
  }
  if (!result.nonSSHHostIDs.empty()) {
    leftOut.push_back(hostsSentence(
        labelsOf(result.nonSSHHostIDs),
        "The host \u201c%1\u201d was left out: only SSH hosts can be written in an SSH config.",
        "%1 hosts were left out: only SSH hosts can be written in an SSH config. They are %2."));
  }
  for (const auto& line : result.leftOutLines) {
    // Every reason other than emptyValue gets the jump host wording, so a new reason needs a
    // branch of its own.
    leftOut.push_back(line.reason == SSHConfigExporter::LeftOutLine::Reason::emptyValue
                          ? uiText("The %1 line of %2 was left out: its value is empty, which ssh refuses.",
                                   {line.keyword, line.hostLabel})
                          : uiText("The %1 line of %2 was left out: the alias of a jump host would be read "
                                   "there as a user name, a port or \"none\".",
                                   {line.keyword, line.hostLabel}));
  }
  const std::string leftOutText = joinedLines(leftOut);
  const auto path = chooseExportFile("ssh_config");
  if (!path) {
    // After a cancel no confirmation follows, so this is where the user still learns what would be
    // missing.
    if (!leftOutText.empty()) model_.reportError(leftOutText);
    return;
  }
  // Writing syncs the file, which can take seconds on a busy disk.
  exporting_.begin();
  // The writing closure holds its own copies of the text and path and needs nothing of the
  // presenter. The second closure gets the outcome, with the notes for the confirmation.
  Task::run(
      [text = result.text, file = path->toStdString()] { PlainTextDocument{text}.writeFile(file); },
      [self = QPointer<CommandPresenter>(this), result, leftOutText, path = *path](TaskResult<void> written) {
        // The window may have closed during the write, and the presenter with it; its members must
        // not be touched then.
        if (!self) return;
        // Comes before the outcome is examined, so a failed write also closes what begin() opened.
        self->exporting_.end();
        if (!written.hasValue()) return self->model_.reportError(ErrorText::message(written.error()));
        self->confirmWritten(result, leftOutText, path);
      });
}

void CommandPresenter::confirmWritten(const SSHConfigExporter::Result& result, const std::string& leftOutText,
                                      const QString& path) {
  // One "Host" line opens the block of each host written.
  std::size_t written = 0;
  // A match needs a line break before "Host" and a space after it, so indented lines and
  // "HostName" do not count, nor would a "Host" line at the very start of the text. With "# x",
  // "Host a" and "Host b" on three lines, the matches are at 3 and 10, which makes 2.
  for (auto at = result.text.find("\nHost "); at != std::string::npos;
       at = result.text.find("\nHost ", at + 1)) {
    ++written;
  }
  std::vector<std::string> notes;
  if (result.renamedHosts.size() == 1) {
    notes.push_back(uiText("The host \u201c%1\u201d was written as %2, a name ssh can use.",
                           {result.renamedHosts.front().hostLabel, result.renamedHosts.front().alias}));
  } else if (!result.renamedHosts.empty()) {
    std::string renamed;
    for (const auto& host : result.renamedHosts) {
      // Labels A and B with aliases x and y give “A” as x, “B” as y, which fills %2 below, while
      // %1 gets the count 2.
      renamed += (renamed.empty() ? "" : ", ") + uiText("\u201c%1\u201d as %2", {host.hostLabel, host.alias});
    }
    notes.push_back(uiText("%1 hosts were written under names ssh can use: %2.",
                           {std::to_string(result.renamedHosts.size()), renamed}));
  }
  if (!leftOutText.empty()) notes.push_back(leftOutText);
  if (confirmExport) {
    // Zero takes the plural wording as well: "0 hosts were written". Without notes the second text
    // is empty.
    confirmExport(
        written == 1 ? uiQText("1 host was written to %1.", {path.toStdString()})
                     : uiQText("%1 hosts were written to %2.", {std::to_string(written), path.toStdString()}),
        QString::fromStdString(joinedLines(notes)));
  }
}

void CommandPresenter::updatePalette() {
  auto& navigation = model_.navigation();
  // Locking hides the sheet without answering it; unlocking brings it back while still wanted.
  if (!navigation.showingPalette() || root_.state().isLocked()) {
    if (auto* old = sheet_.data()) {
      // Forgotten before it is hidden, so a nested call finds no sheet to take down again. The
      // deletion is deferred because this can run inside a callback of the sheet's own palette.
      sheet_ = nullptr;
      old->hide();
      old->deleteLater();
    }
    // Choosing and dismissing both lower the flag, but only choosing fills chosen_. A lock alone
    // leaves the flag up, so nothing is performed then.
    if (chosen_ && !navigation.showingPalette()) {
      // Carried out once the sheet is gone.
      const PaletteAction action = std::move(*chosen_);
      chosen_.reset();
      // The timer is bound to the model, so the call is dropped if the model goes first. The
      // action travels as a copy, since chosen_ is already empty.
      QTimer::singleShot(0, &model_, [model = &model_, action] { model->perform(action, true); });
    }
    return;
  }
  // The flag and the lock both lead here, so a sheet that is already up is kept rather than
  // doubled.
  if (sheet_) return;
  sheet_ = new QDialog(root_.window());
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->setWindowTitle(uiQText("Command Palette"));
  auto* layout = new QVBoxLayout(sheet_);
  layout->setContentsMargins(0, 0, 0, 0);
  palette_ = new CommandPaletteView(
      model_, paletteRows_,
      [this](const PaletteAction& action) {
        // Stored before the flag is lowered, because the flag's signal runs updatePalette, which
        // looks for the choice.
        chosen_ = action;
        model_.navigation().setShowingPalette(false);
      },
      [this] { model_.navigation().setShowingPalette(false); }, sheet_);
  layout->addWidget(palette_);
  // Escape or the window's close button rejects the dialog; without this the flag would stay up
  // with no sheet to be seen.
  connect(sheet_, &QDialog::rejected, this, [this] { model_.navigation().setShowingPalette(false); });
  sheet_->open();
}

CommandPresenter* installCommands(QMainWindow& window, RootView& root) {
  AppModel& model = root.model();
  auto* presenter = new CommandPresenter(root);
  // The model keeps these callbacks and may outlive the window's objects, so they hold guarded
  // pointers. Once the object is gone, each answers false.
  model.commandServices.isLocked = [state = QPointer<MainWindowState>(&root.state())] {
    return state && state->isLocked();
  };
  model.commandServices.canRequest =
      [presenter = QPointer<CommandPresenter>(presenter)](const PaletteAction& action) {
        return presenter && presenter->canRequest(action);
      };
  auto* commands = installMenuBar(window, model);
  new WorkspaceMenuBarMenu(*window.menuBar(), model, commands->sessionMenu());
  // The workspace menu's keys, where no application action holds them.
  installKeyFilter(model, &window,
                   [&model](const PlatformKeys& keys) { return WorkspaceCommands(model).runItemFor(keys); });
  // Owned by the root view; the caller must not delete it.
  return presenter;
}

}  // namespace cvl
