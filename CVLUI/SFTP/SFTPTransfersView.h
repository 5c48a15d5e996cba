#pragma once

#include <QWidget>
#include <map>
#include <optional>

#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class QScrollArea;

namespace cvl {

namespace SFTPViewSupport {
class EmptyState;
}

// One transfer: direction, names, progress, status, checksum and its buttons.
class SFTPTransferRow : public QWidget {
  Q_OBJECT

 public:
  SFTPTransferRow(SFTPTransferQueue& queue, const SFTPTransferQueue::Item& item, QWidget* parent = nullptr);
  void update(const SFTPTransferQueue::Item& item);

  static QString statusText(const SFTPTransferQueue::Item& item);
  // Where a finished download was saved on this computer; empty for any other item.
  static QString savedText(const SFTPTransferQueue::Item& item);
  QLabel* nameLabel() const { return name_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* checksumLabel() const { return checksum_; }
  QLabel* verifiedLabel() const { return verified_; }
  QToolButton* stopButton() const { return stop_; }
  QToolButton* retryButton() const { return retry_; }
  QToolButton* revealButton() const { return reveal_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  SFTPTransferQueue& queue_;
  SFTPTransferQueue::Item item_;
  QLabel* direction_;
  QLabel* name_;
  QLabel* remote_;
  QLabel* saved_;
  QProgressBar* progress_;
  QLabel* status_;
  QWidget* checksumLine_;
  QLabel* verified_;
  QLabel* checksum_;
  QToolButton* stop_;
  QToolButton* retry_;
  QToolButton* reveal_;
};

// The transfers of one queue, in queue order.
class SFTPTransfersView : public QWidget {
  Q_OBJECT

 public:
  explicit SFTPTransfersView(SFTPTransferQueue& queue, QWidget* parent = nullptr);
  SFTPTransferRow* row(const UUID& id) const;
  bool emptyStateShown() const;

 private:
  void rebuild();
  void revealAdded();

  SFTPTransferQueue& queue_;
  QVBoxLayout* rows_;
  SFTPViewSupport::EmptyState* empty_;
  QWidget* list_;
  QScrollArea* scroll_ = nullptr;
  // The row just added, shown whole once the list has grown to hold it.
  std::optional<UUID> reveal_;
  std::map<UUID, SFTPTransferRow*> byID_;
  std::vector<UUID> order_;
};

// "Stop All" and "Clear Finished" for one queue.
class SFTPTransfersControls : public QWidget {
  Q_OBJECT

 public:
  explicit SFTPTransfersControls(SFTPTransferQueue& queue, QWidget* parent = nullptr);
  QPushButton* stopAllButton() const { return stopAll_; }
  QPushButton* clearFinishedButton() const { return clear_; }

 private:
  void refresh();

  SFTPTransferQueue& queue_;
  QPushButton* stopAll_;
  QPushButton* clear_;
};

}  // namespace cvl
