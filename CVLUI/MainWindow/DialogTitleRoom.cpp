#include "CVLUI/MainWindow/DialogTitleRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace cvl {

namespace {

// The window manager's icon and its three buttons.
constexpr int kTitleBarControls = 140;
constexpr const char* kWidenedProperty = "cvlTitleRoom";

}  // namespace

DialogTitleRoom::DialogTitleRoom(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

DialogTitleRoom::~DialogTitleRoom() { qApp->removeEventFilter(this); }

int DialogTitleRoom::neededWidth(const QWidget& dialog) {
  QString title = dialog.windowTitle();
  const auto name = QGuiApplication::applicationDisplayName();
  if (!name.isEmpty() && !title.contains(name)) title += QString::fromUtf8(" — ") + name;
  auto font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  int width = QFontMetrics(font).horizontalAdvance(title) + kTitleBarControls;
  if (const auto* screen = dialog.screen())
    width = std::min(width, screen->availableGeometry().width() * 2 / 3);
  return width;
}

bool DialogTitleRoom::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow() || dialog->windowTitle().isEmpty() ||
      dialog->property(kWidenedProperty).toBool())
    return false;
  dialog->setProperty(kWidenedProperty, true);
  const int needed = neededWidth(*dialog);
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    // An alert sizes itself from its layout, so the room goes into the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      const auto margins = grid->contentsMargins();
      grid->addItem(new QSpacerItem(needed - margins.left() - margins.right(), 0, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
    return false;
  }
  if (dialog->minimumWidth() < needed && dialog->maximumWidth() >= needed) dialog->setMinimumWidth(needed);
  return false;
}

}  // namespace cvl
