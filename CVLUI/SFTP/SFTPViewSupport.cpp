/*
 * Formats raw values as display text for the SFTP views and builds the placeholder shown in an
 * empty area. The formatting functions keep no state and take the default QLocale at each call, so
 * separators and date order follow that locale.
 */
#include "CVLUI/SFTP/SFTPViewSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl::SFTPViewSupport {

QIcon symbol(const char* name) { return SymbolIcon::icon(name); }

QString byteCount(std::uint64_t bytes) {
  // formattedDataSize takes a signed qint64, so a count above INT64_MAX is capped first; a plain
  // cast would make it negative. With one decimal and SI units, 1500 bytes reads "1.5 kB" in an
  // English locale.
  const auto capped = static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX));
  return QLocale().formattedDataSize(capped, 1, QLocale::DataSizeSIFormat);
}

QString dateText(const Date& date) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds), QLocale::ShortFormat);
}

QString timeText(const Date& date) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  // fromMSecsSinceEpoch yields local time, so the time of day taken from it is the user's, not
  // UTC.
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::LongFormat);
}

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

EmptyState::EmptyState(const QString& title, const char* symbolName, const QString& description,
                       QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), description_(new QLabel(description, this)) {
  auto* layout = new QVBoxLayout(this);
  // This stretch and the one at the end share the spare height equally, which centres the content
  // vertically.
  layout->addStretch();
  auto* icon = new QLabel(this);
  icon->setPixmap(symbol(symbolName).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  QFont font = title_->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setBold(true);
  title_->setFont(font);
  title_->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  // An empty description is hidden so that the layout reserves no space for it; setDescription()
  // keeps the same rule.
  description_->setVisible(!description.isEmpty());
  description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(description_);
  layout->addStretch();
}

void EmptyState::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

}  // namespace cvl::SFTPViewSupport
