/*
 * Draws two small host badges: a coloured tile for the operating system and an outlined pill for
 * the connection kind. Each has a paint() that works from its arguments on a given painter, and
 * the widget's paintEvent() calls it with the stored value. Tiles get their colour and mark from
 * kLooks through style(); pills get their text from text(), whose nullopt means there is no badge
 * to measure or paint.
 */
#include "CVLUI/Widgets/HostBadges.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

#include "CVLCore/Remote/ServerOS.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// One row of the tile table; `mark` holds a symbol name when isSymbol is set, otherwise the
// letters to draw. The colour parts run from 0 to 1.
struct Look {
  ServerOS os;
  const char* mark;
  bool isSymbol;
  double red, green, blue;
};

// The row for ServerOS::unknown must stay: style() falls back to it, and without it that fallback
// would call itself without end.
constexpr std::array kLooks{
    Look{ServerOS::debian, "Deb", false, 0.84, 0.04, 0.33},   Look{ServerOS::ubuntu, "Ub", false, 0.91, 0.33, 0.13},
    Look{ServerOS::raspbian, "Pi", false, 0.77, 0.10, 0.29},  Look{ServerOS::mint, "Mi", false, 0.42, 0.69, 0.20},
    Look{ServerOS::kali, "Ka", false, 0.16, 0.33, 0.62},      Look{ServerOS::pop, "Pop", false, 0.28, 0.73, 0.78},
    Look{ServerOS::centos, "Ce", false, 0.58, 0.21, 0.53},    Look{ServerOS::rhel, "RH", false, 0.80, 0.00, 0.00},
    Look{ServerOS::rocky, "Ro", false, 0.06, 0.72, 0.51},     Look{ServerOS::alma, "Al", false, 0.05, 0.45, 0.80},
    Look{ServerOS::fedora, "Fe", false, 0.32, 0.52, 0.80},    Look{ServerOS::oracle, "OL", false, 0.78, 0.20, 0.16},
    Look{ServerOS::amazon, "AL", false, 0.97, 0.60, 0.00},    Look{ServerOS::opensuse, "Su", false, 0.45, 0.73, 0.27},
    Look{ServerOS::alpine, "Alp", false, 0.05, 0.36, 0.53},   Look{ServerOS::arch, "Ar", false, 0.09, 0.58, 0.82},
    Look{ServerOS::manjaro, "Ma", false, 0.21, 0.75, 0.48},   Look{ServerOS::gentoo, "Ge", false, 0.38, 0.33, 0.62},
    Look{ServerOS::nixos, "Nix", false, 0.32, 0.47, 0.75},    Look{ServerOS::freebsd, "BSD", false, 0.67, 0.07, 0.10},
    Look{ServerOS::openbsd, "Obs", false, 0.85, 0.64, 0.13},  Look{ServerOS::netbsd, "Nbs", false, 0.96, 0.45, 0.13},
    Look{ServerOS::macos, "laptopcomputer", true, 0.45, 0.45, 0.45},
    Look{ServerOS::windows, "Win", false, 0.00, 0.47, 0.84},
    Look{ServerOS::linux, "terminal", true, 0.30, 0.30, 0.30},
    Look{ServerOS::unknown, "server.rack", true, 0.25, 0.47, 0.85},
};

constexpr int kBadgePointSize = 9;

// The three symbols of the tiles, drawn as white line art at 0.46 of the tile.
void paintSymbol(QPainter& painter, const QRectF& tile, const std::string& symbol) {
  const double side = 0.46 * tile.width();
  const QRectF box(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side);
  // The line width follows the tile but never drops below 1: a tile of 24 gives a side of 11.04
  // and a pen of about 1.23.
  QPen pen(Qt::white, std::max(1.0, side / 9));
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (symbol == "server.rack") {
    // Each third of the box holds one shelf: 0.12 of gap, 0.76 of shelf and 0.12 of gap, with a
    // dot near the right end.
    const double unit = box.height() / 3;
    for (int index = 0; index < 3; ++index) {
      const QRectF shelf(box.left(), box.top() + index * unit + unit * 0.12, box.width(), unit * 0.76);
      painter.drawRoundedRect(shelf, unit * 0.2, unit * 0.2);
      painter.drawPoint(QPointF(shelf.right() - unit * 0.4, shelf.center().y()));
    }
  } else if (symbol == "laptopcomputer") {
    const QRectF screen(box.left() + box.width() * 0.12, box.top() + box.height() * 0.12, box.width() * 0.76,
                        box.height() * 0.56);
    painter.drawRoundedRect(screen, side / 14, side / 14);
    painter.drawLine(QPointF(box.left(), box.bottom() - box.height() * 0.18),
                     QPointF(box.right(), box.bottom() - box.height() * 0.18));
  } else {
    painter.drawRoundedRect(box, side / 8, side / 8);
    const double inset = side * 0.22;
    painter.drawPolyline(QPolygonF({QPointF(box.left() + inset, box.top() + inset),
                                    QPointF(box.left() + inset * 2, box.center().y()),
                                    QPointF(box.left() + inset, box.bottom() - inset)}));
    painter.drawLine(QPointF(box.center().x(), box.bottom() - inset), QPointF(box.right() - inset, box.bottom() - inset));
  }
}

// Shared by measure() and paint(), so that the pill is sized for the same font its text is drawn
// in.
QFont badgeFont() {
  QFont font;
  font.setPointSizeF(kBadgePointSize);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

OSBadge::OSBadge(ServerOS os, double size, QWidget* parent) : QWidget(parent), os_(os), size_(size) {
  setFixedSize(sizeHint());
  setToolTip(label(os));
  setAccessibleName(label(os));
}

QSize OSBadge::sizeHint() const { return {static_cast<int>(size_), static_cast<int>(size_)}; }

OSBadge::Style OSBadge::style(ServerOS os) {
  for (const auto& look : kLooks) {
    if (look.os != os) continue;
    Style style{QColor::fromRgbF(static_cast<float>(look.red), static_cast<float>(look.green),
                                 static_cast<float>(look.blue)),
                std::nullopt, std::nullopt};
    (look.isSymbol ? style.symbol : style.letters) = look.mark;
    return style;
  }
  return style(ServerOS::unknown);
}

QString OSBadge::label(ServerOS os) {
  if (os == ServerOS::unknown) return uiQText("Operating system not detected yet");
  return QString::fromUtf8(std::string(displayName(os)));
}

// Up to two letters get 0.4 of the tile and longer marks 0.32: at size 30, "Ub" starts at 12
// points and "Deb" at 9.6. A symbol gives 0.46 of the size.
double OSBadge::letterPointSize(const Style& style, double size) {
  if (!style.letters) return 0.46 * size;
  return QString::fromStdString(*style.letters).size() <= 2 ? 0.4 * size : 0.32 * size;
}

void OSBadge::paint(QPainter& painter, const QRectF& tile, ServerOS os) {
  const auto look = style(os);
  const double size = tile.width();
  // Paired with restore() below, so the caller's pen, font and hints come back unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The same colour runs from 0.95 opacity at the top to 0.78 at the bottom, so a little of the
  // background shows through.
  QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
  auto top = look.color;
  top.setAlphaF(0.95f);
  auto bottom = look.color;
  bottom.setAlphaF(0.78f);
  shade.setColorAt(0, top);
  shade.setColorAt(1, bottom);
  QPainterPath path;
  path.addRoundedRect(tile, cornerRadius(size), cornerRadius(size));
  painter.fillPath(path, shade);
  if (look.symbol) {
    paintSymbol(painter, tile, *look.symbol);
  } else {
    const auto text = QString::fromStdString(*look.letters);
    QFont font;
    font.setBold(true);
    double points = letterPointSize(look, size);
    const double room = size - 4;
    // The limit is checked before each step of 0.95, so the last step may land just under it: 12
    // points stop after at most ten steps, at about 7.18 with a limit of 7.2. Text still too wide
    // then is drawn as it is.
    font.setPointSizeF(points);
    // Shrinks down to 0.6 of the size to fit between the 2-point paddings.
    while (QFontMetricsF(font).horizontalAdvance(text) > room && font.pointSizeF() > 0.6 * points) {
      font.setPointSizeF(font.pointSizeF() * 0.95);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(tile, Qt::AlignCenter, text);
  }
  painter.restore();
}

void OSBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QRectF(0, 0, size_, size_), os_);
}

ConnectionKindBadge::ConnectionKindBadge(std::optional<HostConnectionKind> kind, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  setToolTip(helpText(kind));
  setAccessibleName(kind ? QString::fromStdString(title(*kind)) : QStringLiteral("?"));
  setFixedSize(sizeHint());
  // A kind without badge text hides the widget, and its size hint is 0 by 0.
  setVisible(text(kind).has_value());
}

std::optional<QString> ConnectionKindBadge::text(std::optional<HostConnectionKind> kind) {
  auto label = badgeText(kind);
  if (!label) return std::nullopt;
  return QString::fromStdString(*label);
}

QString ConnectionKindBadge::helpText(std::optional<HostConnectionKind> kind) {
  // Must come first, as the comparisons below read the value. SSH gets an empty text and so no
  // tooltip.
  if (!kind) return QStringLiteral("?");
  if (*kind == HostConnectionKind::telnet)
    return uiQText("Telnet is not encrypted: everything you type, passwords included, can be read on the network.");
  if (*kind == HostConnectionKind::ssh) return {};
  return QString::fromStdString(title(*kind));
}

QColor ConnectionKindBadge::color(std::optional<HostConnectionKind> kind, const QPalette& palette) {
  // An empty kind compares unequal to telnet and takes the muted palette colour.
  if (kind == HostConnectionKind::telnet) return QColor(255, 149, 0);
  return palette.color(QPalette::PlaceholderText);
}

QSize ConnectionKindBadge::measure(const QString& text) {
  QFontMetrics metrics(badgeFont());
  // Adds 4 on the left and right and 1 above and below: text 20 wide and 14 high gives a pill of
  // 28 by 16.
  return {metrics.horizontalAdvance(text) + 8, metrics.height() + 2};
}

// Returns the width it used, 0 when nothing is drawn, so a caller can place what follows.
int ConnectionKindBadge::paint(QPainter& painter, QPoint origin, std::optional<HostConnectionKind> kind,
                               const QPalette& palette) {
  const auto label = text(kind);
  if (!label) return 0;
  const auto size = measure(*label);
  const QRectF box(origin, size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(badgeFont());
  painter.setPen(color(kind, palette));
  painter.drawText(box, Qt::AlignCenter, *label);
  // The outline is muted for each kind; only the text takes the telnet colour.
  auto stroke = palette.color(QPalette::PlaceholderText);
  stroke.setAlphaF(0.5f);
  painter.setPen(QPen(stroke, 0.5));
  // Half the pen width is taken off each side so that the stroke stays inside the box. A height of
  // 16 becomes 15.5, and the radius of 7.75 makes the ends half circles.
  const auto inner = box.adjusted(0.25, 0.25, -0.25, -0.25);
  painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
  painter.restore();
  return size.width();
}

QSize ConnectionKindBadge::sizeHint() const {
  const auto label = text(kind_);
  return label ? measure(*label) : QSize(0, 0);
}

void ConnectionKindBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QPoint(0, 0), kind_, palette());
}

}  // namespace cvl
