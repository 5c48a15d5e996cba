#pragma once

#include <QObject>

class QWidget;

namespace cvl {

// Widens a dialog, when it first shows, to what its title needs in the window manager's title
// bar: the title, the application's name that the desktop adds after it, and the bar's buttons.
// A small alert would otherwise have its title cut.
class DialogTitleRoom : public QObject {
  Q_OBJECT

 public:
  // Watches every dialog of the application while it lives.
  explicit DialogTitleRoom(QObject* parent = nullptr);
  ~DialogTitleRoom() override;

  static int neededWidth(const QWidget& dialog);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace cvl
