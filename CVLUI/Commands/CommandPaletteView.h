#pragma once

#include <QFrame>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLUI/Commands/PaletteRows.h"
#include "CVLUIModel/Commands/PaletteCatalog.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace cvl {

class AppModel;

// One row of the palette: icon, title with its matched characters in bold, optional
// subtitle, detail and shortcut; white on the accent colour when selected.
class PaletteRow : public QFrame {
  Q_OBJECT

 public:
  explicit PaletteRow(QWidget* parent = nullptr);

  // Shows a row in this view, in place of the one shown before.
  void setRow(const PaletteItem& item, const std::vector<int>& positions, const QPixmap& icon);
  void setSelected(bool isSelected);
  bool isSelected() const { return isSelected_; }

  // The title as rich text, bold where the query matched.
  static QString titleMarkup(const std::string& title, const std::vector<int>& positions);

  QLabel* title() const { return title_; }
  // Null when the row has none.
  QLabel* subtitle() const;
  QLabel* detail() const { return detail_; }
  QLabel* shortcut() const;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* detail_;
  QLabel* shortcut_;
  bool isSelected_ = false;
  bool styled_ = false;
};

// The keyboard-driven panel: one search field over the ranked rows. Shows rows; hands the
// chosen row's action to `choose` and closes through `dismiss`.
class CommandPaletteView : public QWidget {
  Q_OBJECT

 public:
  // Opens with the rows `rows` holds and shows each set it prepares after.
  CommandPaletteView(AppModel& model, PaletteRows& rows, std::function<void(const PaletteAction&)> choose,
                     std::function<void()> dismiss, QWidget* parent = nullptr);
  // With rows of its own, prepared from its opening.
  CommandPaletteView(AppModel& model, bool hasSidePanel, std::function<void(const PaletteAction&)> choose,
                     std::function<void()> dismiss, QWidget* parent = nullptr);

  static constexpr int width = 620;
  static constexpr int height = 440;

  const QString& query() const { return query_; }
  void setQuery(const QString& query);
  int selection() const { return selection_; }
  const std::vector<PaletteCatalog::Row>& rows() const { return rows_; }
  QLineEdit* field() const { return field_; }
  QWidget* emptyState() const { return empty_; }
  QLabel* connectHint() const { return connectHint_; }
  // The views of the rows shown, in order.
  std::vector<PaletteRow*> rowViews() const {
    return {rowViews_.begin(), rowViews_.begin() + static_cast<std::ptrdiff_t>(shownRows_)};
  }

  // Up (-1) and Down (+1), wrapping; nothing without rows.
  void moveSelection(int step);
  // Return: the selected row's action, when the selection is in range.
  void submit();
  void clickRow(int index);
  // Ranks the rows for the current query.
  void reload();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  const QPixmap& symbol(const std::string& name, int size);
  // New rows came: the query typed meanwhile is ranked over them.
  void takePrepared();
  // While open, the rows follow each session's title and state.
  void watchSessions();
  void sessionChanged();
  // Whether what an action names is still in the model: rows shown while new ones are being
  // prepared can name a host, group, snippet or session removed since.
  bool stillExists(const PaletteAction& action) const;

  AppModel& model_;
  PaletteRows& source_;
  std::function<void(const PaletteAction&)> choose_;
  std::function<void()> dismiss_;
  QString query_;
  int selection_ = 0;
  std::vector<PaletteCatalog::Row> rows_;
  // The rows ranked for each keystroke: till new ones come, those of the state before.
  std::shared_ptr<PaletteRows::Prepared> prepared_;
  QLabel* icon_;
  QLineEdit* field_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  QWidget* empty_;
  QLabel* connectHint_;
  // Made as needed and kept: the first `shownRows_` show `rows_`, the rest are hidden.
  std::vector<PaletteRow*> rowViews_;
  int shownRows_ = 0;
  std::map<std::pair<std::string, int>, QPixmap> symbols_;
  bool appeared_ = false;
};

}  // namespace cvl
