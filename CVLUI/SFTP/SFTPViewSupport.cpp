#include "CVLUI/SFTP/SFTPViewSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QStyle>
#include <QVBoxLayout>
#include <map>
#include <string_view>

namespace cvl::SFTPViewSupport {

namespace {

struct SymbolEntry {
  const char* theme;
  QStyle::StandardPixmap fallback;
};

const std::map<std::string_view, SymbolEntry>& symbols() {
  static const std::map<std::string_view, SymbolEntry> table = {
      {"chevron.up", {"go-up", QStyle::SP_ArrowUp}},
      {"square.and.arrow.up", {"document-send", QStyle::SP_ArrowUp}},
      {"ellipsis.circle", {"open-menu", QStyle::SP_ToolBarHorizontalExtensionButton}},
      {"arrow.up.arrow.down.circle", {"network-transmit-receive", QStyle::SP_BrowserReload}},
      {"arrow.up.arrow.down.circle.fill", {"network-transmit-receive", QStyle::SP_BrowserReload}},
      {"arrow.up.arrow.down", {"network-transmit-receive", QStyle::SP_BrowserReload}},
      {"folder.badge.plus", {"folder-new", QStyle::SP_FileDialogNewFolder}},
      {"arrow.right.circle", {"go-jump", QStyle::SP_ArrowRight}},
      {"house", {"go-home", QStyle::SP_DirHomeIcon}},
      {"arrow.clockwise", {"view-refresh", QStyle::SP_BrowserReload}},
      {"xmark.circle", {"window-close", QStyle::SP_DialogCloseButton}},
      {"xmark", {"window-close", QStyle::SP_DialogCloseButton}},
      {"bolt.horizontal.circle", {"network-offline", QStyle::SP_MessageBoxWarning}},
      {"exclamationmark.triangle.fill", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
      {"doc", {"text-x-generic", QStyle::SP_FileIcon}},
      {"folder", {"folder", QStyle::SP_DirIcon}},
      {"folder.fill", {"folder", QStyle::SP_DirIcon}},
      {"link", {"emblem-symbolic-link", QStyle::SP_FileLinkIcon}},
      {"pencil.and.outline", {"document-edit", QStyle::SP_FileIcon}},
      {"square.and.pencil", {"document-open", QStyle::SP_FileIcon}},
      {"arrow.down.circle", {"go-down", QStyle::SP_ArrowDown}},
      {"arrow.up.circle", {"go-up", QStyle::SP_ArrowUp}},
      {"pencil", {"edit-rename", QStyle::SP_FileIcon}},
      {"doc.on.doc", {"edit-copy", QStyle::SP_FileIcon}},
      {"trash", {"edit-delete", QStyle::SP_TrashIcon}},
      {"stop.circle", {"process-stop", QStyle::SP_BrowserStop}},
      {"arrow.clockwise.circle", {"view-refresh", QStyle::SP_BrowserReload}},
      {"magnifyingglass.circle", {"system-file-manager", QStyle::SP_DirOpenIcon}},
      {"magnifyingglass", {"system-file-manager", QStyle::SP_DirOpenIcon}},
      {"checkmark.seal.fill", {"emblem-default", QStyle::SP_DialogApplyButton}},
      {"arrow.triangle.2.circlepath", {"view-refresh", QStyle::SP_BrowserReload}},
      {"pencil.circle.fill", {"document-edit", QStyle::SP_FileIcon}},
      {"xmark.octagon.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
  };
  return table;
}

}  // namespace

QIcon symbol(const char* name) {
  const auto& table = symbols();
  const auto found = table.find(name);
  if (found == table.end()) return {};
  return QIcon::fromTheme(found->second.theme, QApplication::style()->standardIcon(found->second.fallback));
}

QString byteCount(std::uint64_t bytes) {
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
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::LongFormat);
}

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

EmptyState::EmptyState(const QString& title, const char* symbolName, const QString& description,
                       QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), description_(new QLabel(description, this)) {
  auto* layout = new QVBoxLayout(this);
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
