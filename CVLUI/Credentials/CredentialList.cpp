#include "CVLUI/Credentials/CredentialList.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "CVLUI/Credentials/CredentialForm.h"
#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl::CredentialList {

QVBoxLayout* frame(QWidget& view, const QString& title, QToolButton* add) {
  auto* outer = new QVBoxLayout(&view);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 8, 4);
  auto* heading = new QLabel(title);
  auto font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  heading->setFont(font);
  header->addWidget(heading, 1);
  header->addWidget(add);
  outer->addLayout(header);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(8, 0, 8, 8);
  rows->setSpacing(0);
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  return rows;
}

QToolButton* addButton(const QString& toolTip) {
  auto* button = new QToolButton;
  button->setObjectName("add");
  button->setIcon(SymbolIcon::icon("plus"));
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setAutoRaise(true);
  return button;
}

void clear(QVBoxLayout& rows) {
  while (auto* item = rows.takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

Row row(QVBoxLayout& rows, const char* objectName) {
  auto* widget = new QFrame;
  widget->setObjectName(objectName);
  widget->setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(6, 6, 4, 6);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  layout->addLayout(lines, 1);
  rows.addWidget(widget);
  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  separator->setForegroundRole(QPalette::Mid);
  rows.addWidget(separator);
  return {widget, layout, lines};
}

QLabel* title(const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setObjectName("title");
  label->setTextFormat(Qt::PlainText);
  auto font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel* detail(const std::string& text, bool monospaced) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setObjectName("detail");
  label->setTextFormat(Qt::PlainText);
  auto font = monospaced ? CredentialForm::monospacedCaption() : label->font();
  if (!monospaced) font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

void attachMenu(const Row& row, std::function<QMenu*(QWidget* parent)> makeMenu) {
  auto* more = new QToolButton(row.widget);
  more->setObjectName("more");
  more->setIcon(SymbolIcon::icon("ellipsis.circle"));
  more->setAutoRaise(true);
  more->setPopupMode(QToolButton::InstantPopup);
  more->setMenu(makeMenu(more));
  row.layout->addWidget(more);
  row.widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(row.widget, &QWidget::customContextMenuRequested, row.widget,
                   [widget = row.widget, makeMenu](const QPoint& point) {
                     auto* menu = makeMenu(widget);
                     menu->setAttribute(Qt::WA_DeleteOnClose);
                     menu->popup(widget->mapToGlobal(point));
                   });
}

}  // namespace cvl::CredentialList
