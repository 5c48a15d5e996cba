/*
 * Lists the hosts that match a sidebar item and the search text, and starts opening, editing,
 * duplicating and deleting them. Nearly everything meets in render(), which refills rows_, resets
 * the list model, updates the title and picks one of three stacked pages. The list model and the
 * delegate read that same vector by reference, and its entries point into the library, so render()
 * has to run after a library change before rows are read again. Editors are requested through the
 * window state; duplicating writes to the database and deleting goes through the secret store.
 */
#include "CVLUI/Hosts/HostListView.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLUI/Hosts/HostViewSupport.h"
#include "CVLUI/Widgets/AccessibleElement.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/HostBadges.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/HostOpening.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Connection/HostDraftConnection.h"
#include "CVLUIModel/Hosts/HostFilter.h"
#include "CVLUIModel/Hosts/HostRowText.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// The rows as a list model; the delegate paints each with HostRow.
class HostListModel : public QAbstractListModel {
 public:
  // Binds to the view's vector instead of copying it, so a refill by render() is seen here at once
  // and the vector must stay at the same address.
  HostListModel(const std::vector<const SSHHost*>& rows, QObject* parent) : QAbstractListModel(parent), rows_(rows) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A valid parent means a question about the children of a row, and rows of a flat list have
    // none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& host = *rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(host.label);
    if (role == Qt::AccessibleDescriptionRole) return HostRow::badgeLabel(host);
    if (role == Qt::UserRole) return QString::fromStdString(host.id.uuidString());
    return {};
  }
  // A reset makes the attached view fetch its rows again and lose its selection and current item,
  // which is why render() sets a current index where it needs one.
  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  const std::vector<const SSHHost*>& rows_;
};

namespace {

class HostRowDelegate : public QStyledItemDelegate {
 public:
  HostRowDelegate(const std::vector<const SSHHost*>& rows, const AppModel& model, QObject* parent)
      : QStyledItemDelegate(parent), rows_(rows), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto row = static_cast<std::size_t>(index.row());
    // An invalid index has row -1, which becomes a huge number as std::size_t, so this one test
    // turns away both that and a row past the end.
    if (row >= rows_.size()) return;
    const bool selected = option.state & QStyle::State_Selected;
    // HostRow::paint() draws no background, only the text in its selected colour, so the highlight
    // has to be filled in first.
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    HostRow::paint(*painter, option.rect, *rows_[row], model_.library(), option.palette, selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The height is the same for all rows, as setUniformItemSizes() on the list requires.
    return {option.rect.width(), HostRow::height};
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const auto row = static_cast<std::size_t>(index.row());
    if (event->type() == QEvent::ToolTip && row < rows_.size() &&
        HostRow::showBadgeToolTip(option.rect, *rows_[row], event->pos(), event->globalPos(), view)) {
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  const std::vector<const SSHHost*>& rows_;
  const AppModel& model_;
};

}  // namespace

// The host is copied, but the library is kept by reference and must outlive the widget.
HostRow::HostRow(const SSHHost& host, const Library& library, QWidget* parent)
    : QWidget(parent), host_(host), library_(library) {
  setAccessibleName(QString::fromStdString(host.label + " " + hostRowSubtitle(host, library)));
  AccessibleElement::combine(*this);
  setAccessibleDescription(badgeLabel(host));
}

QRectF HostRow::badgeRect(const QRect& rect) {
  // Centres the badge vertically. For a row at left 0 and top 40 with height 40, it sits at x 6
  // and y 40 + (40 - 30) / 2 = 45. Painting and the tooltip test both use this, so they agree on
  // where the badge is.
  return {rect.left() + 6.0, rect.top() + (rect.height() - badgeSize) / 2, badgeSize, badgeSize};
}

QString HostRow::badgeLabel(const SSHHost& host) { return OSBadge::label(serverOSFromHint(host.osHint)); }

bool HostRow::showBadgeToolTip(const QRect& rect, const SSHHost& host, const QPoint& position,
                               const QPoint& globalPosition, QWidget* widget) {
  if (!badgeRect(rect).contains(position)) return false;
  QToolTip::showText(globalPosition, badgeLabel(host), widget);
  return true;
}

bool HostRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // Away from the badge an open tooltip is hidden. The event counts as handled either way, so it
    // does not travel on to the parent.
    if (!showBadgeToolTip(rect(), host_, help->pos(), help->globalPos(), this)) QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

QSize HostRow::sizeHint() const { return {320, height}; }

void HostRow::paint(QPainter& painter, const QRect& rect, const SSHHost& host, const Library& library,
                    const QPalette& palette, bool selected) {
  const auto badge = badgeRect(rect);
  const int left = static_cast<int>(badge.left());
  OSBadge::paint(painter, badge, serverOSFromHint(host.osHint));

  const int textLeft = left + static_cast<int>(badgeSize) + 10;
  const auto text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  QFont headline = painter.font();
  headline.setBold(true);
  const QFontMetrics headlineMetrics(headline);
  QFont caption(QStringLiteral("monospace"));
  caption.setStyleHint(QFont::Monospace);
  caption.setPointSizeF(headline.pointSizeF() * 0.85);
  const QFontMetrics captionMetrics(caption);
  // Centres the two lines of text and the 2 pixels between them as one block. With line heights of
  // 17 and 14 in a 40 pixel row, the top is (40 - 17 - 14 - 2) / 2 = 3.
  const int lineTop = rect.top() + (rect.height() - headlineMetrics.height() - captionMetrics.height() - 2) / 2;

  painter.save();
  painter.setFont(headline);
  painter.setPen(text);
  const auto label = QString::fromStdString(host.label);
  // Keeps 70 pixels free after the label for the kind badge. In a row 320 wide at x 0, right() is
  // 319 and the text starts at 6 + 30 + 10 = 46, which leaves 203. The minimum of 20 below keeps a
  // very narrow row from asking for a negative width.
  const int room = rect.right() - textLeft - 70;
  const auto shown = headlineMetrics.elidedText(label, Qt::ElideRight, std::max(room, 20));
  // Drawing at a point places the baseline there, so the ascent is added to the top of the line.
  painter.drawText(QPoint(textLeft, lineTop + headlineMetrics.ascent()), shown);
  // Measured from the shortened text, so that the badge follows what is actually drawn.
  const int badgeLeft = textLeft + headlineMetrics.horizontalAdvance(shown) + 6;
  const auto kind = connectionKind(host.connectionKind);
  if (auto badge = ConnectionKindBadge::text(kind)) {
    const auto size = ConnectionKindBadge::measure(*badge);
    ConnectionKindBadge::paint(painter, QPoint(badgeLeft, lineTop + (headlineMetrics.height() - size.height()) / 2),
                               kind, palette);
  }
  painter.setFont(caption);
  auto secondary = selected ? text : palette.color(QPalette::PlaceholderText);
  painter.setPen(secondary);
  const auto subtitle = QString::fromStdString(hostRowSubtitle(host, library));
  painter.drawText(QPoint(textLeft, lineTop + headlineMetrics.height() + 2 + captionMetrics.ascent()),
                   captionMetrics.elidedText(subtitle, Qt::ElideRight, std::max(rect.right() - textLeft - 6, 20)));
  painter.restore();
}

void HostRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), host_, library_, palette(), false);
}

// Widgets created here without a parent get one when they are added to a layout or to the stack
// below.
HostListView::HostListView(AppModel& model, MainWindowState& state, SidebarItem item, QWidget* parent)
    : QWidget(parent),
      model_(model),
      state_(state),
      item_(item),
      title_(new QLabel),
      search_(new QLineEdit),
      stack_(new QStackedWidget),
      list_(new QListView),
      listModel_(new HostListModel(rows_, this)),
      noHosts_(new EmptyStateView("server.rack", uiQText("No Hosts"), uiQText("Add a host or import your SSH config."))),
      noResults_(new EmptyStateView("magnifyingglass", QString())) {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title_->setFont(titleFont);
  title_->setObjectName("hostListTitle");
  auto* newHostButton = new QPushButton(SymbolIcon::icon("plus"), uiQText("New Host"));
  newHostButton->setObjectName("newHostButton");
  newHostButton->setFlat(true);
  connect(newHostButton, &QPushButton::clicked, this, &HostListView::newHost);
  header->addWidget(title_, 1);
  header->addWidget(newHostButton);
  layout->addLayout(header);
  search_->setPlaceholderText(uiQText("Search hosts and tags"));
  search_->setClearButtonEnabled(true);
  search_->setObjectName("hostSearch");
  search_->setAccessibleName(uiQText("Search"));
  layout->addWidget(search_);

  list_->setModel(listModel_);
  list_->setItemDelegate(new HostRowDelegate(rows_, model_, this));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setDragEnabled(false);
  list_->setAcceptDrops(false);
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& point) {
    // A scroll area reports this point in the coordinates of its viewport. That suits indexAt(),
    // and it is why the viewport does the mapping to the screen.
    const auto index = list_->indexAt(point);
    if (!index.isValid()) return;
    if (auto* menu = contextMenu(rows_[static_cast<std::size_t>(index.row())]->id))
      menu->popup(list_->viewport()->mapToGlobal(point));
  });
  // Qt emits this for the Enter key as well as for the click or double click the platform uses to
  // open items.
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) openSelected({rows_[static_cast<std::size_t>(index.row())]->id});
  });

  auto* noHostsPage = new QWidget;
  auto* noHostsLayout = new QVBoxLayout(noHostsPage);
  noHostsLayout->addStretch();
  noHostsLayout->addWidget(noHosts_);
  auto* emptyNewHost = new QPushButton(uiQText("New Host"));
  emptyNewHost->setObjectName("emptyNewHostButton");
  connect(emptyNewHost, &QPushButton::clicked, this, &HostListView::newHost);
  // The message offers both ways in, so the page does too.
  auto* emptyImport = new QPushButton(uiQText("Import SSH Config\u2026"));
  emptyImport->setObjectName("emptyImportButton");
  connect(emptyImport, &QPushButton::clicked, this,
          [this] { state_.setEditor(EditorTarget{EditorTarget::ImportSSHConfig{}}); });
  auto* emptyButtons = new QHBoxLayout;
  emptyButtons->addStretch();
  emptyButtons->addWidget(emptyNewHost);
  emptyButtons->addWidget(emptyImport);
  emptyButtons->addStretch();
  noHostsLayout->addLayout(emptyButtons);
  noHostsLayout->addStretch();
  // The order matters: render() and emptyState() address these pages by number, 0 for the list, 1
  // for no hosts and 2 for no results.
  stack_->addWidget(list_);
  stack_->addWidget(noHostsPage);
  stack_->addWidget(noResults_);
  layout->addWidget(stack_, 1);

  connect(search_, &QLineEdit::textChanged, this, &HostListView::render);
  connect(&model_, &AppModel::libraryChanged, this, &HostListView::render);
  // The connections cover later changes only, so the first fill is done by hand.
  render();
}

HostListView::~HostListView() = default;

void HostListView::setItem(SidebarItem item) {
  // Without this check, choosing the same item again would reset the model and lose the selection.
  if (item_ == item) return;
  item_ = item;
  render();
}

QString HostListView::title() const {
  const auto& library = model_.library();
  if (item_.kind == SidebarItem::Case::group) {
    const auto* group = library.group(item_.id);
    // The group may be gone from the library while its item is still shown; the title then falls
    // back to a general one, as it does for a tag.
    return group ? QString::fromStdString(group->name) : uiQText("Hosts");
  }
  if (item_.kind == SidebarItem::Case::tag) {
    for (const auto& tag : library.tags) {
      if (tag.id == item_.id) return QString::fromStdString(tag.name);
    }
    return uiQText("Hosts");
  }
  return uiQText("All Hosts");
}

EmptyStateView* HostListView::emptyState() const {
  if (stack_->currentIndex() == 1) return noHosts_;
  if (stack_->currentIndex() == 2) return noResults_;
  return nullptr;
}

void HostListView::render() {
  const auto query = search_->text();
  // The old pointers may refer to hosts that a library change has replaced, so the rows are
  // refilled first. The reload follows at once, because the view still remembers the previous
  // rows.
  rows_ = HostFilter::matches(model_.library(), item_, query.toStdString());
  listModel_->reload();
  const auto title = this->title();
  if (title_->text() != title) {
    title_->setText(title);
    // Sent only when the text differs, so typing in the search field does not signal an unchanged
    // title.
    emit titleChanged(title);
  }
  if (rows_.empty() && !model_.hostsLoaded()) {
    // Until the hosts are read the empty list stands in: a library with hosts never shows the
    // page of one without any, nor a search that found nothing.
    stack_->setCurrentIndex(0);
  } else if (!rows_.empty()) {
    // The keyboard was on the empty page's buttons (the focus comes back there once the new
    // host's sheet closes): the page goes, so the keyboard goes to the list, on the first host.
    auto* focused = window()->focusWidget();
    // Has to be worked out before the page changes, since switching alters the current index and
    // can move the focus.
    const bool leavesEmptyPage = stack_->currentIndex() == 1 && focused && stack_->widget(1)->isAncestorOf(focused);
    stack_->setCurrentIndex(0);
    if (leavesEmptyPage) {
      list_->setCurrentIndex(listModel_->index(0, 0));
      list_->setFocus();
    }
  } else if (!query.isEmpty()) {
    const auto noResultsTitle = uiQText("No Results for “%1”", {query.toStdString()});
    // The title contains the query, so a different query needs a new widget, while a repeated
    // render with the same one keeps the page.
    if (noResults_->title() != noResultsTitle) {
      auto* fresh = new EmptyStateView("magnifyingglass", noResultsTitle, uiQText("Check the spelling or try a new search."));
      // Inserting at 2 moves the old page to 3, and removing that one leaves the new page at the
      // number used elsewhere. The stack does not delete what it gives up, hence the explicit
      // delete.
      stack_->insertWidget(2, fresh);
      stack_->removeWidget(noResults_);
      delete noResults_;
      noResults_ = fresh;
    }
    stack_->setCurrentIndex(2);
  } else {
    stack_->setCurrentIndex(1);
  }
}

// No id marks a new host. The group of the current item goes along, so the editor's empty draft
// starts in that group.
void HostListView::newHost() { state_.setEditor(EditorTarget{EditorTarget::Host{std::nullopt, item_.groupID()}}); }

void HostListView::connectHost(const SSHHost& host) { model_.openHost(host.id); }

// Only the id is sent; the registered editor factory looks up the stored host when it builds the
// sheet.
void HostListView::edit(const SSHHost& host) { state_.setEditor(EditorTarget{EditorTarget::Host{host.id}}); }

void HostListView::duplicate(const SSHHost& host) {
  auto copy = host;
  copy.id = UUID();
  copy.label = uiText("%1 copy", {host.label});
  copy.version = 0;
  // Deleting a host removes its passwords too. A copy that kept these references would lose its
  // passwords along with the original, so it starts without any.
  copy.passwordSecretRef.reset();
  copy.proxyPasswordSecretRef.reset();
  reportingErrors(model_, [&] { model_.database().saveRecord(std::move(copy), Date::clock::now()); });
}

void HostListView::confirmDelete(const SSHHost& host) {
  // Leaves at most one dialog open. The pointer is null if the last dialog is already gone, and
  // deleting null does nothing.
  delete confirmation_;
  confirmation_ = openDeleteConfirmation(this, uiQText("Delete this host?"), {}, uiQText("Delete Host"),
                                         [this, host] { deleteHost(host); });
}

void HostListView::deleteHost(const SSHHost& host) {
  // The host's passwords go with it, so the removal runs off the main thread.
  model_.secrets().run(
      [database = model_.database(), host](SecretStore& secrets) {
        HostDraftConnection::deleteHost(database, secrets, host);
      },
      [model = QPointer<AppModel>(&model_)](TaskResult<void> result) {
        // The guarded pointer is null if the model went away in the meantime, and the error is
        // then dropped.
        if (model && !result.hasValue()) model->reportError(ErrorText::message(result.error()));
      });
}

void HostListView::openSelected(const std::vector<UUID>& ids) {
  openHosts(model_, ids);
}

QMenu* HostListView::contextMenu(const UUID& id) {
  const SSHHost* found = nullptr;
  for (const SSHHost* host : rows_) {
    if (host->id == id) found = host;
  }
  // The search covers only the rows shown, so a host hidden by the filter gets no menu.
  if (!found) return nullptr;
  // Copied because the menu stays open after this returns, and a render() in that time would
  // replace the row pointers.
  const auto host = *found;
  // Frees the menu of the previous call, so a pointer returned earlier must not be used after
  // this.
  delete menu_;
  menu_ = new QMenu(this);
  menu_->addAction(SymbolIcon::icon("play"), uiQText("Connect"), this, [this, host] { connectHost(host); });
  auto* files = menu_->addAction(SymbolIcon::icon("folder"), uiQText("Files (SFTP)"), this, [this, host] {
    if (openFiles_) openFiles_(host.id);
  });
  const auto kind = connectionKind(host.connectionKind);
  // Decided when the menu is built: it takes a callback from setOpenFiles() and a recognised
  // connection kind that uses SSH. A callback set later shows up in the next menu.
  files->setEnabled(openFiles_ && kind && usesSSH(*kind));
  menu_->addAction(SymbolIcon::icon("pencil"), uiQText("Edit…"), this, [this, host] { edit(host); });
  menu_->addAction(SymbolIcon::icon("plus.square.on.square"), uiQText("Duplicate"), this,
                   [this, host] { duplicate(host); });
  menu_->addSeparator();
  menu_->addAction(SymbolIcon::icon("trash"), uiQText("Delete…"), this, [this, host] { confirmDelete(host); });
  return menu_;
}

}  // namespace cvl
