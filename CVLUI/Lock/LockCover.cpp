#include "CVLUI/Lock/LockCover.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "CVLUI/Text/UIText.h"
#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {
namespace {

constexpr const char* kCoverName = "lockCover";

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
    window->installEventFilter(this);
    show();
    raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget()) {
      if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
      if (event->type() == QEvent::ChildAdded) raise();
    }
    return false;
  }
};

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
}

void LockCover::update() {
  if (!lock_.isLocked()) {
    // The unlock may come from a control on the cover itself: it goes once that has returned.
    for (auto& cover : covers_) {
      if (!cover) continue;
      cover->hide();
      cover->setObjectName(QString());
      cover->deleteLater();
    }
    covers_.clear();
    return;
  }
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
