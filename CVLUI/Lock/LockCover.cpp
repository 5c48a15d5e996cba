#include "CVLUI/Lock/LockCover.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "CVLUI/Widgets/AccessibleElement.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

constexpr const char* kCoverName = "lockCover";
// What a covered window's title shows, and so its accessible name: nothing of what it covers.
const QString kLockedTitle = QStringLiteral("CorvelSSH");

class Cover : public QWidget {
 public:
  Cover(QWidget* window, QWidget* screen) : QWidget(window) {
    setObjectName(kCoverName);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    if (screen) {
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(screen);
    } else {
      layout->addStretch();
      auto* symbol = new QLabel;
      symbol->setPixmap(SymbolIcon::icon("lock.fill").pixmap(48, 48));
      symbol->setAlignment(Qt::AlignCenter);
      layout->addWidget(symbol);
      auto* text = new QLabel(uiQText("CorvelSSH is locked"));
      text->setAlignment(Qt::AlignCenter);
      layout->addWidget(text);
      layout->addStretch();
    }
    setGeometry(window->rect());
    wantedTitle_ = window->windowTitle();
    window->setWindowTitle(kLockedTitle);
    window->installEventFilter(this);
    show();
    raise();
  }

  // The title the window asked for while covered, or had before; the cover watches the window
  // no more.
  void restoreTitle() {
    parentWidget()->removeEventFilter(this);
    parentWidget()->setWindowTitle(wantedTitle_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget()) {
      if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
      if (event->type() == QEvent::ChildAdded) raise();
      if (event->type() == QEvent::WindowTitleChange && parentWidget()->windowTitle() != kLockedTitle) {
        wantedTitle_ = parentWidget()->windowTitle();
        parentWidget()->setWindowTitle(kLockedTitle);
      }
    }
    return false;
  }

 private:
  QString wantedTitle_;
};

// A widget in a covered window that is neither the window nor part of its cover.
bool isCovered(QWidget* widget) {
  if (widget->isWindow()) return false;
  QWidget* cover = LockCover::coverOf(widget->window());
  return cover && cover != widget && !cover->isAncestorOf(widget);
}

QAccessibleInterface* coveredFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && isCovered(widget) ? new HiddenAccessible(widget) : nullptr;
}

// Drops the interfaces made before the cover came (or while it was there), so that the next
// query asks the factories again.
void dropAccessibleInterfaces(QWidget* window, bool covered) {
  for (auto* widget : window->findChildren<QWidget*>()) {
    if (widget->isWindow() || isCovered(widget) != covered) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible && (dynamic_cast<HiddenAccessible*>(accessible) != nullptr) != covered) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
  }
}

bool coverable(QWidget* widget) {
  if (widget->property(LockCover::uncoveredProperty).toBool()) return false;
  switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
      return !qobject_cast<QMenu*>(widget);
    default:
      return false;
  }
}

}  // namespace

LockCover::LockCover(AppLocking& lock, QObject* parent) : QObject(parent), lock_(lock) {
  connect(&lock_, &AppLocking::isLockedChanged, this, &LockCover::update);
  qApp->installEventFilter(this);
  update();
}

LockCover::~LockCover() {
  qApp->removeEventFilter(this);
  for (auto& cover : covers_) delete cover.data();
}

QWidget* LockCover::coverOf(QWidget* window) {
  for (auto* child : window->findChildren<QWidget*>(kCoverName, Qt::FindDirectChildrenOnly)) return child;
  return nullptr;
}

void LockCover::cover(QWidget* window) {
  if (!coverable(window) || coverOf(window)) return;
  // Only the window the cover's owner sits in prompts by itself.
  const auto* owner = qobject_cast<QWidget*>(parent());
  const bool autoPrompt = owner && owner->window() == window;
  QWidget* screen = lock_.makeLockScreen ? lock_.makeLockScreen(window, autoPrompt) : nullptr;
  covers_.emplace_back(new Cover(window, screen));
  // What the cover hides from the eye it hides from assistive technology too.
  dropAccessibleInterfaces(window, true);
}

void LockCover::update() {
  if (!lock_.isLocked()) {
    // The unlock may come from a control on the cover itself: it goes once that has returned.
    for (auto& cover : covers_) {
      if (!cover) continue;
      static_cast<Cover*>(cover.data())->restoreTitle();
      cover->hide();
      cover->setObjectName(QString());
      cover->deleteLater();
      dropAccessibleInterfaces(cover->window(), false);
    }
    covers_.clear();
    return;
  }
  // Installed last, so it is asked before the factories of the covered widgets.
  QAccessible::removeFactory(coveredFactory);
  QAccessible::installFactory(coveredFactory);
  while (auto* popup = QApplication::activePopupWidget()) {
    if (!popup->close()) break;
  }
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) menu->close();
  }
  for (auto* widget : QApplication::topLevelWidgets()) cover(widget);
}

bool LockCover::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && lock_.isLocked()) {
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
      if (widget->windowType() == Qt::Popup)
        QTimer::singleShot(0, widget, &QWidget::close);
      else
        cover(widget);
    }
  }
  return false;
}

}  // namespace cvl
