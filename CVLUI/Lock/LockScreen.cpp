#include "CVLUI/Lock/LockScreen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

LockScreen::LockScreen(AppLock& lock, bool autoPrompt, QWidget* parent)
    : QWidget(parent), lock_(lock), autoPrompt_(autoPrompt) {
  setObjectName("lockScreen");
  setAutoFillBackground(true);
  // The controls stay centred as they were when a failure appears: the message takes the top of
  // the space below them, which gets as much room as the space above.
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  auto* column = new QWidget;
  column->setMaximumWidth(420);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(18);
  layout->setContentsMargins(32, 32, 32, 18);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  auto* below = new QWidget;
  below->setMaximumWidth(420);
  below->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* belowLayout = new QVBoxLayout(below);
  belowLayout->setContentsMargins(32, 0, 32, 32);
  outer->addWidget(below, 1, Qt::AlignHCenter);

  auto* symbol = new QLabel;
  symbol->setPixmap(SymbolIcon::icon("lock.fill").pixmap(44, 44));
  symbol->setAlignment(Qt::AlignCenter);
  layout->addWidget(symbol);
  auto* title = new QLabel(uiQText("CorvelSSH is locked"));
  auto titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* reassurance = new QLabel(uiQText("Open sessions stay connected."));
  reassurance->setAlignment(Qt::AlignCenter);
  reassurance->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(reassurance);

  // Linux offers the login password only, no biometry.
  deviceButton_ = new QPushButton(SymbolIcon::icon("key.fill"), uiQText("Unlock with Device Password"));
  deviceButton_->setMinimumWidth(220);
  deviceButton_->setDefault(true);
  layout->addWidget(deviceButton_, 0, Qt::AlignHCenter);
  connect(deviceButton_, &QPushButton::clicked, this, &LockScreen::requestDeviceUnlock);

  pinGroup_ = new QWidget;
  auto* pinLayout = new QVBoxLayout(pinGroup_);
  pinLayout->setContentsMargins(0, 0, 0, 0);
  pinLayout->setSpacing(10);
  pinField_ = new QLineEdit;
  pinField_->setEchoMode(QLineEdit::Password);
  pinField_->setPlaceholderText(uiQText("App PIN"));
  pinField_->setAccessibleName(uiQText("App PIN"));
  pinField_->setAlignment(Qt::AlignCenter);
  pinField_->setMaximumWidth(220);
  pinField_->setMinimumWidth(220);
  pinLayout->addWidget(pinField_, 0, Qt::AlignHCenter);
  pinButton_ = new QPushButton(uiQText("Unlock with PIN"));
  pinLayout->addWidget(pinButton_, 0, Qt::AlignHCenter);
  layout->addWidget(pinGroup_);
  connect(pinField_, &QLineEdit::returnPressed, this, &LockScreen::submitPIN);
  connect(pinButton_, &QPushButton::clicked, this, &LockScreen::submitPIN);
  connect(pinField_, &QLineEdit::textChanged, this, &LockScreen::update);

  // A window behind a modal one takes no typing: its lock screen points to the one in front.
  elsewhere_ = new QLabel(uiQText("Unlock in the window in front."));
  elsewhere_->setObjectName("unlockElsewhere");
  elsewhere_->setAlignment(Qt::AlignCenter);
  layout->addWidget(elsewhere_);

  message_ = new QLabel;
  message_->setObjectName("lockMessage");
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  auto palette = message_->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  message_->setPalette(palette);
  belowLayout->addWidget(message_);
  belowLayout->addStretch();

  connect(&lock_, &AppLock::isAuthenticatingChanged, this, [this] {
    update();
    if (isVisible()) focusPINField();
  });
  connect(&lock_, &AppLock::messageChanged, this, &LockScreen::update);
  // Whether a PIN is set may become known after the screen is shown.
  connect(&lock_, &AppLock::pinAvailableChanged, this, [this] {
    update();
    if (isVisible()) focusPINField();
  });
  // Modal windows opening and closing move the focus between windows.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
    update();
    if (isVisible()) focusPINField();
  });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (autoPrompt_ && state == Qt::ApplicationActive)
      QTimer::singleShot(0, this, &LockScreen::requestDeviceUnlock);
  });
  update();
}

void LockScreen::install(AppLock& lock) {
  lock.makeLockScreen = [&lock](QWidget* window, bool autoPrompt) -> QWidget* {
    return new LockScreen(lock, autoPrompt, window);
  };
}

bool LockScreen::isBlocked() const {
  const auto* own = window();
  for (auto* other : QApplication::topLevelWidgets()) {
    if (other == own || !other->isVisible() || other->windowModality() == Qt::NonModal) continue;
    if (other->windowModality() == Qt::ApplicationModal) return true;
    for (auto* parent = other->parentWidget(); parent; parent = parent->parentWidget())
      if (parent->window() == own) return true;
  }
  return false;
}

void LockScreen::update() {
  const bool blocked = isBlocked();
  const bool canAuthenticate = lock_.canAuthenticate();
  const bool busy = lock_.isAuthenticating();
  deviceButton_->setVisible(canAuthenticate && !blocked);
  deviceButton_->setEnabled(!busy);
  pinGroup_->setVisible(lock_.pinAvailable() && !blocked);
  elsewhere_->setVisible(blocked);
  pinButton_->setEnabled(!busy && !pinField_->text().isEmpty());
  const auto& message = lock_.message();
  message_->setVisible(message.has_value());
  message_->setText(message ? QString::fromStdString(*message) : QString());
}

void LockScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  focusPINField();
  if (autoPrompt_ && QGuiApplication::applicationState() == Qt::ApplicationActive)
    QTimer::singleShot(0, this, &LockScreen::requestDeviceUnlock);
}

// Where the device password is asked in a window of its own, that window takes the typing while
// it is up; before and after it, the PIN field does.
void LockScreen::focusPINField() {
  if (lock_.pinAvailable() && !lock_.isAuthenticating() && !isBlocked()) pinField_->setFocus();
}

void LockScreen::requestDeviceUnlock() {
  if (!lock_.canAuthenticate()) return;
  lock_.unlockWithDevice(uiText("Unlock CorvelSSH"));
}

void LockScreen::submitPIN() {
  // The lock examines nothing while another attempt runs: the PIN stays in the field.
  if (lock_.isAuthenticating()) return;
  const auto pin = pinField_->text().toStdString();
  pinField_->clear();
  if (pin.empty()) return;
  lock_.submitPIN(pin);
}

}  // namespace cvl
