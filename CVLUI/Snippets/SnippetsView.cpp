/*
 * Shows the snippet library as a filtered list grouped into packages and starts the actions on a
 * snippet. Search text, tag filter and library changes all lead to render(), which rebuilds the
 * whole list and picks the list or a placeholder in the stack. Each snippet row stores a text
 * value of package and snippet id; valueOf() reads it and resolveSelection() looks the snippet up
 * in the current library. Editing and running on hosts go through the window state, while
 * duplicating and deleting write to the database.
 */
#include "CVLUI/Snippets/SnippetsView.h"

#include <QActionGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Hosts/HostViewSupport.h"
#include "CVLUI/Snippets/RunInSessionView.h"
#include "CVLUI/Snippets/SnippetEditors.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Snippets/SnippetFilter.h"
#include "CVLUIModel/Snippets/SnippetRecords.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

// Only snippet rows carry data under this role; package headers have none, which is how valueOf()
// tells them apart.
constexpr int valueRole = Qt::UserRole + 1;

// Plain text format makes markup in a user's description or script show as typed.
QLabel* secondaryLabel(const QString& text, bool monospaced) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  auto font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  return label;
}

}  // namespace

// The accessible name is gathered while the parts are built, so that a screen reader gets the row
// as one phrase, such as "Deploy, Has variables, Restarts the site, systemctl restart web". Badge
// and description are left out when the snippet has none.
SnippetRow::SnippetRow(const Snippet& snippet, QWidget* parent) : QWidget(parent) {
  setObjectName("snippetRow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  auto* name = new QLabel(QString::fromStdString(snippet.name));
  name->setObjectName("name");
  name->setTextFormat(Qt::PlainText);
  auto headline = name->font();
  headline.setBold(true);
  name->setFont(headline);
  top->addWidget(name);
  QString accessible = name->text();
  if (SnippetTemplate::parse(snippet.script).hasVariables()) {
    auto* badge = new QLabel;
    badge->setObjectName("variablesBadge");
    badge->setPixmap(SymbolIcon::icon("curlybraces").pixmap(12, 12));
    badge->setAccessibleName(uiQText("Has variables"));
    top->addWidget(badge);
    accessible += ", " + badge->accessibleName();
  }
  top->addStretch();
  layout->addLayout(top);
  if (!snippet.summary.empty()) {
    auto* summary = secondaryLabel(QString::fromStdString(snippet.summary), false);
    summary->setObjectName("summary");
    summary->setWordWrap(true);
    // At most two lines.
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(summary);
    accessible += ", " + summary->text();
  }
  const auto line = QString::fromStdString(previewLine(snippet.script));
  auto* preview = secondaryLabel({}, true);
  preview->setObjectName("preview");
  // The label's text may be shortened, so the whole line is kept as a property.
  preview->setProperty("fullText", line);
  // The 420 pixels are measured with the label's own font, which is why the text is set only after
  // the label exists.
  preview->setText(preview->fontMetrics().elidedText(line, Qt::ElideRight, 420));
  layout->addWidget(preview);
  setAccessibleName(accessible + ", " + line);
}

// Leading line breaks are skipped because the line is still empty: "\n\nls -la\npwd" gives "ls
// -la". A line of only spaces counts as non-empty, and a script without text gives an empty
// string.
std::string SnippetRow::previewLine(const std::string& script) {
  std::string line;
  for (const char32_t scalar : Text::scalars(script)) {
    if (!Text::isNewline(scalar)) {
      Text::appendScalar(line, scalar);
    } else if (!line.empty()) {
      return line;
    }
  }
  return line;
}

// The no-results page starts as null, since its title holds the query and render() builds it when
// needed. The final render() call fills the list for the first time.
SnippetsView::SnippetsView(AppModel& model, MainWindowState& state, QWidget* parent)
    : QWidget(parent),
      model_(model),
      state_(state),
      search_(new QLineEdit),
      filter_(new QToolButton),
      new_(new QPushButton(SymbolIcon::icon("plus"), uiQText("New Snippet"))),
      stack_(new QStackedWidget),
      list_(new QListWidget),
      noSnippets_(new QWidget),
      noResults_(nullptr) {
  setObjectName("snippetsView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(uiQText("Snippets"));
  title->setObjectName("title");
  auto font = title->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  title->setFont(font);
  header->addWidget(title);
  header->addStretch();
  filter_->setObjectName("tagFilter");
  filter_->setToolTip(uiQText("Filter by Tag"));
  filter_->setAccessibleName(uiQText("Filter by Tag"));
  filter_->setPopupMode(QToolButton::InstantPopup);
  // setMenu() does not take ownership, so the button is also made the menu's parent.
  filter_->setMenu(new QMenu(filter_));
  header->addWidget(filter_);
  new_->setObjectName("newSnippet");
  new_->setToolTip(uiQText("New Snippet"));
  header->addWidget(new_);
  layout->addLayout(header);
  search_->setObjectName("search");
  search_->setPlaceholderText(uiQText("Search snippets"));
  search_->setClearButtonEnabled(true);
  layout->addWidget(search_);

  list_->setObjectName("snippetList");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  stack_->addWidget(list_);

  auto* placeholder = new QVBoxLayout(noSnippets_);
  noSnippets_->setObjectName("noSnippets");
  placeholder->addStretch();
  placeholder->addWidget(new EmptyStateView(
      "curlybraces.square", uiQText("No Snippets"),
      uiQText("Save commands you use often. Use {{name}} for values asked before each run.")));
  auto* create = new QPushButton(uiQText("New Snippet"));
  create->setObjectName("emptyNewSnippet");
  placeholder->addWidget(create, 0, Qt::AlignHCenter);
  placeholder->addStretch();
  stack_->addWidget(noSnippets_);
  layout->addWidget(stack_, 1);

  connect(search_, &QLineEdit::textChanged, this, &SnippetsView::render);
  connect(new_, &QPushButton::clicked, this, &SnippetsView::newSnippet);
  // This page shows only while no tag filter is set, so unlike newSnippet() there is no tag to
  // pass on.
  connect(create, &QPushButton::clicked, this, [this] { openSnippetEditor(state_, SnippetDraft::empty()); });
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    // The caller owns the menu, and exec() blocks until it closes, so the pointer frees it
    // afterwards. A click on a header or on empty space yields no value and thus an empty menu,
    // which is not shown.
    std::unique_ptr<QMenu> menu(contextMenu(valueOf(list_->itemAt(position))));
    if (!menu->isEmpty()) menu->exec(list_->viewport()->mapToGlobal(position));
  });
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (const auto* snippet = resolveSelection(valueOf(item))) edit(*snippet);
  });
  connect(&model_, &AppModel::libraryChanged, this, &SnippetsView::render);
  render();
}

void SnippetsView::setQuery(const QString& query) { search_->setText(query); }

void SnippetsView::setTagFilter(std::optional<UUID> tagID) {
  tagFilter_ = std::move(tagID);
  render();
}

// Returns null for a missing value, an id that does not parse or a snippet no longer in the
// library. The package part is ignored, so "A/S" and "B/S" name the same snippet S.
const Snippet* SnippetsView::resolveSelection(const std::optional<std::string>& value) const {
  if (!value) return nullptr;
  // Trailing slashes are dropped first, so "A/S//" still resolves to S, and a value of only
  // slashes ends up empty.
  std::string_view text = *value;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  // Without a slash the whole text is tried as the snippet id.
  const auto slash = text.rfind('/');
  const auto last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty()) return nullptr;
  const auto id = UUID::fromString(last);
  return id ? model_.library().snippet(*id) : nullptr;
}

bool SnippetsView::hasConnectedSession() const {
  const auto& sessions = model_.sessions();
  return std::any_of(sessions.begin(), sessions.end(), [](const auto& session) { return session->isConnected(); });
}

QMenu* SnippetsView::contextMenu(const std::optional<std::string>& value) {
  auto* menu = new QMenu(this);
  const Snippet* found = resolveSelection(value);
  if (!found) return menu;
  // The actions capture this copy, so they don't depend on a pointer into a library that may
  // change while the menu is open.
  const Snippet snippet = *found;
  auto* run = menu->addAction(SymbolIcon::icon("terminal"), uiQText("Run in Current Session\u2026"), this,
                              [this, snippet] { runInSession(snippet); });
  run->setObjectName("runInSession");
  // Decided when the menu is built; a session that connects while it is open does not enable the
  // entry.
  run->setEnabled(hasConnectedSession());
  menu->addAction(SymbolIcon::icon("server.rack"), uiQText("Run on Hosts\u2026"), this,
                  [this, snippet] { runOnHosts(snippet); })
      ->setObjectName("runOnHosts");
  menu->addSeparator();
  menu->addAction(SymbolIcon::icon("pencil"), uiQText("Edit\u2026"), this, [this, snippet] { edit(snippet); })
      ->setObjectName("edit");
  menu->addAction(SymbolIcon::icon("plus.square.on.square"), uiQText("Duplicate"), this,
                  [this, snippet] { duplicate(snippet); })
      ->setObjectName("duplicate");
  menu->addSeparator();
  menu->addAction(SymbolIcon::icon("trash"), uiQText("Delete\u2026"), this, [this, snippet] { confirmDelete(snippet); })
      ->setObjectName("delete");
  return menu;
}

// With a tag filter active the draft starts with that tag, so the new snippet belongs to the
// package being viewed.
void SnippetsView::newSnippet() {
  std::vector<UUID> tags;
  if (tagFilter_) tags.push_back(*tagFilter_);
  openSnippetEditor(state_, SnippetDraft::empty(std::move(tags)));
}

void SnippetsView::edit(const Snippet& snippet) { openSnippetEditor(state_, SnippetDraft(snippet)); }

void SnippetsView::duplicate(const Snippet& snippet) {
  reportingErrors(model_, [&] { SnippetRecords::duplicate(model_.database(), snippet, Date::clock::now()); });
}

// Only asks; deletion happens in the callback, which holds its own copy of the snippet because the
// caller's reference may be gone by then. confirmation_ is a QPointer and becomes null when the
// box is destroyed.
void SnippetsView::confirmDelete(const Snippet& snippet) {
  confirmation_ = openDeleteConfirmation(window(), uiQText("Delete this snippet?"),
                                         uiQText("Hosts that use it as their startup snippet will no longer run it."),
                                         uiQText("Delete Snippet"), [this, snippet] { deleteSnippet(snippet); });
}

void SnippetsView::deleteSnippet(const Snippet& snippet) {
  reportingErrors(model_, [&] { SnippetRecords::deleteSnippet(model_.database(), snippet.id, Date::clock::now()); });
}

void SnippetsView::runInSession(const Snippet& snippet) { openRunInSession(model_, snippet, window()); }

// The target carries the snippet itself, whereas the editor's target carries only an id.
void SnippetsView::runOnHosts(const Snippet& snippet) {
  state_.setEditor(EditorTarget{EditorTarget::RunSnippetOnHosts{snippet}});
}

// The stack holds the list and the placeholder pages, so a current page other than the list is an
// empty state.
QWidget* SnippetsView::emptyState() const {
  auto* current = stack_->currentWidget();
  return current == list_ ? nullptr : current;
}

QStringList SnippetsView::rowValues() const {
  QStringList values;
  for (int i = 0; i < list_->count(); ++i) {
    if (const auto value = valueOf(list_->item(i))) values << QString::fromStdString(*value);
  }
  return values;
}

// Gives nothing for a null item, such as a click below the last row, and for package headers.
std::optional<std::string> SnippetsView::valueOf(const QListWidgetItem* item) const {
  if (!item) return std::nullopt;
  const auto value = item->data(valueRole);
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

// Rebuilds everything from the library, the search text and the tag filter, so it can be called
// after a change to one of them without tracking what changed.
void SnippetsView::render() {
  renderFilterMenu();
  const auto& library = model_.library();
  const auto query = search_->text().toStdString();
  // Must be read before clear(), which deletes the items; the value is text and survives to find
  // the row again.
  const auto selected = list_->currentItem() ? valueOf(list_->currentItem()) : std::nullopt;
  const auto snippets = SnippetFilter::snippets(library, query, tagFilter_);
  list_->clear();
  for (const auto& package : SnippetFilter::packages(snippets, library.tags)) {
    auto* header = new QListWidgetItem(package.tag ? QString::fromStdString(package.tag->name) : uiQText("No Tag"));
    // Without flags a header can be neither selected nor activated.
    header->setFlags(Qt::NoItemFlags);
    auto font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setForeground(palette().color(QPalette::PlaceholderText));
    list_->addItem(header);
    for (const auto& snippet : package.snippets) {
      // The package prefix keeps rows apart if a snippet is listed under two tags: A/S and B/S
      // differ, so the selection returns to the row it was on.
      const auto value = package.id() + "/" + snippet.id.uuidString();
      auto* item = new QListWidgetItem;
      item->setData(valueRole, QString::fromStdString(value));
      auto* row = new SnippetRow(snippet);
      // The list does not size an item from its widget, so the row's height has to be passed on.
      item->setSizeHint(row->sizeHint());
      list_->addItem(item);
      // The item must already be in the list; from here the list owns the row widget.
      list_->setItemWidget(item, row);
      // With nothing selected before, the empty optional equals no value and no row becomes
      // current.
      if (selected == value) list_->setCurrentItem(item);
    }
  }
  if (!snippets.empty()) {
    stack_->setCurrentWidget(list_);
    return;
  }
  // Nothing to show although neither search nor filter narrows the list, so the page inviting a
  // first snippet appears.
  if (query.empty() && !tagFilter_) {
    stack_->setCurrentWidget(noSnippets_);
    return;
  }
  // The standard placeholder of a search without results, naming the query.
  if (noResults_) {
    // removeWidget() only takes the page out of the stack and does not delete it. Without this
    // step, each new query without matches would leave another page behind.
    stack_->removeWidget(noResults_);
    noResults_->deleteLater();
  }
  noResults_ = new EmptyStateView("magnifyingglass", uiQText("No Results for \u201c%1\u201d", {query}),
                                  uiQText("Check the spelling or try a new search."));
  noResults_->setObjectName("noResults");
  stack_->addWidget(noResults_);
  stack_->setCurrentWidget(noResults_);
}

// Runs with each render(), so the entries follow added, renamed and deleted tags and the icon
// shows whether a filter is set.
void SnippetsView::renderFilterMenu() {
  filter_->setIcon(SymbolIcon::icon(tagFilter_ ? "line.3.horizontal.decrease.circle.fill"
                                               : "line.3.horizontal.decrease.circle"));
  filter_->setProperty("symbol", tagFilter_ ? "line.3.horizontal.decrease.circle.fill"
                                            : "line.3.horizontal.decrease.circle");
  auto* menu = filter_->menu();
  menu->clear();
  // clear() removes the actions but not the action groups, which are children of the menu and
  // would pile up with each rebuild.
  qDeleteAll(menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
  menu->addSection(uiQText("Package"));
  // An action group is exclusive by default, so checking one entry unchecks the others.
  auto* group = new QActionGroup(menu);
  const auto add = [&](const QString& title, std::optional<UUID> id) {
    auto* action = menu->addAction(title);
    action->setCheckable(true);
    // The "All Snippets" entry has an empty id and is therefore the one checked while no filter is
    // set.
    action->setChecked(id == tagFilter_);
    group->addAction(action);
    // triggered fires on activation and not on setChecked(), so building the menu does not set a
    // filter.
    connect(action, &QAction::triggered, this, [this, id] {
      // Applied once the menu has closed, since the menu is rebuilt.
      QMetaObject::invokeMethod(this, [this, id] { setTagFilter(id); }, Qt::QueuedConnection);
    });
  };
  add(uiQText("All Snippets"), std::nullopt);
  for (const auto& tag : model_.library().tags) add(QString::fromStdString(tag.name), tag.id);
}

}  // namespace cvl
