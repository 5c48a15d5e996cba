#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "CVLTerminal/SessionLogs/SessionLogInfo.h"

class QComboBox;
class QLabel;
class QMenu;
class QLineEdit;
class QListView;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QTimer;

namespace cvl {

class SessionLogController;
class SessionLogDocument;
class SessionLogViewer;

// Linux has no share sheet: sharing a log offers showing its file in the file manager, and
// copying the file to paste into a file manager, a mail or a chat.
QMenu* addShareMenu(QMenu& menu, const QString& title, const char* symbol, const std::filesystem::path& file,
                    QWidget* owner);
// Puts the file on the clipboard and says so beside `confirmIn` (none: silently).
void copyFileToClipboard(const std::filesystem::path& file, QWidget* confirmIn);

// One entry of the browser's list: host, part, size, start, bookmarks and raw mark.
class SessionLogRow : public QWidget {
  Q_OBJECT

 public:
  SessionLogRow(const SessionLogInfo& log, bool isActive, QWidget* parent = nullptr);
  const SessionLogInfo& log() const { return log_; }
  bool isActive() const { return isActive_; }

 private:
  SessionLogInfo log_;
  bool isActive_;
};

// Every stored log, searchable by host and sortable; opens the viewer, shares and deletes.
class SessionLogBrowserView : public QWidget {
  Q_OBJECT

 public:
  enum class Sort { date, host, size };

  explicit SessionLogBrowserView(SessionLogController& controller, QWidget* parent = nullptr);
  ~SessionLogBrowserView() override;

  static std::vector<SessionLogInfo> visibleLogs(const std::vector<SessionLogInfo>& logs, const std::string& query,
                                                 Sort sort);
  static std::string summaryText(const std::vector<SessionLogInfo>& logs);
  static std::string sizeText(std::uint64_t bytes);

  const std::vector<SessionLogInfo>& logs() const { return logs_; }
  bool loaded() const { return loaded_; }
  Sort sort() const { return sort_; }
  void setSort(Sort sort);
  void setQuery(const std::string& query);
  const std::optional<SessionLogInfo>& pendingDelete() const { return pendingDelete_; }
  void requestDelete(const SessionLogInfo& log);
  // The confirmation's "Delete" (true) or cancel (false).
  void resolveDelete(bool confirmed);
  void open(const SessionLogInfo& log);
  SessionLogViewer* viewer() const { return viewer_; }
  QListWidget* list() const { return list_; }
  QString emptyTitle() const;
  QString footerText() const;

 signals:
  void doneRequested();
  void loadedChanged();

 private:
  void reload();
  void render();
  void showActions(const SessionLogInfo& log, const QPoint& at);

  SessionLogController& controller_;
  std::vector<SessionLogInfo> logs_;
  bool loaded_ = false;
  Sort sort_ = Sort::date;
  std::string query_;
  std::optional<SessionLogInfo> pendingDelete_;
  std::uint64_t loadGeneration_ = 0;

  QStackedWidget* stack_;
  QComboBox* sortBox_;
  QLineEdit* search_;
  QListWidget* list_;
  QLabel* footer_;
  QWidget* empty_;
  QLabel* emptyTitle_;
  QLabel* emptyDescription_;
  SessionLogViewer* viewer_ = nullptr;
};

// The rows of an open document, made only for the lines on screen.
class SessionLogLinesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  void setDocument(std::shared_ptr<const SessionLogDocument> document);
  void setShowTimestamps(bool show);
  void setMarks(std::optional<std::int64_t> current, std::optional<std::int64_t> target);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::shared_ptr<const SessionLogDocument> document_;
  bool showTimestamps_ = true;
  std::optional<std::int64_t> current_;
  std::optional<std::int64_t> target_;
};

// One log's text with search, bookmarks and the timestamp switch.
class SessionLogViewer : public QWidget {
  Q_OBJECT

 public:
  SessionLogViewer(SessionLogController& controller, SessionLogInfo log, QWidget* parent = nullptr);
  ~SessionLogViewer() override;

  const SessionLogInfo& log() const { return log_; }
  const std::shared_ptr<const SessionLogDocument>& document() const { return document_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  bool showTimestamps() const { return showTimestamps_; }
  void setShowTimestamps(bool show);
  void setQuery(const std::string& query);
  const std::vector<std::int64_t>& matches() const { return matches_; }
  std::size_t matchIndex() const { return matchIndex_; }
  const std::optional<std::int64_t>& target() const { return target_; }
  void setTarget(std::optional<std::int64_t> line);
  void nextMatch();
  void previousMatch();
  QString counterText() const;
  // The Bookmarks menu's items.
  std::vector<std::string> bookmarkItems() const;
  SessionLogLinesModel* lines() const { return lines_; }

 signals:
  void backRequested();
  void opened();
  void searched();

 private:
  void startSearch();
  void renderToolbar();
  void renderMarks();
  const std::vector<SessionLogBookmark>& bookmarks() const;

  SessionLogController& controller_;
  SessionLogInfo log_;
  std::shared_ptr<const SessionLogDocument> document_;
  std::optional<std::string> loadError_;
  bool showTimestamps_ = true;
  std::string query_;
  std::vector<std::int64_t> matches_;
  std::size_t matchIndex_ = 0;
  std::optional<std::int64_t> target_;
  std::uint64_t searchGeneration_ = 0;
  std::stop_source searchStop_;

  QStackedWidget* content_;
  QListView* view_;
  SessionLogLinesModel* lines_;
  QLabel* errorText_;
  QLineEdit* search_;
  QLabel* counter_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* bookmarksButton_;
  QTimer* debounce_;
};

}  // namespace cvl
