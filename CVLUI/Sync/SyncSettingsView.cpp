/*
 * Draws the sync section of the settings and the sheet that shows a recovery code. The section's
 * controls call SyncController, whose signals run render(), and render() derives visibility,
 * enabled state and texts again from the controller's phase, choice and errors. When the phase is
 * showingRecoveryCode, render() opens a RecoveryCodeSheet; its Done button leads to
 * recoveryCodeDone(), and a render in another phase takes the sheet down. The sheet copies, prints
 * or saves the code, with file writing handed to a Task. File, folder and printer dialogs sit
 * behind function members that can be replaced.
 */
#include "CVLUI/Sync/SyncSettingsView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/Cloud/CloudAccountRow.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/DevicesView.h"
#include "CVLUI/Widgets/ScrollWheelGuard.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Session/SecureClipboard.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using Case = SyncController::Phase::Case;

// Ages under 60 seconds read "just now", and so does a negative age, which arises when syncedAt
// comes from a clock that runs ahead. 59 seconds gives "just now"; 60 seconds goes on to
// relativeDateText().
QString lastSyncedText(Date syncedAt, Date now) {
  const auto age = now - syncedAt;
  if (age < std::chrono::seconds(60)) return uiQText("just now");
  return CloudAccountRow::relativeDateText(syncedAt, now);
}

namespace {

// A synced record's kind as the user calls it.
std::string recordKindText(SyncRecordKind kind) {
  // Without a default case, a compiler that warns about unhandled enum values points here when a
  // kind is added. A value outside the listed ones leaves the switch and gives an empty string.
  switch (kind) {
    case SyncRecordKind::tag:
      return uiText("tag");
    case SyncRecordKind::hostGroup:
      return uiText("group");
    case SyncRecordKind::sshKey:
      return uiText("key");
    case SyncRecordKind::identity:
      return uiText("identity");
    case SyncRecordKind::host:
      return uiText("host");
    case SyncRecordKind::knownHost:
      return uiText("known host");
    case SyncRecordKind::snippet:
      return uiText("snippet");
    case SyncRecordKind::customTheme:
      return uiText("theme");
    case SyncRecordKind::settings:
      return uiText("settings");
    case SyncRecordKind::portForward:
      return uiText("port forward");
    case SyncRecordKind::hostAuthority:
      return uiText("certificate authority");
    case SyncRecordKind::cloudAccount:
      return uiText("cloud account");
    case SyncRecordKind::cloudHostLink:
      return uiText("cloud host link");
  }
  return {};
}

QPushButton* flatButton(const QString& title, std::string_view symbol = {}) {
  auto* button = symbol.empty() ? new QPushButton(title) : new QPushButton(SymbolIcon::icon(symbol), title);
  button->setFlat(true);
  button->setStyleSheet("text-align: left;");
  return button;
}

QPushButton* navigationLink(const QString& title) { return flatButton(title + "  ›"); }

// At scale 1 no font is set, so the label goes on following the font it inherits. Other scales
// multiply the point size: 10 pt at 0.95 becomes 9.5 pt.
QLabel* secondaryText(const QString& text, double scale = 1) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  if (scale != 1) {
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
  }
  return label;
}

// Reads the palette at the moment of the call, so a caller that must follow a theme change has to
// ask again, as renderNotes() does.
QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

}  // namespace

// ---- Recovery code sheet

RecoveryCodeSheet::RecoveryCodeSheet(SyncScreens app, std::string code, std::function<void()> onDone,
                                     QWidget* parent)
    : QDialog(parent),
      app_(std::move(app)),
      code_(std::move(code)),
      onDone_(std::move(onDone)),
      copy_(flatButton(uiQText("Copy"), "doc.on.doc")),
      copiedNote_(secondaryText(uiQText("Copied. It is removed from the clipboard after 60 seconds."), 0.95)),
      share_(flatButton(uiQText("Share, Print or Save…"), "square.and.arrow.up")),
      savePDF_(flatButton(uiQText("Save as PDF…"), "arrow.down.doc")),
      print_(flatButton(uiQText("Print…"), "printer")),
      saved_(new QCheckBox(uiQText("I saved the recovery code"))),
      done_(new QPushButton(uiQText("Done"))) {
  setObjectName("recoveryCodeSheet");
  setWindowTitle(uiQText("Save Your Recovery Code"));
  setWindowModality(Qt::WindowModal);
  // The sheet asks for a window without a close button, and closeEvent() refuses close requests
  // that still arrive; Done is the way on.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setMinimumSize(460, 520);
  resize(520, 560);
  chooseSavePath = [this](const QString& suggestedName, const QString& filter) -> std::optional<QString> {
    const QString path =
        QFileDialog::getSaveFileName(this, uiQText("Save Your Recovery Code"), suggestedName, filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  choosePrinter = [this](QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
  };

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeSheetHeading(uiQText("Save Your Recovery Code")));

  auto* intro = new SettingsGroup(QString());
  auto* explanation = new QLabel(uiQText(
      "If you lose all your devices, this code is the only way to open your synced data. CorvelSSH shows it "
      "only now and never uploads it. Keep it in a password manager or print it and store it safely."));
  explanation->setWordWrap(true);
  intro->rows()->addWidget(explanation);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  lines->setContentsMargins(0, 6, 0, 6);
  QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  codeFont.setPointSizeF(QFont().pointSizeF() * 1.35);
  codeFont.setWeight(QFont::DemiBold);
  // Only the lines of the code are read from this export, so it gets an empty date.
  for (const auto& line : RecoveryCodeExport(code_, QDateTime()).lines()) {
    auto* label = new QLabel(QString::fromStdString(line));
    label->setObjectName(QString::fromStdString(line));
    label->setTextFormat(Qt::PlainText);
    label->setFont(codeFont);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(label);
    codeLabels_.push_back(label);
  }
  intro->rows()->addLayout(lines);
  layout->addWidget(intro);

  auto* keep = new SettingsGroup(QString());
  keep->rows()->addWidget(copy_);
  keep->rows()->addWidget(copiedNote_);
  // Its room is kept while hidden, so nothing below moves when it shows.
  auto policy = copiedNote_->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  copiedNote_->setSizePolicy(policy);
  copiedNote_->hide();
  keep->rows()->addWidget(share_);
  keep->rows()->addWidget(savePDF_);
  keep->rows()->addWidget(print_);
  layout->addWidget(keep);

  auto* confirm = new SettingsGroup(QString());
  confirm->rows()->addWidget(saved_);
  layout->addWidget(confirm);
  layout->addStretch();

  done_->setDefault(true);
  done_->setEnabled(false);
  layout->addLayout(makeSheetButtons(nullptr, nullptr, done_));

  // Each representation of the export, saved to a file of its own.
  auto* menu = new QMenu(share_);
  const auto representations = exportRecord().transferRepresentation();
  // Each action keeps an index, not the contents. saveRepresentation() builds the export again
  // when the action is chosen and looks the index up there, so the representations have to come in
  // the same order in each export.
  for (std::size_t index = 0; index < representations.size(); ++index) {
    auto* action = menu->addAction(QString::fromStdString(representations[index].fileName));
    connect(action, &QAction::triggered, this, [this, index] { saveRepresentation(index); });
  }
  menu->addSeparator();
  connect(menu->addAction(uiQText("Print…")), &QAction::triggered, this, &RecoveryCodeSheet::print);
  share_->setMenu(menu);

  connect(copy_, &QPushButton::clicked, this, &RecoveryCodeSheet::copy);
  connect(savePDF_, &QPushButton::clicked, this, &RecoveryCodeSheet::saveAsPDF);
  connect(print_, &QPushButton::clicked, this, &RecoveryCodeSheet::print);
  connect(saved_, &QCheckBox::toggled, done_, &QPushButton::setEnabled);
  connect(done_, &QPushButton::clicked, this, [this] {
    // The checkbox is tested again here, although the button is disabled without it, so onDone_
    // does not run while the box is unticked. The sheet does not close itself; the section's
    // render() takes it down once the phase has changed.
    if (saved() && onDone_) onDone_();
  });
}

RecoveryCodeSheet::~RecoveryCodeSheet() = default;

bool RecoveryCodeSheet::saved() const { return saved_->isChecked(); }

void RecoveryCodeSheet::closeEvent(QCloseEvent* event) { event->ignore(); }

void RecoveryCodeSheet::copy() {
  if (auto* clipboard = app_.clipboard()) clipboard->copy(code_, SecureClipboard::Kind::secret);
  copied_ = true;
  copiedNote_->show();
}

// The PDF is not made until a path is chosen, and an export that yields no bytes is reported
// instead of leaving an empty file.
void RecoveryCodeSheet::saveAsPDF() {
  const auto path = chooseSavePath("CorvelSSH Recovery Code", uiQText("PDF documents (*.pdf)"));
  if (!path) return;
  QString file = *path;
  // The test ignores case: "code" becomes "code.pdf", while "CODE.PDF" stays as typed.
  if (!file.endsWith(".pdf", Qt::CaseInsensitive)) file += ".pdf";
  Bytes data = exportRecord().pdfData();
  if (data.empty())
    return app_.reportError(ErrorText::message(std::runtime_error("The PDF could not be made.")));
  saveFile(file, std::move(data));
}

void RecoveryCodeSheet::saveRepresentation(std::size_t index) {
  const auto representations = exportRecord().transferRepresentation();
  if (index >= representations.size()) return;
  const auto& representation = representations[index];
  const QString name = QString::fromStdString(representation.fileName);
  // The part after the last dot feeds the filter: a name ending in ".txt" gives "TXT files
  // (*.txt)".
  const QString extension = name.section('.', -1);
  const auto path = chooseSavePath(
      name, uiQText("%1 files (*.%2)", {extension.toUpper().toStdString(), extension.toStdString()}));
  if (!path) return;
  saveFile(*path, representation.bytes());
}

// begin() and end() bracket the write, with end() run from the completion callback. The work
// function owns the path and the bytes and touches no member of the sheet, which may be gone
// before the write ends; the QPointer tells the callback so. A failed write is reported through
// app_.
void RecoveryCodeSheet::saveFile(const QString& path, Bytes bytes) {
  // Writing syncs the file, which can take seconds on a busy disk.
  saving_.begin();
  Task::run([file = std::filesystem::path(path.toStdString()),
             bytes = std::move(bytes)] { RecoveryCodeExport::saveFile(file, bytes); },
            [self = QPointer<RecoveryCodeSheet>(this)](TaskResult<void> saved) {
              if (!self) return;
              self->saving_.end();
              if (!saved.hasValue()) self->app_.reportError(ErrorText::message(saved.error()));
            });
}

bool RecoveryCodeSheet::print() {
  // The printer is made on first use and kept. The page setup is applied only then, so what the
  // user picks in the dialog stays for the next print from this sheet.
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName("CorvelSSH Recovery Code");
    printer_->setPageSize(QPageSize(QPageSize::A4));
    printer_->setPageOrientation(QPageLayout::Portrait);
    printer_->setPageMargins(QMarginsF(0, 0, 0, 0));
  }
  if (!choosePrinter || !choosePrinter(*printer_)) return false;
  // Dated at the time of the print. A page that cannot be made is given up without a message.
  return exportRecord().paint(*printer_);
}

// ---- Sync settings section

SyncSettingsSection::SyncSettingsSection(SyncScreens app, QWidget* parent)
    : SettingsGroup(uiQText("Sync"), parent),
      app_(std::move(app)),
      picker_(new QComboBox),
      folderRow_(new QWidget),
      folderLabel_(new QLabel),
      changeFolder_(new QPushButton(uiQText("Change…"))),
      signingIn_(new ProgressRow(uiQText("Signing in to Google… Finish in the Google window."))),
      cancelSignIn_(new QPushButton(uiQText("Cancel"))),
      tryAgain_(flatButton(uiQText("Try Again"), "arrow.clockwise")),
      signInAgain_(
          flatButton(uiQText("Sign In to Google Drive Again"), "person.crop.circle.badge.checkmark")),
      checking_(new ProgressRow(QStringLiteral(" "))),
      recoveryBlock_(new QWidget),
      recoveryField_(new QPlainTextEdit),
      recoveryErrorLabel_(new QLabel),
      useCode_(new QPushButton(uiQText("Use Recovery Code"))),
      recovering_(new ProgressRow(uiQText("Checking the recovery code…"))),
      syncNow_(flatButton(uiQText("Sync Now"), "arrow.triangle.2.circlepath")),
      devicesLink_(navigationLink(uiQText("Devices"))),
      revokedText_(
          secondaryText(uiQText("Another device removed this one from sync. Turn sync off, or delete all "
                                "synced data and start again."))),
      turnOff_(flatButton(uiQText("Turn Off Sync"))),
      syncedDataLink_(navigationLink(uiQText("Synced Data"))),
      syncing_(new ProgressRow(uiQText("Syncing…"))),
      error_(new StatusLabel("exclamationmark.triangle", StatusLabel::red())),
      lastSynced_(new StatusLabel("checkmark.icloud", QColor())),
      mergedCopies_(new StatusLabel("doc.on.doc", QColor())),
      damaged_(new StatusLabel("exclamationmark.triangle", QColor())),
      skipped_(new StatusLabel("exclamationmark.triangle", QColor())),
      lastSyncedTimer_(new QTimer(this)) {
  setObjectName("syncSettingsSection");
  // The progress row is made with a blank text and its label looked up here, because the wording
  // names the chosen provider and is set on each render. The pointer may be null, which render()
  // checks.
  checkingText_ = checking_->findChild<QLabel*>();
  lastSynced_->setLook("checkmark.icloud", secondaryColor(*this));
  // Runs on each click, so it searches the ancestors the section has at that time. Inside a
  // SettingsView the devices view is pushed there as a page; without one it becomes a window of
  // its own, owned by this window and deleted on close, because showDevices() makes a new view for
  // each click.
  openDevices = [this](DevicesView* view) {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
      if (auto* settings = qobject_cast<SettingsView*>(ancestor)) {
        settings->push(view, uiQText("Sync"));
        return;
      }
    }
    view->setParent(window(), Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
  };
  chooseFolder = [this](const QString& current) -> std::optional<QString> {
    const QString folder = QFileDialog::getExistingDirectory(this, uiQText("Choose the Sync Folder"),
                                                             current.isEmpty() ? QDir::homePath() : current);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };

  // Rows are added in the order of allSyncProviderChoices. pickProvider() and render() turn rows
  // into choices by the same index, so nothing else may be inserted into the picker.
  for (const auto choice : allSyncProviderChoices)
    picker_->addItem(QString::fromStdString(cvl::title(choice)));
  picker_->setObjectName("syncProvider");
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(uiQText("Sync"), picker_);
  rows()->addLayout(form);
  // The sync folder's row: where the vault's files are kept.
  auto* folderLayout = new QHBoxLayout(folderRow_);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLabel_->setObjectName("syncFolder");
  folderLabel_->setTextFormat(Qt::PlainText);
  folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  folderLabel_->setWordWrap(true);
  auto* folderIcon = new QLabel;
  folderIcon->setPixmap(SymbolIcon::icon("folder").pixmap(16, 16));
  folderLayout->addWidget(folderIcon);
  folderLayout->addWidget(folderLabel_, 1);
  folderLayout->addWidget(changeFolder_);
  rows()->addWidget(folderRow_);
  cancelSignIn_->setObjectName("cancelSignIn");
  if (auto* signingInLayout = qobject_cast<QHBoxLayout*>(signingIn_->layout())) {
    signingInLayout->addStretch();
    signingInLayout->addWidget(cancelSignIn_);
  }
  rows()->addWidget(signingIn_);

  // The recovery-code block of needsKey. The keyring keeps the vault key on each device and
  // never carries it to another, so a new device goes straight to the code.
  auto* recovery = new QVBoxLayout(recoveryBlock_);
  recovery->setContentsMargins(0, 0, 0, 0);
  recovery->addWidget(
      secondaryText(uiQText("Synced data already exists, but its key is not on this device. The "
                            "key stays in the keyring of the devices that already sync; enter "
                            "the recovery code you saved to bring it here."),
                    0.95));
  auto* fieldLabel = new QLabel(uiQText("Recovery code"));
  recovery->addWidget(fieldLabel);
  recoveryField_->setObjectName("recoveryCode");
  recoveryField_->setPlaceholderText(QStringLiteral("XXXX-XXXX-…"));
  recoveryField_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  recoveryField_->setTabChangesFocus(true);
  recoveryField_->setFixedHeight(recoveryField_->fontMetrics().lineSpacing() * 4 + 12);
  recoveryField_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                      Qt::ImhNoAutoUppercase);
  fieldLabel->setBuddy(recoveryField_);
  recovery->addWidget(recoveryField_);
  recoveryErrorLabel_->setWordWrap(true);
  recoveryErrorLabel_->setTextFormat(Qt::PlainText);
  recoveryErrorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(StatusLabel::red().name()));
  recovery->addWidget(recoveryErrorLabel_);
  auto* useRow = new QHBoxLayout;
  useRow->addWidget(useCode_);
  useRow->addStretch();
  recovery->addLayout(useRow);

  // The order here is the order on screen. The rows are added once and render() only toggles them,
  // so rows for different phases can lie next to each other.
  for (QWidget* row :
       std::initializer_list<QWidget*>{tryAgain_, signInAgain_, checking_, recoveryBlock_, recovering_,
                                       syncNow_, devicesLink_, revokedText_, turnOff_, syncedDataLink_,
                                       syncing_, error_, lastSynced_, mergedCopies_, damaged_, skipped_})
    rows()->addWidget(row);

  addFooter(uiQText(
      "Hosts, keys, passwords and settings sync end-to-end encrypted. The key stays in the keyring of your "
      "devices, and the recovery code brings it to a new one; the sync folder or the cloud sees only "
      "encrypted "
      "files. Turning sync off keeps everything on this device."));
  googleFooter_ =
      addFooter(uiQText("Google Drive: CorvelSSH can see only its own hidden app folder, not your files. "
                        "Turning sync off signs out and revokes the access."));

  ScrollWheelGuard::guardActingPicker(picker_);
  // activated is emitted for a user's pick and not for setCurrentIndex(), so render() can move the
  // picker without selecting a provider.
  connect(picker_, &QComboBox::activated, this, &SyncSettingsSection::pickProvider);
  connect(changeFolder_, &QPushButton::clicked, this, &SyncSettingsSection::changeFolder);
  connect(cancelSignIn_, &QPushButton::clicked, this, [this] { sync().cancelSignIn(); });
  connect(tryAgain_, &QPushButton::clicked, this, [this] { sync().resume(); });
  connect(signInAgain_, &QPushButton::clicked, this, [this] { sync().signIn(); });
  connect(useCode_, &QPushButton::clicked, this, &SyncSettingsSection::submitRecoveryCode);
  connect(recoveryField_, &QPlainTextEdit::textChanged, this, &SyncSettingsSection::render);
  connect(syncNow_, &QPushButton::clicked, this, [this] { sync().requestSync(); });
  connect(turnOff_, &QPushButton::clicked, this, [this] { sync().turnOff(); });
  connect(devicesLink_, &QPushButton::clicked, this, &SyncSettingsSection::showDevices);
  connect(syncedDataLink_, &QPushButton::clicked, this, &SyncSettingsSection::showDevices);

  auto& controller = sync();
  for (auto signal :
       {&SyncController::choiceChanged, &SyncController::phaseChanged, &SyncController::isSyncingChanged,
        &SyncController::isBusyChanged, &SyncController::isSigningInChanged,
        &SyncController::lastSyncAtChanged, &SyncController::lastErrorChanged,
        &SyncController::syncFolderChanged, &SyncController::notesChanged})
    connect(&controller, signal, this, &SyncSettingsSection::render);
  // Passing time emits no controller signal, so the timer refreshes the relative text. With a tick
  // each 30 seconds, "just now" gives way at an age of about 60 to 90 seconds.
  lastSyncedTimer_->setInterval(30'000);
  connect(lastSyncedTimer_, &QTimer::timeout, this, &SyncSettingsSection::renderLastSynced);
  lastSyncedTimer_->start();
  render();
}

SyncController& SyncSettingsSection::sync() const { return app_.sync; }

void SyncSettingsSection::pickProvider(int row) {
  if (row < 0 || row >= static_cast<int>(allSyncProviderChoices.size())) return;
  const auto choice = allSyncProviderChoices[static_cast<std::size_t>(row)];
  // The iCloud choice is the one that works on a sync folder here. Switching to it without a
  // folder asks for one first, so the controller is given the folder before select(). If the
  // chooser is cancelled, select() is not called and render() puts the picker back on the old
  // choice.
  if (choice == SyncProviderChoice::iCloud && choice != sync().choice() && !sync().syncFolder()) {
    const auto folder = chooseFolder ? chooseFolder(QString()) : std::nullopt;
    if (!folder) return render();
    sync().changeSyncFolder(folder->toStdString());
  }
  sync().select(choice);
  // The picker shows the controller's choice, not the pick.
  render();
}

void SyncSettingsSection::changeFolder() {
  const auto current = sync().syncFolder();
  const auto folder =
      chooseFolder ? chooseFolder(current ? QString::fromStdString(*current) : QString()) : std::nullopt;
  if (folder) sync().changeSyncFolder(folder->toStdString());
  render();
}

// The callback gets nullopt on success and otherwise the message to show. The field is cleared
// only on success, so a mistyped code can be corrected in place. recoveryError_ is set before
// clear(), because clearing emits textChanged and so runs render() at once. The QPointer covers a
// section destroyed while the code is being checked.
void SyncSettingsSection::submitRecoveryCode() {
  sync().recover(recoveryField_->toPlainText().toStdString(),
                 [self = QPointer<SyncSettingsSection>(this)](std::optional<std::string> message) {
                   if (!self) return;
                   self->recoveryError_ = message ? QString::fromStdString(*message) : QString();
                   if (!message) self->recoveryField_->clear();
                   self->render();
                 });
}

void SyncSettingsSection::recoveryCodeDone() { sync().acknowledgeRecoveryCode(); }

void SyncSettingsSection::showDevices() {
  // The view is made without a parent; openDevices has to give it one or otherwise take ownership.
  if (openDevices) openDevices(new DevicesView(app_));
}

// Runs on controller signals, while typing in the recovery field and after the picker and folder
// handlers, so it must give the same result when repeated and must not disturb the focus or an
// open sheet.
void SyncSettingsSection::render() {
  const auto& controller = sync();
  const auto& phase = controller.phase();
  const auto choice = controller.choice();
  const auto is = [&](Case kind) { return phase.is(kind); };

  {
    // Keeps index changes made here from being reported as changes of the picker; the braces end
    // the blocking before the rest of the method.
    const QSignalBlocker quiet(picker_);
    for (std::size_t row = 0; row < allSyncProviderChoices.size(); ++row)
      if (allSyncProviderChoices[row] == choice) picker_->setCurrentIndex(static_cast<int>(row));
    // Without a client identifier of the build's, Google's sign-in cannot start.
    const bool googleReady = !GoogleSignIn::environment().clientID.empty();
    // Must be the position of googleDrive in allSyncProviderChoices, since text and enabled state
    // are set by row number.
    const int googleRow = 2;
    // A provider already chosen stays enabled under its plain name even without a client
    // identifier. With an empty identifier and sync off, the row is greyed and says that it is not
    // set up; with Google Drive chosen it looks normal.
    const bool googleOffered = googleReady || choice == SyncProviderChoice::googleDrive;
    picker_->setItemText(googleRow, googleOffered
                                        ? QString::fromStdString(cvl::title(SyncProviderChoice::googleDrive))
                                        : uiQText("Google Drive (not set up in this build)"));
    if (auto* items = qobject_cast<QStandardItemModel*>(picker_->model()))
      if (auto* item = items->item(googleRow)) item->setEnabled(googleOffered);
  }
  picker_->setEnabled(!is(Case::checking) && !is(Case::recovering) && !controller.isBusy() &&
                      !controller.isSigningIn());
  signingIn_->setVisible(controller.isSigningIn());
  const auto folder = controller.syncFolder();
  folderRow_->setVisible(choice == SyncProviderChoice::iCloud && folder.has_value());
  folderLabel_->setText(folder ? QString::fromStdString(*folder) : QString());
  // Follows the picker's state set above, so the order matters.
  changeFolder_->setEnabled(picker_->isEnabled());

  tryAgain_->setVisible(is(Case::paused));
  signInAgain_->setVisible(is(Case::paused) && choice == SyncProviderChoice::googleDrive);
  checking_->setVisible(is(Case::checking));
  if (checkingText_) checkingText_->setText(uiQText("Connecting to %1…", {cvl::title(choice)}));
  const bool needsKey = is(Case::needsKey) || is(Case::waitingForKeychain);
  // Taken before setVisible() changes the answer. isVisibleTo() ignores whether the section itself
  // is on screen, so this is true only in the render that brings the block up. Focus moves only
  // then: a render for a typed character or a signal does not pull it back to the field.
  const bool keyBlockAppears = needsKey && !recoveryBlock_->isVisibleTo(this);
  recoveryBlock_->setVisible(needsKey);
  if (keyBlockAppears && isVisible()) recoveryField_->setFocus();
  recoveryErrorLabel_->setText(recoveryError_);
  recoveryErrorLabel_->setVisible(!recoveryError_.isEmpty());
  useCode_->setEnabled(!recoveryField_->toPlainText().trimmed().isEmpty());
  recovering_->setVisible(is(Case::recovering));
  syncNow_->setVisible(is(Case::on));
  syncNow_->setEnabled(!controller.isSyncing());
  devicesLink_->setVisible(is(Case::on));
  revokedText_->setVisible(is(Case::revoked));
  turnOff_->setVisible(is(Case::revoked));
  // Stands in for devicesLink_ in phases where a provider is chosen but sync is not on, so the
  // delete action of DevicesView can still be reached, for example while paused or revoked.
  syncedDataLink_->setVisible(choice != SyncProviderChoice::off && !is(Case::on) && !is(Case::checking));

  syncing_->setVisible(controller.isSyncing());
  const auto& error = controller.lastError();
  error_->setVisible(!controller.isSyncing() && error.has_value());
  if (error) error_->setText(QString::fromStdString(*error));
  renderLastSynced();
  renderNotes();
  googleFooter_->setVisible(choice == SyncProviderChoice::googleDrive);

  if (is(Case::showingRecoveryCode)) {
    // A repeated render with the same code leaves the open sheet and its checkbox alone; a
    // different code replaces the sheet.
    if (!sheet_ || sheet_->code() != phase.code) presentSheet();
  } else if (auto* sheet = sheet_.data()) {
    // The pointer is cleared first, so a render caused by hiding finds no sheet. Deletion is
    // deferred because this can run from the click of the sheet's own Done button.
    sheet_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
  }
}

void SyncSettingsSection::renderLastSynced() {
  const auto& controller = sync();
  // A running sync has its own row and an error takes precedence, so this text gives way to both.
  // lastSyncAt() must hold a value, as it is dereferenced below.
  const bool shown = !controller.isSyncing() && !controller.lastError() && controller.phase().is(Case::on) &&
                     controller.lastSyncAt().has_value();
  lastSynced_->setVisible(shown);
  if (shown)
    lastSynced_->setText(uiQText(
        "Last synced %1", {lastSyncedText(*controller.lastSyncAt(), Date::clock::now()).toStdString()}));
}

void SyncSettingsSection::renderNotes() {
  const auto& notes = sync().notes();
  // Joins records as kind and quoted name, with the kind alone when the name is empty. A host
  // named web followed by oversized unnamed settings reads: host “web”, settings (larger than 32
  // MiB).
  auto records = [](const std::vector<SyncReport::Record>& list) {
    std::string text;
    for (const auto& record : list) {
      if (!text.empty()) text += ", ";
      text += record.name.empty() ? recordKindText(record.kind)
                                  : uiText("%1 \u201C%2\u201D", {recordKindText(record.kind), record.name});
      if (record.passedOver)
        text += *record.passedOver == SkippedEntries::Entry::Reason::tooLarge
                    ? uiText(" (larger than 32 MiB)")
                    : uiText(" (not a regular file)");
    }
    return text;
  };
  // The tool that keeps the folder in step kept two versions somewhere; one of each record is in now.
  mergedCopies_->setVisible(notes.copiesMerged > 0);
  if (notes.copiesMerged > 0) {
    // The count is of merged copies and the list is of replaced edits, so they can differ: 3
    // copies with one replaced edit reads "3 in all" and names one item.
    const auto count = std::to_string(notes.copiesMerged);
    mergedCopies_->setText(
        notes.editsReplaced.empty()
            ? uiQText("Conflict copies that another program made in the sync folder were merged (%1 in all). "
                      "Nothing was lost.",
                      {count})
            : uiQText(
                  "Conflict copies that another program made in the sync folder were merged (%1 in all). "
                  "Where two computers changed the same item, the later change was kept and the other one "
                  "was replaced: %2.",
                  {count, records(notes.editsReplaced)}));
  }
  damaged_->setLook("exclamationmark.triangle", secondaryColor(*this));
  damaged_->setVisible(!notes.damaged.empty());
  if (!notes.damaged.empty()) {
    std::vector<SyncReport::Record> failed, passedOver;
    // A record with a passedOver reason was left out for what stood in its place, while the others
    // failed the integrity check. They get separate sentences, joined by a space when both kinds
    // occur.
    for (const auto& record : notes.damaged) (record.passedOver ? passedOver : failed).push_back(record);
    std::string text;
    if (!failed.empty())
      text = uiText(
          "Synced data failed its integrity check and was not applied: %1. It may have been modified outside "
          "CorvelSSH.",
          {records(failed)});
    if (!passedOver.empty()) {
      if (!text.empty()) text += " ";
      text += uiText(
          "Synced data was not applied because what the sync folder holds in its place is no synced data: "
          "%1.",
          {records(passedOver)});
    }
    damaged_->setText(QString::fromStdString(text));
  }
  skipped_->setLook("exclamationmark.triangle", secondaryColor(*this));
  skipped_->setVisible(!notes.skipped.empty());
  if (!notes.skipped.empty()) {
    std::string entries;
    // Skipped entries carry no record kind, so they are listed by name with the reason; a reason
    // other than tooLarge reads as not a regular file.
    for (const auto& entry : notes.skipped) {
      if (!entries.empty()) entries += ", ";
      entries += entry.reason == SkippedEntries::Entry::Reason::tooLarge
                     ? uiText("\u201C%1\u201D (larger than 32 MiB)", {entry.name})
                     : uiText("\u201C%1\u201D (not a regular file)", {entry.name});
    }
    skipped_->setText(
        uiQText("These entries in the sync folder are not synced data and were skipped: %1.", {entries}));
  }
}

// isVisibleTo(this) asks about the label relative to the section, which is itself being hidden.
// Spontaneous events, such as minimizing the window, do not acknowledge the note, so it is still
// there when the window returns.
void SyncSettingsSection::hideEvent(QHideEvent* event) {
  // A merge note the user had in view has been seen.
  if (!event->spontaneous() && mergedCopies_->isVisibleTo(this)) sync().acknowledgeMergeNote();
  SettingsGroup::hideEvent(event);
}

void SyncSettingsSection::presentSheet() {
  if (auto* old = sheet_.data()) {
    old->hide();
    old->deleteLater();
  }
  // The sheet's parent is the window, which can outlive this section, so the Done callback holds a
  // QPointer.
  auto* sheet = new RecoveryCodeSheet(
      app_, sync().phase().code,
      [self = QPointer<SyncSettingsSection>(this)] {
        if (self) self->recoveryCodeDone();
      },
      window());
  // Stored before open(), so a render during opening finds the sheet and does not present another.
  // open() returns without waiting for the user.
  sheet_ = sheet;
  sheet->open();
}

}  // namespace cvl
