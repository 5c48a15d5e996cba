/*
 * Builds a sheet that turns config text into a list of hosts to tick and import. Text arrives from
 * the paste field or from a file read in a background task, and both ways end in parse, which
 * replaces preview_ and has render rebuild the sections below the field. The ticks are kept in the
 * rows of preview_ and the target group in groupID_; the widgets only mirror them. refreshAction
 * derives the state of the Import button from the rows and loading_, so it has to run after either
 * changes.
 */
#include "CVLUI/Hosts/SSHConfigImportView.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLUI/Hosts/HostPickers.h"
#include "CVLUI/Widgets/OpenFileDialog.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Hosts/HostRowText.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont captionFont(bool monospaced) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  // One and a half points below the default font, but not under 7: a default of 10 gives 8.5, and
  // one of 8 gives 7.
  font.setPointSizeF(std::max(7.0, QFont().pointSizeF() - 1.5));
  return font;
}

QLabel* caption(const QString& text, bool secondary = true, bool monospaced = false) {
  auto* label = new QLabel(text);
  label->setFont(captionFont(monospaced));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The separator goes in only once there is text before it, so "a" and "b" with ", " give "a, b",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace

SSHConfigImportView::SSHConfigImportView(AppModel& model, QWidget* parent)
    : EditorChrome(uiQText("Import from SSH Config"), uiQText("Import"), [this] { return importSelected(); }, parent),
      model_(model),
      choose_(new QPushButton(SymbolIcon::icon("doc"), uiQText("Choose File\u2026"))),
      pasted_(new QPlainTextEdit),
      previewArea_(new QWidget),
      previewLayout_(new QVBoxLayout(previewArea_)),
      group_(new GroupPicker) {
  setObjectName("sshConfigImport");
  // Kept as a replaceable function: the button's handler looks it up at each click, so a later
  // assignment takes effect.
  chooseFile = [this]() -> std::optional<QString> {
    return OpenFileDialog::chooseFile(this, uiQText("Choose File"), QDir::homePath() + "/.ssh");
  };

  auto* source = new QGroupBox;
  auto* sourceLayout = new QVBoxLayout(source);
  auto* chooseRow = new QHBoxLayout;
  chooseRow->addWidget(choose_);
  chooseRow->addStretch();
  sourceLayout->addLayout(chooseRow);
  sourceLayout->addWidget(
      caption(uiQText("The file is usually ~/.ssh/config. In the file dialog press Ctrl+H to show hidden folders.")));
  pasted_->setPlaceholderText(uiQText("Or paste the config here"));
  pasted_->setFont(captionFont(true));
  pasted_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the field for the next widget instead of being typed into the config.
  pasted_->setTabChangesFocus(true);
  sourceLayout->addWidget(pasted_);
  content()->addWidget(source);

  previewLayout_->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("previewScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(previewArea_);
  content()->addWidget(scroll, 1);
  // The preview takes the sheet's spare height.
  if (auto* frame = qobject_cast<QBoxLayout*>(layout())) frame->setStretchFactor(content(), 1);

  // Sets the first height, since no textChanged has come yet.
  fitPasteField();
  connect(choose_, &QPushButton::clicked, this, [this] { handlePickedFile(chooseFile()); });
  connect(pasted_, &QPlainTextEdit::textChanged, this, [this] {
    // The height follows every change, including the clearing done by fileRead; only the parsing
    // is held back then.
    fitPasteField();
    if (!clearingPaste_) parse(pasted_->toPlainText().toStdString());
  });
  connect(group_, &GroupPicker::selectionEdited, this, [this](const std::optional<UUID>& id) { groupID_ = id; });
  render();
}

// One block of text gives three lines of height, five give five and twenty give eight. The frame
// and the document margin are counted twice, for top and bottom.
void SSHConfigImportView::fitPasteField() {
  // Grows with the text from three to eight lines.
  const int lines = std::clamp(pasted_->document()->blockCount(), 3, 8);
  const int lineHeight = QFontMetrics(pasted_->font()).lineSpacing();
  pasted_->setFixedHeight(lines * lineHeight + 2 * pasted_->frameWidth() +
                          static_cast<int>(2 * pasted_->document()->documentMargin()) + 4);
}

QString SSHConfigImportView::skippedLineText(const SSHConfigWarning& warning, const std::string& text) {
  using Kind = SSHConfigWarning::Kind;
  const std::string line = std::to_string(warning.line);
  // The keyword goes with the arguments of these lines, which alone read as a path or a host.
  const char* keyword = warning.kind == Kind::includeSkipped      ? "Include "
                        : warning.kind == Kind::matchBlockSkipped ? "Match "
                                                                  : "";
  // A skipped Match line whose detail is "host web" reads "Match host web".
  const std::string detail = keyword + warning.detail;
  // Only the two block kinds go on to list keywords; the others are shown as the line number and
  // detail.
  if (warning.kind != Kind::matchBlockSkipped && warning.kind != Kind::wildcardBlockIgnored) {
    return uiQText("Line %1: %2", {line, detail});
  }
  // The line number is looked up in the text, so this must be the same text the warning came from.
  const auto keywords = SSHConfigParser::blockKeywords(text, warning.line);
  if (keywords.empty()) return uiQText("Line %1: %2", {line, detail});
  return uiQText("Line %1: %2 \u2014 not applied to the hosts: %3", {line, detail, joined(keywords, ", ")});
}

void SSHConfigImportView::parse(const std::string& text) {
  // Whitespace and line breaks alone count as no config, so they remove the preview and are not
  // parsed.
  if (Text::trimmingWhitespaceAndNewlines(text).empty()) {
    preview_.reset();
    render();
    return;
  }
  try {
    preview_.emplace(text, model_.library().hosts);
    // Set only once parsing has succeeded, so it matches preview_ whenever there is one; render
    // needs it to explain the skipped lines.
    previewText_ = text;
    setError(std::nullopt);
  } catch (const SSHConfigParseError& error) {
    // A failed parse leaves no preview, so the hosts of the earlier text cannot be imported under
    // the new one.
    preview_.reset();
    setError(uiQText("The SSH config could not be read: %1", {error.what()}));
  }
  render();
}

void SSHConfigImportView::handlePickedFile(const std::optional<QString>& path) {
  if (path) loadFile(*path);
}

void SSHConfigImportView::loadFile(const QString& path) {
  // Set before refreshAction, which disables Import until fileRead clears the flag.
  loading_ = true;
  refreshAction();
  // The read gets its own copy of the path and touches nothing of the view. The result is
  // delivered through a QPointer, so it is dropped if the sheet has been destroyed meanwhile.
  Task::run([file = std::filesystem::path(path.toStdString())] {
              return readRegularFile(file, SSHConfigParser::Limits::standard().maxBytes);
            },
            [self = QPointer<SSHConfigImportView>(this)](TaskResult<Bytes> result) {
              if (self) self->fileRead(std::move(result));
            });
}

void SSHConfigImportView::fileRead(TaskResult<Bytes> result) {
  // Cleared before anything else, because every path below ends in refreshAction, directly or
  // through parse and render.
  loading_ = false;
  if (!result.hasValue()) {
    try {
      // The error arrives as an exception pointer; throwing it again lets the catch clauses sort
      // it by type. File errors get the sheet's own sentences, everything else the general error
      // text.
      std::rethrow_exception(result.error());
    } catch (const RegularFileError& error) {
      switch (error.errorCase()) {
        case RegularFileError::Case::tooLarge:
          setError(uiQText(tooLargeText));
          break;
        case RegularFileError::Case::notRegularFile:
          setError(uiQText(notRegularText));
          break;
        case RegularFileError::Case::readFailed:
          setError(uiQText(unreadableText));
          break;
      }
    } catch (...) {
      setError(q(ErrorText::message(std::current_exception())));
    }
    // A failed read leaves an earlier preview in place, so Import becomes available again if that
    // preview has a ticked row.
    refreshAction();
    emit loadFinished();
    return;
  }
  // Strict decoding yields no text for malformed UTF-8, so such a file is refused before it
  // reaches the parser.
  const auto text = Text::decodeUTF8Strict(result.value());
  if (!text) {
    setError(uiQText(notUTF8Text));
    refreshAction();
    emit loadFinished();
    return;
  }
  // Emptying the field for the file's text is not the user clearing the preview.
  clearingPaste_ = true;
  // clear() emits textChanged before it returns, which is why the flag needs to be up only around
  // this call.
  pasted_->clear();
  clearingPaste_ = false;
  // No refreshAction is needed on this path, since parse always ends in render, which calls it.
  parse(*text);
  emit loadFinished();
}

// Gives false without a preview and when the import throws; in the latter case the message is put
// on the sheet. The ticked rows go into groupID_, or into no group if that is empty.
bool SSHConfigImportView::importSelected() {
  if (!preview_) return false;
  try {
    preview_->importSelected(groupID_, model_.database());
  } catch (...) {
    setError(q(ErrorText::message(std::current_exception())));
    return false;
  }
  return true;
}

// Serves both callers and the check boxes. The row is changed first and the box is then brought
// into line, which emits toggled and enters this method a second time; by then box and value
// agree, so it stops there. An index out of range or a row that cannot be imported changes
// nothing.
void SSHConfigImportView::setSelected(std::size_t index, bool selected) {
  if (!preview_ || index >= preview_->rows.size()) return;
  auto& row = preview_->rows[index];
  if (!row.isImportable) return;
  row.selected = selected;
  if (index < toggles_.size() && toggles_[index]->isChecked() != selected) toggles_[index]->setChecked(selected);
  refreshAction();
}

void SSHConfigImportView::setGroupID(const std::optional<UUID>& groupID) {
  groupID_ = groupID;
  // The picker does not emit selectionEdited for a selection made by code, so groupID_ has to be
  // set here as well.
  group_->setSelection(groupID);
}

void SSHConfigImportView::refreshAction() {
  bool any = false;
  if (preview_) {
    // Both conditions count, since a ticked row that cannot be imported must not enable the
    // button.
    for (const auto& row : preview_->rows) any = any || (row.selected && row.isImportable);
  }
  setActionDisabled(loading_ || !any);
}

void SSHConfigImportView::render() {
  // The group picker outlives the preview's sections; without a preview it is kept hidden, out of
  // any layout.
  group_->setParent(this);
  // Taking the picker out must come before the loop below, which deletes each section with its
  // children and would delete the picker too.
  group_->hide();
  // The check boxes die with the hosts section, so their pointers are dropped with it.
  toggles_.clear();
  while (auto* item = previewLayout_->takeAt(0)) {
    // takeAt hands over only the layout item, so widget and item are deleted separately. The
    // stretch at the end has no widget, and deleting null does nothing.
    delete item->widget();
    delete item;
  }
  if (preview_) {
    auto* hosts = new QGroupBox(uiQText("Hosts"));
    hosts->setObjectName("hostsSection");
    auto* hostsLayout = new QVBoxLayout(hosts);
    if (preview_->rows.empty()) hostsLayout->addWidget(caption(uiQText("No hosts found.")));
    for (const auto& row : preview_->rows) {
      auto* line = new QWidget;
      auto* lineLayout = new QHBoxLayout(line);
      lineLayout->setContentsMargins(0, 2, 0, 2);
      auto* toggle = new QCheckBox;
      // Set before toggled is connected, so building the row does not call setSelected while
      // toggles_ is still incomplete.
      toggle->setChecked(row.selected);
      toggle->setEnabled(row.isImportable);
      toggle->setAccessibleName(q(row.draft.alias));
      lineLayout->addWidget(toggle, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(1);
      auto* alias = new QLabel(q(row.draft.alias));
      alias->setTextFormat(Qt::PlainText);
      texts->addWidget(alias);
      const auto& draft = row.draft;
      // A host without a port is shown with 22, the SSH default.
      texts->addWidget(caption(q(hostAddressText(draft.user, draft.effectiveAddress(), draft.port.value_or(22))), true,
                               true));
      if (row.isDuplicate) {
        auto* duplicate = caption(uiQText("Already in your hosts"), false);
        QPalette palette = duplicate->palette();
        palette.setColor(QPalette::WindowText, StatusLabel::orange());
        duplicate->setPalette(palette);
        texts->addWidget(duplicate);
      }
      if (!row.isImportable) {
        texts->addWidget(
            caption(Text::characterCount(draft.effectiveAddress()) > SSHConfigParser::maxNameCharacters
                        ? uiQText("The host name is longer than 255 characters, which ssh refuses.")
                        : uiQText("This address cannot be used for a host.")));
      }
      if (!draft.identityFiles.empty()) {
        std::vector<std::string> names;
        // Only the file name is shown: "~/.ssh/id_work" becomes "id_work".
        for (const auto& file : draft.identityFiles) names.push_back(std::filesystem::path(file).filename().string());
        texts->addWidget(caption(uiQText("Uses key %1; import it in Keys.", {joined(names, ", ")})));
      }
      if (const auto jumps = draft.jumpAliases(); !jumps.empty()) {
        texts->addWidget(caption(uiQText("Through %1", {joined(jumps, " \u2192 ")})));
      }
      if (!draft.forwards.empty()) {
        texts->addWidget(
            caption(draft.forwards.size() == 1
                        ? uiQText("1 forwarding rule")
                        : uiQText("%1 forwarding rules", {std::to_string(draft.forwards.size())})));
      }
      lineLayout->addLayout(texts, 1);
      // The handler keeps the row's index rather than a reference to the row, and setSelected
      // checks it against the current preview.
      const auto index = static_cast<std::size_t>(row.index);
      connect(toggle, &QCheckBox::toggled, this, [this, index](bool checked) { setSelected(index, checked); });
      toggles_.push_back(toggle);
      hostsLayout->addWidget(line);
    }
    previewLayout_->addWidget(hosts);
    if (!preview_->warnings.empty()) {
      auto* skipped = new QGroupBox(uiQText("Skipped Lines"));
      skipped->setObjectName("skippedSection");
      auto* skippedLayout = new QVBoxLayout(skipped);
      for (const auto& warning : preview_->warnings) {
        skippedLayout->addWidget(caption(skippedLineText(warning, previewText_), false));
      }
      previewLayout_->addWidget(skipped);
    }
    auto* groupSection = new QGroupBox;
    groupSection->setObjectName("groupSection");
    auto* form = new QFormLayout(groupSection);
    group_->setGroups(model_.library().groups);
    // The list is refilled from the library on each render, then the choice is restored from
    // groupID_. Neither call emits selectionEdited, so groupID_ stays as it is.
    group_->setSelection(groupID_);
    form->addRow(uiQText("Add to Group"), group_);
    // The picker was hidden explicitly above, so adding it to the form alone would not bring it
    // back.
    group_->show();
    previewLayout_->addWidget(groupSection);
  }
  // Keeps the sections at the top when the scroll area is taller than they are.
  previewLayout_->addStretch();
  refreshAction();
}

QStringList SSHConfigImportView::previewTexts() const {
  QStringList texts;
  // The search goes through all descendants, so it finds the labels inside the host rows as well
  // as the form's "Add to Group" label.
  for (auto* box : previewArea_->findChildren<QGroupBox*>()) {
    texts << box->title();
    for (auto* label : box->findChildren<QLabel*>()) texts << label->text();
  }
  return texts;
}

// The factory holds the model by reference, so the model must outlive the registration. Each call
// creates a new sheet, owned by the given parent.
void registerSSHConfigImportView(AppModel& model, MainWindowState& state) {
  state.registerEditor<EditorTarget::ImportSSHConfig>(
      [&model](const EditorTarget&, QWidget* parent) -> QDialog* { return new SSHConfigImportView(model, parent); });
}

}  // namespace cvl
