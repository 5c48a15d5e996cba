#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Snippet.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace cvl {

class AppModel;
class EmptyStateView;
class MainWindowState;

// One snippet of the library: its name with a badge when it has variables, the description
// and the first line of the script.
class SnippetRow : public QWidget {
  Q_OBJECT

 public:
  explicit SnippetRow(const Snippet& snippet, QWidget* parent = nullptr);

  // The first non-empty line of the script, unchanged.
  static std::string previewLine(const std::string& script);
};

// The snippet library: the library's snippets in packages by tag, with a search, a tag filter
// and the actions on a snippet (run in a session, run on hosts, edit, duplicate, delete).
class SnippetsView : public QWidget {
  Q_OBJECT

 public:
  SnippetsView(AppModel& model, MainWindowState& state, QWidget* parent = nullptr);

  void setQuery(const QString& query);
  void setTagFilter(std::optional<UUID> tagID);
  const std::optional<UUID>& tagFilter() const { return tagFilter_; }
  // The live snippet a row's selection value names ("<tag or untagged>/<snippet id>").
  const Snippet* resolveSelection(const std::optional<std::string>& value) const;
  bool hasConnectedSession() const;
  // The menu of a row's value, empty for none; the caller owns it.
  QMenu* contextMenu(const std::optional<std::string>& value);

  void newSnippet();
  void edit(const Snippet& snippet);
  void duplicate(const Snippet& snippet);
  void confirmDelete(const Snippet& snippet);
  void deleteSnippet(const Snippet& snippet);
  void runInSession(const Snippet& snippet);
  void runOnHosts(const Snippet& snippet);

  QListWidget* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* filterButton() const { return filter_; }
  QPushButton* newButton() const { return new_; }
  // The empty state shown instead of the list, or none while the list shows.
  QWidget* emptyState() const;
  QMessageBox* deleteConfirmation() const { return confirmation_; }
  // The selection values of the list's rows, in order.
  QStringList rowValues() const;

 private:
  void render();
  void renderFilterMenu();
  std::optional<std::string> valueOf(const QListWidgetItem* item) const;

  AppModel& model_;
  MainWindowState& state_;
  std::optional<UUID> tagFilter_;
  QLineEdit* search_;
  QToolButton* filter_;
  QPushButton* new_;
  QStackedWidget* stack_;
  QListWidget* list_;
  QWidget* noSnippets_;
  EmptyStateView* noResults_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace cvl
