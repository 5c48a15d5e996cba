#pragma once

#include <QScrollArea>
#include <vector>

#include "CVLUIModel/SFTP/SFTPBrowserModel.h"

class QHBoxLayout;
class QProgressBar;
class QToolButton;

namespace cvl {

// The breadcrumb of the browser's folder: one step per folder from the root, the current one
// in semibold and scrolled into view, and a busy indicator while a folder loads.
class SFTPPathBar : public QScrollArea {
  Q_OBJECT

 public:
  explicit SFTPPathBar(SFTPBrowserModel& browser, QWidget* parent = nullptr);

  const std::vector<QToolButton*>& steps() const { return steps_; }
  int separatorCount() const { return separators_; }
  bool busyShown() const;

 private:
  void rebuild(bool scroll);

  SFTPBrowserModel& browser_;
  QWidget* content_;
  QHBoxLayout* layout_;
  QProgressBar* busy_;
  std::vector<QToolButton*> steps_;
  int separators_ = 0;
};

}  // namespace cvl
