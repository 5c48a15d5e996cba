/*
 * Builds the device list screen and redraws it from SyncController. The constructor lays out the
 * fixed widgets and connects the controller's signals to render(), which rereads the controller,
 * rebuilds the rows and sets what is visible and enabled. A click on revoke, rotate or delete
 * opens a dialog through confirmation(), and the controller is called from the dialog's close
 * callback if the action button was pressed. refresh() only asks for the devices; a changed list
 * arrives as a signal that leads back to render().
 */
#include "CVLUI/Sync/DevicesView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using Case = SyncController::Phase::Case;

namespace {

// The text can carry a device's platform string, so it is shown as plain text and not parsed as
// markup. The size is taken from the label's own font: 10 pt becomes 8.5 pt.
QLabel* secondaryCaption(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  return label;
}

// The red of the style sheet would also hold while the button is disabled, so the :disabled rule
// brings in a muted palette colour. render() disables delete_ while the controller is busy, and
// that has to be visible.
void makeDestructive(QPushButton* button) {
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; text-align: left; } QPushButton:disabled { color: "
                     "palette(mid); }")
          .arg(StatusLabel::red().name()));
}

}  // namespace

DevicesView::DevicesView(SyncScreens app, QWidget* parent)
    : QWidget(parent),
      app_(std::move(app)),
      heading_(new QLabel),
      devicesSection_(new SettingsGroup(uiQText("Devices"))),
      deviceRows_(new QVBoxLayout),
      loading_(secondaryCaption(uiQText("Loading…"))),
      delete_(new QPushButton(uiQText("Delete All Synced Data…"))),
      advanced_(new SettingsGroup(uiQText("Advanced"))),
      rotate_(new QPushButton(uiQText("Rotate Vault Key…"))),
      working_(new ProgressRow(uiQText("Working…"))),
      error_(new StatusLabel("exclamationmark.triangle", StatusLabel::red())) {
  setObjectName("devicesView");
  auto* layout = new QVBoxLayout(this);
  auto headingFont = heading_->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
  heading_->setFont(headingFont);
  layout->addWidget(heading_);

  deviceRows_->setContentsMargins(0, 0, 0, 0);
  devicesSection_->rows()->addWidget(loading_);
  devicesSection_->rows()->addLayout(deviceRows_);
  devicesSection_->addFooter(uiQText(
      "Revoking a device re-encrypts your synced data with a new key, which the revoked device never gets. Your "
      "other devices ask for the recovery code once to receive it."));
  layout->addWidget(devicesSection_);

  auto* deletion = new SettingsGroup(QString());
  delete_->setFlat(true);
  makeDestructive(delete_);
  deletion->rows()->addWidget(delete_);
  deletion->addFooter(
      uiQText("Deletes every synced file from the sync folder or the cloud and the vault key from this "
              "device's keyring, and turns sync off. Data on your devices stays."));
  layout->addWidget(deletion);

  rotate_->setFlat(true);
  rotate_->setStyleSheet("text-align: left;");
  advanced_->rows()->addWidget(rotate_);
  advanced_->addFooter(
      uiQText("Replaces the key that encrypts your synced data and re-encrypts everything. Use it if "
              "you think the key leaked. Your recovery code stays the same."));
  layout->addWidget(advanced_);
  layout->addWidget(working_);
  layout->addWidget(error_);
  layout->addStretch();

  auto* reload = new QAction(this);
  reload->setShortcut(QKeySequence::Refresh);
  reload->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(reload);
  connect(reload, &QAction::triggered, this, &DevicesView::refresh);
  connect(delete_, &QPushButton::clicked, this, &DevicesView::confirmDelete);
  connect(rotate_, &QPushButton::clicked, this, &DevicesView::confirmRotate);

  auto& controller = sync();
  // The loop needs these signals to share one type. Each leads to a full render(), so an operation
  // that changes several properties can render several times, and render() has to stay repeatable.
  for (auto signal :
       {&SyncController::phaseChanged, &SyncController::isBusyChanged, &SyncController::lastErrorChanged,
        &SyncController::devicesChanged, &SyncController::thisDeviceIDChanged})
    connect(&controller, signal, this, &DevicesView::render);
  render();
}

SyncController& DevicesView::sync() const { return app_.sync; }

QString DevicesView::title() const {
  return sync().phase().is(Case::on) ? uiQText("Devices") : uiQText("Synced Data");
}

std::string_view DevicesView::platformSymbol(const std::string& platform) {
  if (platform == "macOS") return "laptopcomputer";
  if (platform == "iPadOS") return "ipad";
  if (platform == "iOS") return "iphone";
  // Linux, as every other desktop.
  return "desktopcomputer";
}

// A revoked device shows no time. Otherwise the age goes through lastSyncedText(): an iOS device
// last synced 20 seconds before now gives "iOS · last seen just now".
QString DevicesView::detailText(const SyncDevice& device, Date now) {
  if (device.isRevoked()) return uiQText("%1 · revoked", {device.platform});
  return uiQText("%1 · last seen %2",
                 {device.platform, lastSyncedText(device.lastSyncAt, now).toStdString()});
}

QString DevicesView::revokeTitle(const std::optional<SyncDevice>& device) {
  return uiQText("Revoke \"%1\"?", {device ? device->name : std::string()});
}

// Spontaneous show events come from the window system, such as restoring a minimized window, and
// do not reload. A show made by the program, as when the view is opened, asks for a fresh list.
void DevicesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) refresh();
}

void DevicesView::refresh() { sync().refreshDevices(); }

void DevicesView::render() {
  const auto& controller = sync();
  const bool on = controller.phase().is(Case::on);
  const bool busy = controller.isBusy();
  const QString newTitle = title();
  heading_->setText(newTitle);
  setWindowTitle(newTitle);
  // shownTitle_ is stored before the signal, so a slot that calls render() again does not cause a
  // second emit. The constructor's own render finds shownTitle_ empty and emits before a receiver
  // can be connected, so the first title has to be read from title().
  if (newTitle != shownTitle_) {
    shownTitle_ = newTitle;
    emit titleChanged();
  }

  devicesSection_->setVisible(on);
  // loading_ sits inside devicesSection_, so this takes effect on screen only while sync is on.
  loading_->setVisible(controller.devices().empty());
  // deleteLater() lets a row finish an event it is still handling, while removing and hiding it
  // take it off the screen at once. rows_ is cleared afterwards because its pointers are about to
  // dangle.
  for (auto* row : rows_) {
    deviceRows_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  if (on) {
    for (const auto& device : controller.devices()) {
      auto* row = makeRow(device);
      deviceRows_->addWidget(row);
      row->show();
      rows_.push_back(row);
    }
  }
  // Delete depends on busy alone and stays reachable in the other phases, while the device list
  // and key rotation appear only when sync is on.
  delete_->setEnabled(!busy);
  advanced_->setVisible(on);
  rotate_->setEnabled(!busy);
  working_->setVisible(busy);
  const auto& error = controller.lastError();
  error_->setVisible(error.has_value());
  if (error) error_->setText(QString::fromStdString(*error));
}

QWidget* DevicesView::makeRow(const SyncDevice& device) {
  const auto& controller = sync();
  const bool isThisDevice = controller.thisDeviceID() && *controller.thisDeviceID() == device.id;
  const bool revoked = device.isRevoked();

  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString(device.id.uuidString()));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(12);

  auto* icon = new QLabel;
  icon->setObjectName("platformIcon");
  icon->setFixedWidth(28);
  icon->setAlignment(Qt::AlignCenter);
  // Integer arithmetic: a font height of 17 gives 51 / 2 = 25 pixels, inside the fixed 28 pixel
  // column that keeps the names aligned.
  const int size = icon->fontMetrics().height() * 3 / 2;
  icon->setPixmap(SymbolIcon::icon(platformSymbol(device.platform))
                      .pixmap(size, size, revoked ? QIcon::Disabled : QIcon::Normal));
  icon->setProperty("symbol",
                    QString::fromUtf8(platformSymbol(device.platform).data(),
                                      static_cast<qsizetype>(platformSymbol(device.platform).size())));
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(6);
  auto* name = new QLabel(QString::fromStdString(device.name));
  name->setObjectName("deviceName");
  name->setTextFormat(Qt::PlainText);
  auto nameFont = name->font();
  nameFont.setStrikeOut(revoked);
  name->setFont(nameFont);
  titleLine->addWidget(name);
  if (isThisDevice) {
    auto* mark = secondaryCaption(uiQText("This device"));
    mark->setObjectName("thisDevice");
    titleLine->addWidget(mark);
  }
  titleLine->addStretch();
  texts->addLayout(titleLine);
  auto* detail = secondaryCaption(detailText(device, now()));
  detail->setObjectName("deviceDetail");
  texts->addWidget(detail);
  layout->addLayout(texts, 1);

  if (!isThisDevice && !revoked) {
    auto* revoke = new QPushButton(uiQText("Revoke…"));
    revoke->setObjectName("revokeDevice");
    revoke->setFlat(true);
    makeDestructive(revoke);
    revoke->setEnabled(!controller.isBusy());
    // The device is captured by value: the parameter refers into the controller's list, which may
    // be replaced before the click.
    connect(revoke, &QPushButton::clicked, this, [this, device] { confirmRevoke(device); });
    layout->addWidget(revoke);
  }
  return row;
}

// Opens the dialog without waiting; the answer comes through closed, which runs when the dialog
// emits finished. Cancelling leaves another button, or none, as clickedButton(), so closed gets
// false. With this view as the connection's context, the callback is dropped if the view is
// destroyed first.
QMessageBox* DevicesView::confirmation(const QString& title, const QString& message, const QString& action,
                                       bool destructive, std::function<void(bool confirmed)> closed) {
  auto* box = destructiveConfirmation(this, title, title, message);
  if (!destructive) box->setIcon(QMessageBox::Question);
  auto* confirm =
      box->addButton(action, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  connect(box, &QMessageBox::finished, this,
          [box, confirm, closed = std::move(closed)] { closed(box->clickedButton() == confirm); });
  box->open();
  return box;
}

QMessageBox* DevicesView::confirmRevoke(const SyncDevice& device) {
  // revoking_ marks the open dialog. The callback keeps its own copy of the device because the
  // caller's reference may be gone by then, and it clears revoking_ before calling the controller,
  // so a slot run by that call already sees the dialog as answered.
  revoking_ = device;
  auto* box = confirmation(revokeTitle(revoking_),
                           uiQText("The vault key is replaced and everything is re-encrypted, so this device "
                                   "cannot read anything synced from now on. Your other devices ask for the "
                                   "recovery code once to receive the new key."),
                           uiQText("Revoke"), true, [this, device](bool confirmed) {
                             revoking_.reset();
                             if (confirmed) sync().revoke(device);
                           });
  box->setObjectName("revokeConfirmation");
  return box;
}

QMessageBox* DevicesView::confirmDelete() {
  confirmingDelete_ = true;
  auto* box =
      confirmation(uiQText("Delete all synced data?"),
                   uiQText("Other devices stop syncing and keep their local copies. This cannot be undone."),
                   uiQText("Delete All Synced Data"), true, [this](bool confirmed) {
                     confirmingDelete_ = false;
                     if (confirmed) sync().deleteAllSyncedData();
                   });
  box->setObjectName("deleteConfirmation");
  return box;
}

QMessageBox* DevicesView::confirmRotate() {
  confirmingRotate_ = true;
  auto* box = confirmation(
      uiQText("Rotate the vault key?"),
      uiQText("Every synced item is re-encrypted. Your other devices ask for the recovery code once to "
              "receive the new key."),
      uiQText("Rotate Vault Key"), false, [this](bool confirmed) {
        confirmingRotate_ = false;
        if (confirmed) sync().rotateVaultKey();
      });
  box->setObjectName("rotateConfirmation");
  return box;
}

}  // namespace cvl
