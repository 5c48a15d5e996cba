#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "CVLCore/Records/SSHKeyRecord.h"

namespace cvl {

// Where one key's private key lives and how it is guarded, as a row of small badges: storage,
// user verification, device-only. When the row with titles does not fit, every badge shows its
// symbol alone and keeps its title as tooltip and accessible name.
class KeyStorageBadges : public QWidget {
  Q_OBJECT

 public:
  struct Badge {
    std::string title;
    std::string symbol;
    bool operator==(const Badge&) const = default;
  };

  explicit KeyStorageBadges(const SSHKeyRecord& key, QWidget* parent = nullptr);

  // The badges of the key, in their fixed order.
  static std::vector<Badge> badges(const SSHKeyRecord& key);

  bool showsText() const { return showText_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setShowText(bool showText);
  int widthWith(bool showText) const;

  std::vector<QWidget*> badges_;
  bool showText_ = true;
};

}  // namespace cvl
