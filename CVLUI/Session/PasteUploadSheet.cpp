/*
 * Mirrors one PasteUpload in a dialog and decides which buttons each phase offers. The upload
 * holds the state: button presses call begin() or cancel() on it, its signals lead back to
 * phaseChanged() and refresh(), and refresh() redraws what varies from the current phase. The
 * sheet does not close itself but calls its close callback, which asks the model to dismiss the
 * upload. PasteUploadPresenter::update() takes the sheet down once the model holds no upload, or a
 * different one, for the session.
 */
#include "CVLUI/Session/PasteUploadSheet.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUI/Widgets/SessionLogSymbols.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/PasteUpload.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

using Case = PasteUpload::Phase::Case;

// The room the name column has in a sheet of its ideal width.
constexpr int nameWidth = 290;

QLabel* plainLabel(const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* iconLabel(const char* symbol, int size) {
  auto* label = new QLabel;
  label->setPixmap(sessionLogIcon(symbol).pixmap(size, size));
  label->setAlignment(Qt::AlignTop);
  return label;
}

// Copies the palette's placeholder colour into the label's own text colour, so it is fixed at the
// time of the call.
void setSecondary(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label.setPalette(palette);
}

QFont captionFont(QFont font) {
  font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

}  // namespace

PasteUploadSheet::PasteUploadSheet(std::shared_ptr<PasteUpload> upload, std::function<void()> close, QWidget* parent)
    : QDialog(parent), upload_(std::move(upload)), close_(std::move(close)), lastPhase_(0) {
  // Starting from the current phase means that a sheet made for an upload that has already
  // finished does not close on the next signal; phaseChanged() closes only on a change into that
  // phase.
  lastPhase_ = static_cast<int>(upload_->phase().kind);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(uiQText("Upload to Server"));
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  auto* headingRow = new QHBoxLayout;
  headingRow->setSpacing(6);
  auto* headingIcon = iconLabel("arrow.up.doc", 18);
  headingIcon->setAlignment(Qt::AlignVCenter);
  headingRow->addWidget(headingIcon);
  heading_ = plainLabel();
  QFont headline = heading_->font();
  headline.setBold(true);
  heading_->setFont(headline);
  headingRow->addWidget(heading_, 1);
  layout->addLayout(headingRow);

  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(6);
  const QFont mono = captionFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Rows are built once, in file order. refresh() and rows() rely on rows_[i] belonging to
  // files()[i].
  for (const auto& file : upload_->files()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(iconLabel("doc", 16), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    RowLabels labels{plainLabel(), plainLabel(), plainLabel()};
    const QString name = QString::fromStdString(file.name);
    // Eliding in the middle keeps the start of the name and its extension readable; the tooltip
    // carries the full name.
    labels.name->setText(labels.name->fontMetrics().elidedText(name, Qt::ElideMiddle, nameWidth));
    labels.name->setToolTip(name);
    labels.path->setFont(mono);
    labels.path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(*labels.path);
    labels.path->hide();
    column->addWidget(labels.name);
    column->addWidget(labels.path);
    row->addLayout(column, 1);
    labels.size->setText(QString::fromStdString(ThemeImportError::fileStyleByteCount(file.size)));
    labels.size->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setSecondary(*labels.size);
    row->addWidget(labels.size, 0, Qt::AlignTop);
    listLayout->addLayout(row);
    rows_.push_back(labels);
  }
  listLayout->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(list);
  // Room for the paths that come with the upload, up to a few rows.
  scroll->setMinimumHeight(std::min(list->sizeHint().height() * 2, 220));
  layout->addWidget(scroll, 1);

  progress_ = new QProgressBar;
  // A fixed scale of 1000 steps keeps the bar independent of the byte counts, which may not fit
  // the int that QProgressBar takes.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  layout->addWidget(progress_);

  error_ = new QWidget;
  auto* errorRow = new QHBoxLayout(error_);
  errorRow->setContentsMargins(0, 0, 0, 0);
  errorRow->setSpacing(6);
  errorRow->addWidget(iconLabel("exclamationmark.triangle.fill", 16), 0, Qt::AlignTop);
  errorMessage_ = plainLabel();
  errorMessage_->setWordWrap(true);
  errorMessage_->setStyleSheet("color: #d0342c;");
  errorRow->addWidget(errorMessage_, 1);
  layout->addWidget(error_);

  auto* explanation = plainLabel(uiQText(
      "The file is uploaded with SFTP over this connection to %1, under a unique name. Its path is then typed "
      "into the terminal; Enter is not pressed.",
      {upload_->directory()}));
  explanation->setWordWrap(true);
  explanation->setFont(captionFont(explanation->font()));
  setSecondary(*explanation);
  layout->addWidget(explanation);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  // All four buttons exist from the start and refresh() shows those of the current phase. Their
  // order here sets the order on screen and agrees with the lists in buttonTitles().
  for (const char* text : {"Cancel", "Close", "Try Again", "Upload"}) {
    auto* button = new QPushButton(uiQText(text));
    // Without this, a focused button in a dialog could become the default one; Return must follow
    // returnTitle() instead.
    button->setAutoDefault(false);
    buttons_.push_back(button);
    buttonRow->addWidget(button);
    // The translated caption is the button's identity. press(), buttonTitles() and refresh()
    // compare such captions, so they must all come from the same uiQText() keys.
    connect(button, &QPushButton::clicked, this, [this, title = button->text()] { press(title); });
  }
  layout->addLayout(buttonRow);

  connect(upload_.get(), &PasteUpload::phaseChanged, this, &PasteUploadSheet::phaseChanged);
  connect(upload_.get(), &PasteUpload::filesChanged, this, &PasteUploadSheet::refresh);
  resize(440, sizeHint().height());
  refresh();
}

QString PasteUploadSheet::heading(const PasteUpload& upload) {
  switch (upload.phase().kind) {
    case Case::uploading:
      return uiQText("Uploading…");
    case Case::finished:
      return uiQText("Uploaded");
    case Case::failed:
      return uiQText("Upload Failed");
    case Case::confirming:
    case Case::cancelled:
      break;
  }
  // Confirming and cancelled uploads share the question as heading: one file gives "Upload File to
  // Server?", three give "Upload 3 Files to Server?".
  const auto count = upload.files().size();
  return count == 1 ? uiQText("Upload File to Server?") : uiQText("Upload %1 Files to Server?", {std::to_string(count)});
}

QString PasteUploadSheet::headingText() const { return heading_->text(); }

// Besides choosing the visible buttons, this list is what press() checks a title against, so a
// button missing here has no effect in that phase.
QStringList PasteUploadSheet::buttonTitles() const {
  switch (upload_->phase().kind) {
    case Case::confirming:
      return {uiQText("Cancel"), uiQText("Upload")};
    case Case::uploading:
      return {uiQText("Cancel")};
    case Case::failed:
      return {uiQText("Close"), uiQText("Try Again")};
    case Case::finished:
    case Case::cancelled:
      return {uiQText("Close")};
  }
  return {};
}

// An empty result makes reject() emit dismissed instead of pressing a button.
QString PasteUploadSheet::escapeTitle() const {
  switch (upload_->phase().kind) {
    case Case::confirming:
    case Case::uploading:
      return uiQText("Cancel");
    case Case::failed:
      return uiQText("Close");
    case Case::finished:
    case Case::cancelled:
      break;
  }
  return {};
}

QString PasteUploadSheet::returnTitle() const {
  switch (upload_->phase().kind) {
    case Case::confirming:
      return uiQText("Upload");
    case Case::failed:
      return uiQText("Try Again");
    case Case::finished:
    case Case::cancelled:
      return uiQText("Close");
    // Return does nothing during an upload, so a stray key press cannot cancel it.
    case Case::uploading:
      break;
  }
  return {};
}

void PasteUploadSheet::press(const QString& title) {
  // A title that the current phase does not offer is ignored. A second "Upload" that arrives once
  // the phase is uploading, for example, does not call begin() again.
  if (!buttonTitles().contains(title)) return;
  if (title == uiQText("Upload") || title == uiQText("Try Again")) {
    upload_->begin();
    return;
  }
  // "Cancel" stops the upload and then closes, whereas "Close" only closes. The callback comes
  // last because it can lead to the removal of this sheet.
  if (title == uiQText("Cancel")) upload_->cancel();
  if (close_) close_();
}

// Escape and the window's close button: the phase's Escape button when it has one, else an
// ordinary dismissal.
void PasteUploadSheet::reject() {
  // QDialog::reject() is deliberately not reached, so Escape alone never hides the dialog. It
  // stays until the close callback or the handler of dismissed makes its owner remove it.
  const auto escape = escapeTitle();
  if (!escape.isEmpty()) {
    press(escape);
    return;
  }
  emit dismissed();
}

// Tests the error row's own flag, which refresh() sets only in the failed phase, so a message is
// reported even before the dialog is on screen.
QString PasteUploadSheet::errorText() const { return error_->isHidden() ? QString() : errorMessage_->text(); }

std::vector<PasteUploadSheet::Row> PasteUploadSheet::rows() const {
  std::vector<Row> rows;
  const auto& files = upload_->files();
  // Bounded by both lists, since rows_ is fixed at construction while the upload can signal a
  // change of its files.
  for (std::size_t i = 0; i < rows_.size() && i < files.size(); ++i) {
    rows.push_back({QString::fromStdString(files[i].name),
                    files[i].remotePath ? QString::fromStdString(*files[i].remotePath) : QString(),
                    rows_[i].size->text()});
  }
  return rows;
}

// The signal may arrive without a change of kind, so the previous kind is compared. Going from
// uploading to finished closes the sheet once; another signal while finished only refreshes it.
void PasteUploadSheet::phaseChanged() {
  const int phase = static_cast<int>(upload_->phase().kind);
  const bool changed = phase != lastPhase_;
  lastPhase_ = phase;
  // Redraws before the callback runs, because the callback may end the sheet.
  refresh();
  if (changed && upload_->phase().kind == Case::finished && close_) close_();
}

// Safe to call repeatedly, as it derives the display from the upload's current state and adds no
// widgets.
void PasteUploadSheet::refresh() {
  heading_->setText(heading(*upload_));
  const auto& files = upload_->files();
  for (std::size_t i = 0; i < rows_.size() && i < files.size(); ++i) {
    auto* path = rows_[i].path;
    const bool placed = files[i].remotePath.has_value();
    path->setVisible(placed);
    // A file without a remote path has its path label hidden, and there is no value to read.
    if (!placed) continue;
    const QString full = QString::fromStdString(*files[i].remotePath);
    path->setText(path->fontMetrics().elidedText(full, Qt::ElideMiddle, nameWidth));
    path->setToolTip(full);
  }
  const auto& phase = upload_->phase();
  progress_->setVisible(phase.kind == Case::uploading);
  const auto total = upload_->totalBytes();
  // A total of zero would divide by zero, so it shows an empty bar. The division is done in double
  // because integers would truncate to 0 until the end: 512 of 2048 bytes gives 0.25 * 1000 = 250.
  progress_->setValue(total == 0 ? 0
                                 : static_cast<int>(static_cast<double>(upload_->transferredBytes()) /
                                                    static_cast<double>(total) * 1000));
  error_->setVisible(phase.kind == Case::failed);
  errorMessage_->setText(QString::fromStdString(phase.message));
  const auto titles = buttonTitles();
  const auto onReturn = returnTitle();
  for (auto* button : buttons_) {
    button->setVisible(titles.contains(button->text()));
    // Exactly the button named by returnTitle() becomes the default. While uploading that title is
    // empty and matches no caption, so none is.
    button->setDefault(button->text() == onReturn);
  }
}

// --- PasteUploadPresenter ---

PasteUploadPresenter::PasteUploadPresenter(AppModel& model, const UUID& sessionID, QWidget* content)
    : QObject(content), model_(model), sessionID_(sessionID), content_(content) {
  connect(&model_.uploads(), &PasteUploadCenter::uploadsChanged, this, &PasteUploadPresenter::update);
  // Picks up an upload that the model already held before the connection was made.
  update();
}

// The sheet is a child of the content widget and may have been destroyed with it. The QPointer is
// null in that case, and deleting null does nothing.
PasteUploadPresenter::~PasteUploadPresenter() { delete sheet_; }

// Compares uploads by object identity: the same upload keeps its sheet, a different one replaces
// it within a single call, and none leaves the content without a sheet.
void PasteUploadPresenter::update() {
  const auto upload = model_.uploads().upload(sessionID_);
  if (sheet_ && (!upload || sheet_->upload() != upload)) {
    // The sheet may be the sender of what led here.
    auto* sheet = sheet_.data();
    // Cleared at once so that the check further down sees no sheet and can create the next one,
    // while the old one lives on until the event loop deletes it.
    sheet_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
  }
  if (!upload || sheet_) return;
  // Captures the model and the session's id, not the presenter. It serves both as the sheet's
  // close callback and as the handler of dismissed, so both ways out end in the same call.
  const auto dismiss = [model = &model_, id = sessionID_] { model->uploads().dismiss(id); };
  sheet_ = new PasteUploadSheet(upload, dismiss, content_);
  connect(sheet_.data(), &PasteUploadSheet::dismissed, this, dismiss);
  // open() shows the dialog modally to its window and returns immediately, so update() does not
  // block as it would with exec().
  sheet_->open();
}

}  // namespace cvl
