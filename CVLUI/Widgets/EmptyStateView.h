#pragma once

#include <QWidget>
#include <string>
#include <string_view>

class QLabel;

namespace cvl {

// The one content-unavailable view: a large symbol, a title and an optional explanation.
class EmptyStateView : public QWidget {
  Q_OBJECT

 public:
  EmptyStateView(std::string_view symbol, const QString& title, const QString& message = {},
                 QWidget* parent = nullptr);

  QString title() const;
  QString message() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string symbol_;
  QLabel* image_;
  QLabel* title_;
  QLabel* message_;
};

}  // namespace cvl
