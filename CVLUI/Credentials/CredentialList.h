#pragma once

#include <QString>
#include <functional>
#include <string>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace cvl::CredentialList {

// The list's frame: a header with the title and the add button over a scrolling column of rows.
QVBoxLayout* frame(QWidget& view, const QString& title, QToolButton* add);
QToolButton* addButton(const QString& toolTip);
void clear(QVBoxLayout& rows);

struct Row {
  QWidget* widget;
  QHBoxLayout* layout;
  QVBoxLayout* lines;
};
Row row(QVBoxLayout& rows, const char* objectName);
QLabel* title(const std::string& text);
QLabel* detail(const std::string& text, bool monospaced);
// The row's menu, from its "…" button and as its context menu.
void attachMenu(const Row& row, std::function<QMenu*(QWidget* parent)> makeMenu);

}  // namespace cvl::CredentialList
