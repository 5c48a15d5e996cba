#include "CVLUIModel/Session/SecureClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/timerfd.h>
#include <unistd.h>

#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

// --- SystemPasteboard ---

SystemPasteboard::SystemPasteboard() {
  // Our own writes are counted where they happen; a change while another client owns the
  // clipboard is that client's write.
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && !QGuiApplication::clipboard()->ownsClipboard()) ++changeCount_;
  });
}

std::optional<std::string> SystemPasteboard::string() const {
  const auto* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

void SystemPasteboard::write(const std::string& text, bool concealed) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  if (concealed) data->setData(concealedType, "secret");
  ++changeCount_;
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemPasteboard::clear() {
  ++changeCount_;
  QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

// --- SecureClipboard ---

SecureClipboard::SecureClipboard(std::shared_ptr<PasteboardAccess> pasteboard, std::function<Instant()> now,
                                 Scheduler scheduler)
    : pasteboard_(std::move(pasteboard)), now_(std::move(now)), scheduler_(std::move(scheduler)) {}

SecureClipboard::~SecureClipboard() {
  *alive_ = false;
  cancelTimer();
}

namespace {

// A timer on the continuous clock, so that time spent suspended counts: a timerfd read on the
// main thread. None when the system offers no such timer.
std::function<void()> continuousTimer(std::chrono::milliseconds delay, std::function<void()>& action) {
  const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return nullptr;
  const auto wait = std::max(std::chrono::nanoseconds(delay), std::chrono::nanoseconds(1));
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  spec.it_value.tv_nsec = static_cast<long>((wait % std::chrono::seconds(1)).count());
  if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, action = std::move(action)] {
    std::uint64_t expirations = 0;
    if (::read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    action();
  });
  QPointer<QSocketNotifier> guarded(notifier);
  return [guarded] {
    if (!guarded) return;
    guarded->setEnabled(false);
    guarded->deleteLater();
  };
}

}  // namespace

SecureClipboard::Scheduler SecureClipboard::qtScheduler() {
  return [](std::chrono::milliseconds delay, std::function<void()> action) -> std::function<void()> {
    if (auto cancel = continuousTimer(delay, action)) return cancel;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
      timer->deleteLater();
      action();
    });
    timer->start(delay);
    QPointer<QTimer> guarded(timer);
    return [guarded] {
      if (guarded) guarded->deleteLater();
    };
  };
}

void SecureClipboard::cancelTimer() {
  if (auto cancel = std::move(cancelTimer_)) {
    cancelTimer_ = nullptr;
    cancel();
  }
}

std::string SecureClipboard::withoutEscapes(const std::string& text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char32_t scalar : Text::scalars(text)) {
    if (scalar == 0x1B || (scalar >= 0x80 && scalar <= 0x9F)) continue;
    Text::appendScalar(cleaned, scalar);
  }
  return cleaned;
}

void SecureClipboard::copy(const std::string& text, Kind kind) {
  cancelTimer();
  if (kind != Kind::secret) {
    pending_.reset();
    pasteboard_->write(kind == Kind::remoteText ? withoutEscapes(text) : text, false);
    return;
  }
  const Instant expiresAt = now_() + secretLifetime;
  pasteboard_->write(text, true);
  pending_ = Pending{pasteboard_->changeCount(), sha256(bytesFromString(text)), expiresAt};
  std::weak_ptr<bool> alive = alive_;
  cancelTimer_ = scheduler_(secretLifetime, [this, alive] {
    if (alive.expired()) return;
    cancelTimer_ = nullptr;
    clearIfExpired();
  });
}

bool SecureClipboard::clearIfExpired() {
  if (!pending_) return false;
  if (now_() >= pending_->expiresAt) return clearPending();
  return false;
}

bool SecureClipboard::clearPending() {
  if (!pending_) return false;
  const Pending record = std::move(*pending_);
  pending_.reset();
  cancelTimer();
  if (pasteboard_->changeCount() != record.changeCount) return false;
  const auto current = pasteboard_->string();
  if (!current) return false;
  if (sha256(bytesFromString(*current)) != record.digest) return false;
  pasteboard_->clear();
  return true;
}

}  // namespace cvl
