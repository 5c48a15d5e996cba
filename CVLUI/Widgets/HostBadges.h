#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

#include "CVLCore/Records/HostConnectionKind.h"

class QPainter;

namespace cvl {

// Declared here only: moc cannot read the header, whose case names include a predefined macro.
enum class ServerOS;

// The square tile of a host's operating system: letters or a symbol on the system's colour.
class OSBadge : public QWidget {
  Q_OBJECT

 public:
  struct Style {
    QColor color;
    // Exactly one of the two.
    std::optional<std::string> letters;
    std::optional<std::string> symbol;
  };

  OSBadge(ServerOS os, double size, QWidget* parent = nullptr);

  static Style style(ServerOS os);
  static QString label(ServerOS os);
  static double cornerRadius(double size) { return 0.27 * size; }
  // The letters' point size before shrinking to fit.
  static double letterPointSize(const Style& style, double size);
  static void paint(QPainter& painter, const QRectF& tile, ServerOS os);

  ServerOS os() const { return os_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ServerOS os_;
  double size_;
};

// The small capsule naming a host's connection kind; nothing at all for SSH.
class ConnectionKindBadge : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectionKindBadge(std::optional<HostConnectionKind> kind, QWidget* parent = nullptr);

  static std::optional<QString> text(std::optional<HostConnectionKind> kind);
  static QString helpText(std::optional<HostConnectionKind> kind);
  static QColor color(std::optional<HostConnectionKind> kind, const QPalette& palette);
  static QSize measure(const QString& text);
  // Paints the badge with its top left at `origin`; returns its width (0 for none).
  static int paint(QPainter& painter, QPoint origin, std::optional<HostConnectionKind> kind, const QPalette& palette);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<HostConnectionKind> kind_;
};

}  // namespace cvl
