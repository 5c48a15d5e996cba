#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/ContinuousClock.h"

namespace cvl {

// The system clipboard as the secure clipboard needs it.
class PasteboardAccess {
 public:
  virtual ~PasteboardAccess() = default;
  // Changes whenever anyone writes the clipboard.
  virtual std::int64_t changeCount() const = 0;
  virtual std::optional<std::string> string() const = 0;
  // Replaces the whole contents; a concealed text carries the hint clipboard managers skip.
  virtual void write(const std::string& text, bool concealed) = 0;
  virtual void clear() = 0;
};

// The desktop's clipboard selection through Qt. A concealed text is offered with the
// "x-kde-passwordManagerHint" type set to "secret", which clipboard histories leave out.
class SystemPasteboard : public QObject, public PasteboardAccess {
  Q_OBJECT

 public:
  static constexpr const char* concealedType = "x-kde-passwordManagerHint";

  SystemPasteboard();
  std::int64_t changeCount() const override { return changeCount_; }
  std::optional<std::string> string() const override;
  void write(const std::string& text, bool concealed) override;
  void clear() override;

 private:
  std::int64_t changeCount_ = 0;
};

// The one door through which text reaches the clipboard. A secret is cleared again after its
// lifetime, but only while the clipboard still holds exactly that text from that write.
// Main thread only.
class SecureClipboard {
 public:
  enum class Kind { secret, publicData, remoteText };
  using Instant = ContinuousClock::time_point;
  // Runs the action once after the delay unless the returned cancel is called first.
  using Scheduler = std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr std::chrono::seconds secretLifetime{60};

  struct Pending {
    std::int64_t changeCount = 0;
    Bytes digest;
    Instant expiresAt;
  };

  // The clock is monotonic, so setting the wall clock back cannot keep a secret on the
  // clipboard, and it counts while the computer is suspended, so a suspend cannot either. The
  // scheduler defaults to a timer on the same clock, run on the main thread.
  explicit SecureClipboard(std::shared_ptr<PasteboardAccess> pasteboard,
                           std::function<Instant()> now = &ContinuousClock::now,
                           Scheduler scheduler = qtScheduler());
  ~SecureClipboard();
  SecureClipboard(const SecureClipboard&) = delete;
  SecureClipboard& operator=(const SecureClipboard&) = delete;

  void copy(const std::string& text, Kind kind);
  // Clears a pending secret still unchanged on the clipboard; true when it cleared.
  bool clearPending();
  // What the timer runs: clears only once the pending secret's time has come.
  bool clearIfExpired();
  bool hasPending() const { return pending_.has_value(); }
  bool hasTimer() const { return static_cast<bool>(cancelTimer_); }
  const std::shared_ptr<PasteboardAccess>& pasteboard() const { return pasteboard_; }

  // Text a server sent, without ESC and the C1 controls, so it cannot end a bracketed paste.
  static std::string withoutEscapes(const std::string& text);
  static Scheduler qtScheduler();

 private:
  void cancelTimer();

  std::shared_ptr<PasteboardAccess> pasteboard_;
  std::function<Instant()> now_;
  Scheduler scheduler_;
  std::optional<Pending> pending_;
  std::function<void()> cancelTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cvl
