#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace cvl {

// A titled group of settings rows with an optional footer under it, as every settings page
// lays out its sections.
class SettingsGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit SettingsGroup(const QString& title, QWidget* parent = nullptr);

  QVBoxLayout* rows() const { return rows_; }
  QLabel* addFooter(const QString& text);

 private:
  QVBoxLayout* rows_;
};

}  // namespace cvl
