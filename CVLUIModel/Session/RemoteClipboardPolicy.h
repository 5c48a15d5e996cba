#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <optional>

#include "CVLBase/Core/UUID.h"

namespace cvl {

class UserDefaults;

// The user's answer in the banner over a session that asks to write the clipboard.
enum class RemoteClipboardAnswer { allowOnce, alwaysForHost, denyForHost };

// What happens to clipboard writes servers send (OSC 52): one global mode and, while asking,
// the answers remembered per saved host. Kept in the user defaults. Main thread only.
class RemoteClipboardPreferences : public QObject {
  Q_OBJECT

 public:
  enum class Mode { ask, always, never };
  enum class HostChoice { allow, deny };
  enum class Decision { copy, drop, ask };

  static constexpr const char* modeKey = "remoteClipboard.mode";
  static constexpr const char* hostChoicesKey = "remoteClipboard.hostChoices";

  // Without user defaults it starts asking with no answers and never writes anything.
  explicit RemoteClipboardPreferences(std::shared_ptr<UserDefaults> defaults = nullptr, QObject* parent = nullptr);

  Mode mode() const { return mode_; }
  // Every assignment is written; observers hear only of a change.
  void setMode(Mode mode);
  const std::map<UUID, HostChoice>& hostChoices() const { return hostChoices_; }
  // Not written by itself.
  void setHostChoices(std::map<UUID, HostChoice> choices);

  Decision decision(const std::optional<UUID>& host) const;
  void setChoice(HostChoice choice, const UUID& host);
  void forgetHostChoices();
  void saveHostChoices();

  static const char* rawValue(Mode mode);

 signals:
  void modeChanged();
  void hostChoicesChanged();

 private:
  std::shared_ptr<UserDefaults> defaults_;
  Mode mode_ = Mode::ask;
  std::map<UUID, HostChoice> hostChoices_;
};

}  // namespace cvl
