#pragma once

#include <QColor>
#include <QWidget>
#include <string_view>

#include <QLabel>

class QHBoxLayout;
class QPushButton;

namespace cvl {

// A one-line outcome: a small symbol and a wrapped, coloured text that can be selected.
class StatusLabel : public QWidget {
  Q_OBJECT

 public:
  StatusLabel(std::string_view symbol, const QColor& color, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  // Changes the symbol and colour, for labels whose kind follows an outcome.
  void setLook(std::string_view symbol, const QColor& color);

  static QColor red() { return QColor(0xd0, 0x20, 0x20); }
  static QColor green() { return QColor(0x1e, 0x8e, 0x3e); }
  static QColor orange() { return QColor(0xd9, 0x73, 0x06); }

 private:
  QLabel* icon_;
  QLabel* text_;
};

// The small busy indication: an indeterminate progress bar and an optional secondary text.
class ProgressRow : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressRow(const QString& text = {}, QWidget* parent = nullptr);
};

// A section's footer: small, secondary, wrapped.
QLabel* makeFootnote(const QString& text);
// A sheet's bold, centred title line.
QLabel* makeSheetHeading(const QString& title);
// A sheet's bottom line: the cancelling button left, the busy indication (may be null) and the
// confirming button right.
QHBoxLayout* makeSheetButtons(QPushButton* cancel, QWidget* busy, QPushButton* confirm);

}  // namespace cvl
