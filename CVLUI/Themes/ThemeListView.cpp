/*
 * Shows the themes as rows in two groups and runs the actions on them. Rows are not patched: the
 * model's themesChanged and settingsChanged signals make render delete and rebuild them. New, edit
 * and duplicate open an editor on a copy of a theme. Export and import open a file dialog, do the
 * file work in a Task and come back to the view through a QPointer. What an open dialog acts on
 * waits in a member: exporting_ for an export, deleting_ for a delete.
 */
#include "CVLUI/Themes/ThemeListView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "CVLBase/Concurrency/Task.h"
#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUI/Themes/ThemeEditorView.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// Keeps its own copy of the theme. The fixed size matters to paintEvent, whose bar positions are
// constants made for a width of 46.
ThemeSwatch::ThemeSwatch(const TerminalTheme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setFixedSize(46, 24);
  setAccessibleName({});
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // Half a pixel of inset puts the 1-wide pen on pixel centres: across the 46 pixels the outline
  // runs from 0.5 to 45.5, so the border is neither smeared over two pixels nor cut at the edge.
  outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  painter.setClipPath(outline);
  const auto color = [](const TerminalColor& c) { return QColor(c.red, c.green, c.blue); };
  painter.fillRect(rect(), color(theme_.background()));
  // Six touching bars, each 6 wide: index 1 starts at 5, index 6 at 35 and ends at 41, which
  // leaves 5 of background on both sides. At a height of 24 they are 14 tall.
  for (int index = 1; index <= 6; ++index)
    painter.fillRect(5 + (index - 1) * 6, 5, 6, height() - 10, color(theme_.ansi()[static_cast<std::size_t>(index)]));
  // The clip follows the middle of the border line, so left on it would cut off the outer half of
  // the pen.
  painter.setClipping(false);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.drawPath(outline);
}

ThemeListView::ThemeListView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("themeList");
  setWindowTitle(uiQText("Themes"));
  auto* layout = new QVBoxLayout(this);
  auto* toolbar = new QHBoxLayout;
  toolbar->addStretch();
  auto* add = new QToolButton;
  add->setObjectName("addTheme");
  add->setText(uiQText("Add"));
  add->setIcon(SymbolIcon::icon("plus"));
  add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(add);
  connect(menu->addAction(SymbolIcon::icon("plus"), uiQText("New Theme")), &QAction::triggered, this,
          &ThemeListView::newTheme);
  connect(menu->addAction(SymbolIcon::icon("square.and.arrow.down"), uiQText("Import…")), &QAction::triggered,
          this, [this] {
            auto* dialog = new QFileDialog(this, uiQText("Import Themes"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setFileMode(QFileDialog::ExistingFiles);
            dialog->setNameFilters(ThemeDocument::importContentTypes());
            connect(dialog, &QFileDialog::filesSelected, this, &ThemeListView::importThemes);
            // open returns at once; the chosen paths arrive later through filesSelected, and a
            // cancelled dialog sends none.
            dialog->open();
          });
  add->setMenu(menu);
  toolbar->addWidget(add);
  layout->addLayout(toolbar);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* rows = new QVBoxLayout(page);
  auto* builtIn = new SettingsGroup(uiQText("Built-in"));
  builtIn_ = builtIn->rows();
  auto* custom = new SettingsGroup(uiQText("Custom"));
  custom_ = custom->rows();
  rows->addWidget(builtIn);
  rows->addWidget(custom);
  rows->addStretch();
  scroll->setWidget(page);
  layout->addWidget(scroll);

  // Both signals are needed: a settings change can move the "Default" mark while the list of
  // themes stays the same.
  connect(&model_, &AppModel::themesChanged, this, &ThemeListView::render);
  connect(&model_, &AppModel::settingsChanged, this, &ThemeListView::render);
  // render fills builtIn_ and custom_, so it must not run before both are set.
  render();
}

// Without a chosen default, the name of clearDark counts. A reference that matches no entry gives
// none, so no row is marked instead of a wrong one.
std::optional<std::string> ThemeListView::defaultReference() const {
  const auto wanted = model_.settings().defaultThemeRef.value_or(TerminalTheme::clearDark().name());
  if (!model_.themes().entry(wanted)) return std::nullopt;
  return wanted;
}

// Has to name the same entries in the same order as the context menu in makeRow, which is built
// separately and does not read this list.
QStringList ThemeListView::menuActions(const ThemeEntry& entry) const {
  if (entry.customID) return {uiQText("Edit"), uiQText("Duplicate"), uiQText("Export…"), uiQText("Delete")};
  return {uiQText("Duplicate"), uiQText("Export…")};
}

// The handlers capture the entry by value, since they run long after the call and the model's list
// can have changed by then.
QWidget* ThemeListView::makeRow(const ThemeEntry& entry, bool isDefault) {
  auto* row = new QWidget;
  row->setObjectName("themeRow");
  // rowFor finds the row again by this property and the object name.
  row->setProperty("reference", QString::fromStdString(entry.reference));
  auto* line = new QHBoxLayout(row);
  line->setSpacing(12);
  line->addWidget(new ThemeSwatch(entry.theme));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new QLabel(QString::fromStdString(entry.theme.name())));
  if (isDefault) {
    auto* mark = new QLabel(uiQText("Default"));
    mark->setObjectName("defaultMark");
    auto font = mark->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    mark->setFont(font);
    mark->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(mark);
  }
  line->addLayout(texts);
  line->addStretch();
  // Only a custom theme has a customID. A built-in one gets no Edit or Delete and can be changed
  // only as a duplicate.
  if (entry.customID) {
    auto* edit = new QPushButton(uiQText("Edit"));
    edit->setObjectName("editTheme");
    edit->setFlat(true);
    connect(edit, &QPushButton::clicked, this, [this, entry] { editTheme(entry); });
    line->addWidget(edit);
  }
  row->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(row, &QWidget::customContextMenuRequested, this, [this, row, entry](const QPoint& at) {
    QMenu menu;
    if (entry.customID)
      connect(menu.addAction(SymbolIcon::icon("pencil"), uiQText("Edit")), &QAction::triggered, this,
              [this, entry] { editTheme(entry); });
    connect(menu.addAction(SymbolIcon::icon("plus.square.on.square"), uiQText("Duplicate")), &QAction::triggered,
            this, [this, entry] { duplicateTheme(entry); });
    connect(menu.addAction(SymbolIcon::icon("square.and.arrow.up"), uiQText("Export…")), &QAction::triggered, this,
            [this, entry] { exportTheme(entry); });
    if (entry.customID)
      connect(menu.addAction(SymbolIcon::icon("trash"), uiQText("Delete")), &QAction::triggered, this,
              [this, entry] { confirmDelete(entry); });
    menu.exec(row->mapToGlobal(at));
  });
  return row;
}

void ThemeListView::render() {
  // takeAt hands over the layout item alone, so the widget needs its own delete. Deleting at once
  // also keeps rowFor from finding rows of the previous pass.
  for (auto* rows : {builtIn_, custom_}) {
    while (auto* item = rows->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
  // An empty optional equals no reference, so without a default each row is made with isDefault
  // false.
  const auto marked = defaultReference();
  bool anyCustom = false;
  for (const auto& entry : model_.themes().entries) {
    auto* row = makeRow(entry, marked == entry.reference);
    (entry.customID ? custom_ : builtIn_)->addWidget(row);
    anyCustom = anyCustom || entry.customID.has_value();
  }
  if (!anyCustom) {
    auto* hint = new QLabel(
        uiQText("Duplicate a theme, create a new one or import a .terminal, .itermcolors or .corvel-theme file."));
    hint->setObjectName("customHint");
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    custom_->addWidget(hint);
  }
}

// Null when no row has the reference. The next render deletes the row, so the pointer must not be
// kept.
QWidget* ThemeListView::rowFor(const std::string& reference) const {
  for (auto* row : findChildren<QWidget*>("themeRow")) {
    if (row->property("reference").toString().toStdString() == reference) return row;
  }
  return nullptr;
}

// Closes an earlier editor of this view before it opens the next. Without a themeID the draft is a
// new theme; with one it belongs to that stored theme.
void ThemeListView::openEditor(std::optional<UUID> themeID, TerminalTheme theme) {
  if (editor_) editor_->close();
  auto* editor = new ThemeEditorView(model_, ThemeEditorTarget{UUID(), themeID, std::move(theme)}, window());
  editor->setAttribute(Qt::WA_DeleteOnClose);
  // editor_ is a QPointer, so it turns null by itself when the closed editor is deleted.
  editor_ = editor;
  editor->open();
}

void ThemeListView::newTheme() {
  // clearDark gives the starting values; only the name is replaced, by one the model makes unique.
  auto theme = TerminalTheme::clearDark();
  theme.setName(model_.uniqueThemeName(uiText("New Theme")));
  openEditor(std::nullopt, std::move(theme));
}

void ThemeListView::editTheme(const ThemeEntry& entry) {
  if (entry.customID) openEditor(entry.customID, entry.theme);
}

// Works for built-in and custom entries alike. For a theme named Ocean the model is asked for a
// unique name based on "Ocean copy". No id is passed on, so the source theme stays as it is.
void ThemeListView::duplicateTheme(const ThemeEntry& entry) {
  auto theme = entry.theme;
  theme.setName(model_.uniqueThemeName(uiText("%1 copy", {entry.theme.name()})));
  openEditor(std::nullopt, std::move(theme));
}

void ThemeListView::exportTheme(const ThemeEntry& entry) {
  try {
    // Encoding comes before the dialog, so a theme that cannot be encoded shows its error without
    // first asking for a path.
    exporting_ = ThemeDocument{CorvelThemeFile::encode(entry.theme)};
  } catch (...) {
    setMessage(ErrorText::message(std::current_exception()));
    return;
  }
  exportName_ = entry.theme.name() + ThemeDocument::fileExtension;
  auto* dialog = new QFileDialog(this, uiQText("Export Theme"), QString::fromStdString(exportName_));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(QString::fromStdString(exportName_));
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path.toStdString()); });
  // A cancelled dialog never calls exportTo, so the waiting document is dropped here.
  connect(dialog, &QFileDialog::finished, this, [this] { exporting_.reset(); });
  dialog->open();
}

void ThemeListView::exportTo(const std::string& path) {
  if (!exporting_) return;
  // Writing syncs the file, which can take seconds on a busy disk.
  working_.begin();
  // The document moves into the task, so the write does not need the view, which can be gone
  // before it ends.
  Task::run([document = std::move(*exporting_),
             target = std::filesystem::path(path)] { return document.write(target); },
            [self = QPointer<ThemeListView>(this)](TaskResult<bool> written) {
              if (!self) return;
              self->working_.end();
              // A task without a value and a write that returned false lead to the same message.
              // hasValue is asked first, since value is only there to read after it.
              if (!written.hasValue() || !written.value())
                self->setMessage(uiText("The theme file could not be saved."));
            });
  // A moved-from optional still counts as set. This reset makes exporting() empty and lets a
  // further exportTo return early.
  exporting_.reset();
}

QMessageBox* ThemeListView::confirmDelete(const ThemeEntry& entry) {
  if (!entry.customID) return nullptr;
  // A copy, because a render can delete the row behind the question while it is open.
  deleting_ = entry;
  const auto title = uiQText("Delete \"%1\"?", {entry.theme.name()});
  auto* box = destructiveConfirmation(this, title, title,
                                      uiQText("Hosts and groups that use it go back to their inherited theme."));
  box->setObjectName("deleteThemeConfirmation");
  auto* remove = box->addButton(uiQText("Delete"), QMessageBox::DestructiveRole);
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    // Only the Delete button deletes; any other way to finish the box just forgets the entry.
    if (box->clickedButton() == remove)
      deleteTheme();
    else
      deleting_.reset();
  });
  box->open();
  return box;
}

void ThemeListView::deleteTheme() {
  // Does nothing when no delete is pending.
  if (deleting_ && deleting_->customID) model_.deleteCustomTheme(*deleting_->customID);
  deleting_.reset();
}

void ThemeListView::importThemes(const QStringList& paths) {
  struct Read {
    std::string name;
    Bytes data;
    std::exception_ptr failure;
  };
  std::vector<std::filesystem::path> files;
  // With 23 paths, indexes 0 to 19 are read, and the names of 20 to 22 go into leftOut with a
  // count of 3.
  for (qsizetype index = 0; index < paths.size() && index < importLimit; ++index)
    files.emplace_back(paths[index].toStdString());
  std::optional<std::string> leftOut;
  if (paths.size() > importLimit) {
    std::string names;
    for (qsizetype index = importLimit; index < paths.size(); ++index)
      names += (names.empty() ? "" : ", ") + std::filesystem::path(paths[index].toStdString()).filename().string();
    const auto count = paths.size() - importLimit;
    // The two texts number their arguments differently: the singular one has no count, so the
    // limit is %1 there and %2 in the plural.
    leftOut = count == 1 ? uiText("1 file was not imported, since one import takes at most %1 files: %2.",
                                  {std::to_string(importLimit), names})
                         : uiText("%1 files were not imported, since one import takes at most %2 files: %3.",
                                  {std::to_string(count), std::to_string(importLimit), names});
  }
  // A picked file can be on a slow disk or a network folder.
  working_.begin();
  Task::run(
      [files = std::move(files)] {
        std::vector<Read> reads;
        for (const auto& path : files) {
          Read read{path.filename().string(), {}, nullptr};
          try {
            read.data = ThemeDocument::readImportFile(path);
          } catch (...) {
            // The failure is kept with its file, so one unreadable file does not stop the others.
            // Its text is made later, in the completion.
            read.failure = std::current_exception();
          }
          reads.push_back(std::move(read));
        }
        return reads;
      },
      [self = QPointer<ThemeListView>(this), leftOut](TaskResult<std::vector<Read>> result) {
        if (!self) return;
        // Pairs with the begin before the task and comes before each return below, or isWorking
        // would stay true.
        self->working_.end();
        if (!result.hasValue()) return self->setMessage(ErrorText::message(result.error()));
        std::vector<std::string> lines;
        for (const auto& read : result.value()) {
          if (read.failure) {
            lines.push_back(read.name + ": " + ErrorText::message(read.failure));
          } else if (const auto failure = self->model_.importTheme(read.data, read.name)) {
            // importTheme returns a text only on failure, so a file that was imported adds no
            // line.
            lines.push_back(read.name + ": " + *failure);
          }
        }
        if (leftOut) lines.push_back(*leftOut);
        // When all files went in and none was left out, no alert appears.
        if (lines.empty()) return;
        std::string joined;
        for (const auto& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        self->setMessage(joined);
      });
}

void ThemeListView::setMessage(std::optional<std::string> message) {
  message_ = std::move(message);
  if (!message_) return;
  if (alert_) alert_->close();
  auto* alert = new QMessageBox(QMessageBox::Information, uiQText("Themes"), QString::fromStdString(*message_),
                                QMessageBox::NoButton, this);
  alert->setObjectName("themesAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  // The text can hold names of files and themes, which must show as they are and not be read as
  // markup.
  alert->setTextFormat(Qt::PlainText);
  alert->addButton(uiQText("OK"), QMessageBox::RejectRole);
  connect(alert, &QMessageBox::finished, this, [this] { message_.reset(); });
  alert_ = alert;
  alert->open();
}

}  // namespace cvl
