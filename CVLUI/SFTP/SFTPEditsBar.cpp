/*
 * Keeps a strip of rows in step with the files open in the external editor. The editor's
 * filesChanged signal runs rebuild, which reads files() and either updates the existing rows or,
 * when the ids or their order differ, replaces them all. A row's choices go back to the editor by
 * file id and change nothing in the row itself, which looks different only once update is given
 * the file again.
 */
#include "CVLUI/SFTP/SFTPEditsBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using namespace SFTPViewSupport;
using Simple = SFTPExternalEditor::State::Simple;

SFTPEditRow::SFTPEditRow(SFTPExternalEditor& editor, const SFTPExternalEditor::EditedFile& file,
                         QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      id_(file.id),
      symbol_(new QLabel(this)),
      name_(new QLabel(this)),
      status_(new QLabel(this)),
      overwrite_(new QPushButton(uiQText("Overwrite Server"), this)),
      useServer_(new QPushButton(uiQText("Use Server Version"), this)),
      reveal_(new QToolButton(this)),
      stop_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  symbol_->setFixedWidth(16);
  layout->addWidget(symbol_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  QFont medium = name_->font();
  medium.setWeight(QFont::Medium);
  name_->setFont(medium);
  status_->setWordWrap(true);
  // Caps the text at two lines plus 2 pixels: with a line spacing of 15 that is 32, so a long
  // failure message is cut off instead of stretching the bar.
  status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
  status_->setStyleSheet("color: palette(placeholder-text);");
  texts->addWidget(name_);
  texts->addWidget(status_);
  layout->addLayout(texts, 1);
  for (QPushButton* button : {overwrite_, useServer_}) {
    button->setFlat(true);
    layout->addWidget(button);
  }
  reveal_->setIcon(symbol("magnifyingglass"));
  reveal_->setToolTip(uiQText("Show in File Manager"));
  stop_->setIcon(symbol("xmark.circle"));
  stop_->setToolTip(uiQText("Stop Editing"));
  for (QToolButton* button : {reveal_, stop_}) {
    button->setAutoRaise(true);
    layout->addWidget(button);
  }
  // The handlers hold the id and not the file, which is a reference that need not outlive the
  // constructor.
  connect(overwrite_, &QPushButton::clicked, this, [this] { editor_.overwriteServer(id_); });
  connect(useServer_, &QPushButton::clicked, this, [this] { editor_.useServerVersion(id_); });
  // Reads localURL_ at the click, so it reveals the path given by the latest update.
  connect(reveal_, &QToolButton::clicked, this, [this] { revealInFileManager(localURL_); });
  connect(stop_, &QToolButton::clicked, this, [this] { editor_.close(id_); });
  // Comes last because it fills the labels and shows or hides the buttons made above.
  update(file);
}

// A failure is tested first since it brings its own message. A state not named here, such as
// watching, falls through to the last two texts, which differ by whether an upload has happened
// yet.
QString SFTPEditRow::statusText(const SFTPExternalEditor::EditedFile& file) {
  if (const auto* message = file.state.failureMessage()) return fromUTF8(*message);
  if (file.state.is(Simple::downloading)) return uiQText("Opening…");
  if (file.state.is(Simple::uploading)) return uiQText("Saving to the server…");
  if (file.state.is(Simple::conflict)) {
    return uiQText("The file changed on the server since you opened it. Nothing was uploaded.");
  }
  if (!file.lastUpload) return uiQText("Editing. Every save in your editor is uploaded to the server.");
  return uiQText("Saved to the server at %1. Every save is uploaded.",
                 {timeText(*file.lastUpload).toStdString()});
}

void SFTPEditRow::update(const SFTPExternalEditor::EditedFile& file) {
  localURL_ = file.localURL;
  struct Look {
    const char* symbol;
    const char* colour;
  };
  // The last arm takes whatever is neither failed, watching nor in conflict, so downloading and
  // uploading share the arrows.
  const Look look = file.state.failureMessage()       ? Look{"xmark.octagon.fill", "#d0342c"}
                    : file.state.is(Simple::watching) ? Look{"pencil.circle.fill", "#2e9d47"}
                    : file.state.is(Simple::conflict) ? Look{"exclamationmark.triangle.fill", "#e08a00"}
                                                      : Look{"arrow.triangle.2.circlepath", "#2a6fdb"};
  symbol_->setPixmap(symbol(look.symbol).pixmap(16, 16));
  symbol_->setStyleSheet(QString("color: %1;").arg(look.colour));
  // Cutting the middle keeps both the start of a long name and its extension readable.
  name_->setText(fontMetrics().elidedText(fromUTF8(file.name), Qt::ElideMiddle, 360));
  status_->setText(statusText(file));
  const bool conflict = file.state.is(Simple::conflict);
  overwrite_->setVisible(conflict);
  useServer_->setVisible(conflict);
}

SFTPEditsBar::SFTPEditsBar(SFTPExternalEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(12, 6, 12, 6);
  rows_->setSpacing(4);
  setAutoFillBackground(true);
  connect(&editor_, &SFTPExternalEditor::filesChanged, this, &SFTPEditsBar::rebuild);
  rebuild();
}

void SFTPEditsBar::rebuild() {
  // Compares ids in sequence: going from A, B to B, A or to A, B, C makes new rows, while a mere
  // change of state in A keeps the widgets and updates them.
  std::vector<UUID> order;
  for (const auto& file : editor_.files()) order.push_back(file.id);
  if (order != order_) {
    for (auto& [id, row] : byID_) {
      // Hidden at once; deleted later, since a row's own button may have started this.
      row->hide();
      row->deleteLater();
    }
    byID_.clear();
    for (const auto& file : editor_.files()) {
      auto* row = new SFTPEditRow(editor_, file, this);
      rows_->addWidget(row);
      byID_[file.id] = row;
    }
    order_ = std::move(order);
  } else {
    // The lookup by at() finds its row because an equal order means byID_ was filled from these
    // same ids.
    for (const auto& file : editor_.files()) byID_.at(file.id)->update(file);
  }
  setVisible(!editor_.files().empty());
}

// Answers null for an id without a row. The pointer should not be kept, as the next change of ids
// or order deletes the row.
SFTPEditRow* SFTPEditsBar::row(const UUID& id) const {
  const auto found = byID_.find(id);
  return found == byID_.end() ? nullptr : found->second;
}

}  // namespace cvl
