#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLUIModel/Text/FileManager.h"

namespace cvl {

// Small pieces the SFTP views share: symbol icons, formatted values and the empty state.
namespace SFTPViewSupport {

// The icon of one of the symbol names the views use (SymbolIcon).
QIcon symbol(const char* name);
// Byte counts as the file managers write them (decimal units).
QString byteCount(std::uint64_t bytes);
// Abbreviated date and short time in the user's locale.
QString dateText(const Date& date);
QString timeText(const Date& date);
QString fromUTF8(const std::string& text);
using cvl::revealInFileManager;

// A centred title, symbol and optional description over a view's empty area.
class EmptyState : public QWidget {
 public:
  EmptyState(const QString& title, const char* symbolName, const QString& description = {},
             QWidget* parent = nullptr);
  void setDescription(const QString& description);
  QLabel* titleLabel() const { return title_; }
  QLabel* descriptionLabel() const { return description_; }

 private:
  QLabel* title_;
  QLabel* description_;
};

}  // namespace SFTPViewSupport

}  // namespace cvl
