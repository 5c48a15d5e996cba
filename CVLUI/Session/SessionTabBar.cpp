#include "CVLUI/Session/SessionTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Widgets/LegibleColor.h"

namespace cvl {

namespace {

// A tab being dragged stays in place until its drag ends; the bar rebuilds afterwards.
bool tabDragRunning = false;
QPointer<SessionTabBar> barAwaitingRebuild;

// One line of title, cut at the tail with an ellipsis where the tab is too narrow for it; what
// tells the tab from others of the same title (its host, its number) stays whole after the cut.
class TabTitle final : public QLabel {
 public:
  void setTitle(const QString& title, const QString& distinction) {
    distinction_ = distinction;
    setText(title + distinction);
  }
  QString shownText() const {
    const auto metrics = fontMetrics();
    const int room = contentsRect().width();
    const QString full = text();
    if (distinction_.isEmpty() || metrics.horizontalAdvance(full) <= room)
      return metrics.elidedText(full, Qt::ElideRight, room);
    const int kept = metrics.horizontalAdvance(distinction_);
    if (kept >= room) return metrics.elidedText(full, Qt::ElideLeft, room);
    const QString title = full.left(full.size() - distinction_.size());
    return metrics.elidedText(title, Qt::ElideRight, room - kept) + distinction_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
  }

 private:
  QString distinction_;
};

// The state a tab's dot shows: a Mosh session whose server has gone quiet, or has not been heard
// yet, is connecting again rather than connected.
TerminalSession::State shownState(const TerminalSession& session) {
  const auto& link = session.linkStatus();
  if (session.isConnected() && link && link->kind != MoshLinkStatus::Case::connected)
    return TerminalSession::State::connecting();
  return session.state();
}

// A screen reader reads the bar as a list of page tabs, each named by what the tab reads, the
// selected one in the selected state; the scroll area and strip that hold the tabs are skipped.
class TabAccessible final : public QAccessibleWidget {
 public:
  explicit TabAccessible(SessionTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? tab()->titleText() : QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    auto state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = tab()->isSelected();
    return state;
  }
  QAccessibleInterface* parent() const override {
    for (auto* at = widget()->parentWidget(); at; at = at->parentWidget()) {
      if (auto* bar = qobject_cast<SessionTabBar*>(at)) return QAccessible::queryAccessibleInterface(bar);
    }
    return QAccessibleWidget::parent();
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) tab()->select();
  }

 private:
  SessionTab* tab() const { return static_cast<SessionTab*>(widget()); }
};

class TabListAccessible final : public QAccessibleWidget {
 public:
  explicit TabListAccessible(SessionTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

  int childCount() const override { return static_cast<int>(shownChildren().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto children = shownChildren();
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(children[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto children = shownChildren();
    const auto found = std::find(children.begin(), children.end(), child ? child->object() : nullptr);
    return found == children.end() ? -1 : static_cast<int>(found - children.begin());
  }

 private:
  // The tabs, then the ways to those out of sight while they show.
  std::vector<QObject*> shownChildren() const {
    const auto* bar = static_cast<const SessionTabBar*>(widget());
    std::vector<QObject*> children;
    for (auto* tab : bar->tabs()) children.push_back(tab);
    for (auto* button : {bar->scrollLeftButton(), bar->scrollRightButton(), bar->tabListButton()}) {
      if (button->isVisibleTo(bar)) children.push_back(button);
    }
    return children;
  }
};

QAccessibleInterface* tabBarFactory(const QString&, QObject* object) {
  if (auto* tab = qobject_cast<SessionTab*>(object)) return new TabAccessible(tab);
  if (auto* bar = qobject_cast<SessionTabBar*>(object)) return new TabListAccessible(bar);
  return nullptr;
}

}  // namespace

// --- SessionTab ---

SessionTab::SessionTab(AppModel& model, WorkspaceTab tab, std::shared_ptr<TerminalSession> session,
                       bool isSelected, QWidget* parent)
    : QWidget(parent), model_(model), tab_(tab), session_(std::move(session)), isSelected_(isSelected) {
  setFixedHeight(30);
  setAttribute(Qt::WA_Hover);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 6, 0);
  layout->setSpacing(7);
  // The tab paints the dot in the place this keeps: a change of state repaints it, where a style
  // sheet would be parsed and the widget polished again.
  dot_ = new QWidget;
  dot_->setFixedSize(7, 7);
  layout->addWidget(dot_);
  if (tab_.isWorkspace()) {
    if (const auto workspace = model_.workspaces().workspace(tab_.id)) {
      workspaceBadge_ = new WorkspaceTabBadge(*workspace);
      layout->addWidget(workspaceBadge_);
    }
  }
  title_ = new TabTitle;
  title_->setTextFormat(Qt::PlainText);
  title_->setMinimumWidth(10);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(title_, 1);
  badge_ = new QLabel;
  badge_->setTextFormat(Qt::PlainText);
  layout->addWidget(badge_, 0, Qt::AlignVCenter);
  close_ = new QToolButton;
  close_->setIcon(SymbolIcon::icon("xmark"));
  close_->setIconSize(QSize(9, 9));
  close_->setFixedSize(16, 16);
  close_->setAutoRaise(true);
  close_->setToolTip(uiQText("Close Tab"));
  close_->setAccessibleName(uiQText("Close Tab"));
  auto policy = close_->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  close_->setSizePolicy(policy);
  layout->addWidget(close_);
  // The tab may go with the session it closes; the close runs after the click returns.
  connect(close_, &QToolButton::clicked, this,
          [this] { QTimer::singleShot(0, this, &SessionTab::closeTab); });
  connect(session_.get(), &TerminalSession::stateChanged, this, &SessionTab::refresh);
  connect(session_.get(), &TerminalSession::titleChanged, this, &SessionTab::refresh);
  connect(session_.get(), &TerminalSession::linkStatusChanged, this, &SessionTab::refresh);
  // The title's and the badge's colours follow the theme's background too.
  connect(session_.get(), &TerminalSession::themeChanged, this, [this] {
    refresh();
    update();
  });
  refresh();
}

QString SessionTab::dotColor() const { return statusColor(shownState(*session_)).name(); }

QString SessionTab::titleText() const { return title_->text(); }

QString SessionTab::shownTitle() const { return static_cast<const TabTitle*>(title_)->shownText(); }

QString SessionTab::baseTitle() const { return QString::fromStdString(AppModel::shownTitle(*session_)); }

void SessionTab::setDistinction(const QString& distinction) {
  if (distinction_ == distinction) return;
  distinction_ = distinction;
  refresh();
}

void SessionTab::refresh() {
  // Style sheets are parsed on every set, so an unchanged one is left alone.
  const auto setStyleSheet = [](QWidget& widget, const QString& sheet) {
    if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
  };
  const auto state = shownState(*session_);
  if (const auto colour = statusColor(state); colour != shownDotColour_) {
    shownDotColour_ = colour;
    update(dot_->geometry());
  }
  if (const auto status = statusText(state); dot_->accessibleName() != status)
    dot_->setAccessibleName(status);
  const auto& title = session_->title();
  const QString before = title_->text();
  static_cast<TabTitle*>(title_)->setTitle(baseTitle(), distinction_);
  if (title_->text() != before) {
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
  }
  QFont font = title_->font();
  font.setWeight(isSelected_ ? QFont::DemiBold : QFont::Normal);
  if (font != title_->font()) title_->setFont(font);
  // The selected tab lies on the theme's background, so its title takes the theme's text colour.
  const auto foreground = session_->theme().foreground();
  setStyleSheet(
      *title_,
      isSelected_
          ? QString("color: rgb(%1, %2, %3);").arg(foreground.red).arg(foreground.green).arg(foreground.blue)
          : QString("color: palette(placeholder-text);"));
  const auto badge = badgeText(model_.connectionKind(*session_));
  badge_->setText(QString::fromStdString(badge.value_or("")));
  hasBadge_ = badge.has_value();
  fitBadge();
  // The badge lies on the tab: the theme's background when selected, the bar's otherwise.
  const auto themed = session_->theme().background();
  const QColor surface =
      isSelected_ ? QColor(themed.red, themed.green, themed.blue) : palette().color(QPalette::Window);
  const QString ink = legibleOn(palette().color(QPalette::PlaceholderText), surface).name();
  if (workspaceBadge_) static_cast<WorkspaceTabBadge*>(workspaceBadge_)->setSurface(surface);
  setStyleSheet(
      *badge_, QString("color: %1; border: 1px solid %1; border-radius: 3px; padding: 0 3px; font-size: 8pt;")
                   .arg(ink));
  setToolTip(QString::fromStdString(title));
  // Invisible but still in place while the tab is neither selected nor under the pointer.
  close_->setVisible(isSelected_ || hovering_);
}

// The title comes first: the badge shows only where it leaves the title room for a few
// characters (the tab's help text still names the session, the side panel its kind).
void SessionTab::fitBadge() {
  bool fits = hasBadge_;
  if (fits) {
    const auto* box = layout();
    const auto margins = box->contentsMargins();
    int others = margins.left() + margins.right() + dot_->width() + close_->width();
    int items = 3;
    if (workspaceBadge_) {
      others += workspaceBadge_->sizeHint().width();
      ++items;
    }
    const int titleRoom = width() - others - box->spacing() * items - badge_->sizeHint().width();
    fits = titleRoom >= title_->fontMetrics().averageCharWidth() * 8;
  }
  if (badge_->isVisibleTo(this) != fits) badge_->setVisible(fits);
}

void SessionTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitBadge();
}

void SessionTab::setSelected(bool selected) {
  if (selected == isSelected_) return;
  isSelected_ = selected;
  refresh();
  update();
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void SessionTab::closeTab() { model_.closeTab(tab_); }

void SessionTab::select() { model_.selectTab(tab_); }

void SessionTab::reconnect() { model_.reconnectSession(session_); }

void SessionTab::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void SessionTab::mouseReleaseEvent(QMouseEvent* event) {
  // A click selects; a press that became a drag does not.
  const bool clicked = event->button() == Qt::LeftButton && pressedAt_;
  pressedAt_.reset();
  QWidget::mouseReleaseEvent(event);
  // Selecting rebuilds the bar; the tab is not touched afterwards.
  if (clicked) select();
}

void SessionTab::mouseMoveEvent(QMouseEvent* event) {
  // Only a session's tab is a drag source; a workspace tab cannot be dragged.
  if (tab_.isWorkspace() || !pressedAt_ || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
    return QWidget::mouseMoveEvent(event);
  }
  pressedAt_.reset();
  tabDragRunning = true;
  SessionDragPayload::start(*this, tab_.id);
  tabDragRunning = false;
  if (barAwaitingRebuild)
    QMetaObject::invokeMethod(barAwaitingRebuild.data(), &SessionTabBar::rebuild, Qt::QueuedConnection);
  barAwaitingRebuild = nullptr;
}

void SessionTab::fillMenu(QMenu& menu) {
  menu.addAction(uiQText("Reconnect"), this, [this] { QTimer::singleShot(0, this, &SessionTab::reconnect); });
  WorkspaceTabMenuItems::fill(menu, model_, tab_, session_, isSelected_);
  menu.addAction(uiQText("Close Tab"), this, [this] { QTimer::singleShot(0, this, &SessionTab::closeTab); });
}

void SessionTab::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  fillMenu(menu);
  menu.exec(event->globalPos());
}

void SessionTab::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovering_ = true;
  refresh();
  update();
}

void SessionTab::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovering_ = false;
  refresh();
  update();
}

void SessionTab::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  if (isSelected_) {
    const auto background = session_->theme().background();
    painter.fillPath(shape, QColor(background.red, background.green, background.blue));
    painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
    painter.drawPath(shape);
  } else {
    // An unselected tab keeps a faint shape of its own, light bar or dark; more under the pointer.
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlpha(hovering_ ? 30 : 16);
    painter.fillPath(shape, ink);
  }
  QPainterPath dot;
  dot.addRoundedRect(QRectF(dot_->geometry()), 3, 3);
  painter.fillPath(dot, shownDotColour_);
}

// --- SessionTabBar ---

double SessionTabBar::tabWidth(int count, double barWidth) {
  if (count == 0) return 220;
  return std::clamp((barWidth - 12 - double(kTabGap) * (count - 1)) / count, 120.0, 220.0);
}

namespace {

constexpr int kOverflowButtonWidth = 24;

QToolButton* overflowButton(const char* symbol, const char* help, const char* name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(SymbolIcon::icon(symbol));
  button->setAutoRaise(true);
  button->setFixedSize(kOverflowButtonWidth, SessionTabBar::height - 8);
  button->setToolTip(uiQText(help));
  button->setAccessibleName(uiQText(help));
  button->setFocusPolicy(Qt::NoFocus);
  button->hide();
  return button;
}

}  // namespace

SessionTabBar::SessionTabBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  static const bool accessible = [] {
    QAccessible::installFactory(tabBarFactory);
    return true;
  }();
  (void)accessible;
  setFixedHeight(height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  left_ = overflowButton("chevron.left", "Scroll Tabs Left", "scrollTabsLeft");
  right_ = overflowButton("chevron.right", "Scroll Tabs Right", "scrollTabsRight");
  list_ = overflowButton("chevron.down", "All Tabs", "allTabs");
  list_->setPopupMode(QToolButton::InstantPopup);
  auto* tabList = new QMenu(list_);
  list_->setMenu(tabList);
  connect(tabList, &QMenu::aboutToShow, this, [this, tabList] { fillTabList(*tabList); });
  connect(left_, &QToolButton::clicked, this, [this] { scrollByTabs(-1); });
  connect(right_, &QToolButton::clicked, this, [this] { scrollByTabs(1); });
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  strip_ = new QWidget;
  row_ = new QHBoxLayout(strip_);
  row_->setContentsMargins(6, 0, 6, 0);
  row_->setSpacing(kTabGap);
  scroll_->setWidget(strip_);
  scroll_->viewport()->installEventFilter(this);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  line->addWidget(left_);
  line->addWidget(scroll_, 1);
  line->addWidget(right_);
  line->addWidget(list_);
  layout->addLayout(line, 1);
  auto* bar = scroll_->horizontalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &SessionTabBar::updateOverflow);
  connect(bar, &QScrollBar::rangeChanged, this, &SessionTabBar::updateOverflow);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);
  connect(&model_, &AppModel::sessionsChanged, this, &SessionTabBar::rebuild);
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionTabBar::rebuild);
  connect(&model_, &AppModel::sessionKindsChanged, this, &SessionTabBar::rebuild);
  // Hosts opened together get their tabs once per turn.
  connect(&model_, &AppModel::severalOpened, this, &SessionTabBar::rebuildNow);
  // Ratio changes leave the tabs as they are.
  connect(&model_.workspaces(), &WorkspaceManager::workspacesChanged, this, [this] {
    if (workspaceSummary() != shownSummary_) rebuild();
  });
  rebuild();
}

std::vector<std::tuple<UUID, std::size_t, bool>> SessionTabBar::workspaceSummary() const {
  std::vector<std::tuple<UUID, std::size_t, bool>> summary;
  for (const auto& workspace : model_.workspaces().workspaces())
    summary.emplace_back(workspace.id, workspace.paneIDs().size(), workspace.broadcast.isOn);
  for (const auto& tab : model_.tabs()) summary.emplace_back(tab.id, 0, tab.isWorkspace());
  return summary;
}

std::shared_ptr<TerminalSession> SessionTabBar::session(const WorkspaceTab& tab,
                                                        const std::optional<WorkspaceTab>& selected) const {
  if (tab == selected) {
    if (auto shown = shownSelectedSession(model_)) return shown;
  }
  if (tab.isWorkspace()) {
    if (const auto last = model_.lastFocused.find(tab.id); last != model_.lastFocused.end()) {
      if (auto focused = model_.session(last->second)) return focused;
    }
  }
  const auto inTab = model_.sessionsInTab(tab);
  return inTab.empty() ? nullptr : inTab.front();
}

std::vector<SessionTab*> SessionTabBar::tabs() const {
  std::vector<SessionTab*> found;
  for (int i = 0; i < row_->count(); ++i) {
    if (auto* tab = qobject_cast<SessionTab*>(row_->itemAt(i)->widget())) found.push_back(tab);
  }
  return found;
}

SessionTab* SessionTabBar::selectedTab() const {
  for (auto* tab : tabs())
    if (tab->isSelected()) return tab;
  return nullptr;
}

bool SessionTabBar::isShown(const SessionTab& tab) const {
  const QRect place(tab.mapTo(scroll_->viewport(), QPoint(0, 0)), tab.size());
  return scroll_->viewport()->rect().contains(place);
}

void SessionTabBar::rebuild() {
  if (!model_.isOpeningSeveral()) rebuildNow();
}

void SessionTabBar::rebuildNow() {
  if (tabDragRunning) {
    barAwaitingRebuild = this;
    return;
  }
  // A session's tab that shows the same session is kept, its selection set in place; the rest
  // are made anew, so a change costs only the tabs it touches.
  std::vector<SessionTab*> kept;
  while (auto* item = row_->takeAt(0)) {
    auto* tab = qobject_cast<SessionTab*>(item->widget());
    if (tab && !tab->tab().isWorkspace()) {
      kept.push_back(tab);
    } else if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  shownSummary_ = workspaceSummary();
  const auto selected = model_.selectedTab();
  tabCount_ = 0;
  for (const auto& tab : model_.tabs()) {
    ++tabCount_;
    auto shown = session(tab, selected);
    if (!shown) continue;
    const bool isSelected = tab == selected;
    const auto reused = std::find_if(kept.begin(), kept.end(), [&](SessionTab* view) {
      return view && view->tab() == tab && view->session() == shown;
    });
    if (reused != kept.end()) {
      row_->addWidget(*reused);
      if ((*reused)->isSelected() == isSelected) {
        (*reused)->refresh();
      } else {
        (*reused)->setSelected(isSelected);
      }
      *reused = nullptr;
      continue;
    }
    auto* view = new SessionTab(model_, tab, std::move(shown), isSelected);
    connect(view->session().get(), &TerminalSession::titleChanged, view, [this] { numberDuplicates(); });
    row_->addWidget(view);
    view->show();
  }
  for (auto* unused : kept) {
    if (!unused) continue;
    unused->hide();
    unused->deleteLater();
  }
  numberDuplicates();
  layoutTabs();
}

void SessionTabBar::numberDuplicates() {
  // Sessions read alike once their shells set the same title (user@host: ~).
  const auto all = tabs();
  AppModel::Sessions shown;
  for (auto* tab : all) shown.push_back(tab->session());
  const auto distinctions = model_.titleDistinctions(shown);
  for (std::size_t i = 0; i < all.size(); ++i) all[i]->setDistinction(QString::fromStdString(distinctions[i]));
  emit titlesChanged();
}

int SessionTabBar::currentTabWidth() const { return static_cast<int>(tabWidth(tabCount_, width())); }

void SessionTabBar::layoutTabs() {
  const auto all = tabs();
  const int width = currentTabWidth();
  for (auto* tab : all) tab->setFixedWidth(width);
  const int count = static_cast<int>(all.size());
  strip_->setFixedSize(12 + count * width + std::max(0, count - 1) * kTabGap, height - 2);
  revealSelected();
}

void SessionTabBar::revealSelected() {
  // Worked out from the tabs' fixed widths, so it holds before the strip's layout has run.
  const bool overflowing = strip_->width() > width();
  const int visible = width() - (overflowing ? 3 * kOverflowButtonWidth : 0);
  auto* bar = scroll_->horizontalScrollBar();
  bar->setRange(0, std::max(0, strip_->width() - visible));
  const auto all = tabs();
  const auto selected =
      std::find_if(all.begin(), all.end(), [](SessionTab* tab) { return tab->isSelected(); });
  if (selected != all.end()) {
    const int start = 6 + static_cast<int>(selected - all.begin()) * tabStep();
    const int end = start + currentTabWidth();
    if (start - 6 < bar->value()) bar->setValue(start - 6);
    if (end + 6 > bar->value() + visible) bar->setValue(end + 6 - visible);
  }
  updateOverflow();
}

void SessionTabBar::updateOverflow() {
  const bool overflowing = strip_->width() > width();
  for (auto* button : {left_, right_, list_}) {
    if (button->isVisibleTo(this) != overflowing) button->setVisible(overflowing);
  }
  const auto* bar = scroll_->horizontalScrollBar();
  left_->setEnabled(bar->value() > bar->minimum());
  right_->setEnabled(bar->value() < bar->maximum());
}

void SessionTabBar::scrollByTabs(int count) {
  auto* bar = scroll_->horizontalScrollBar();
  bar->setValue(bar->value() + count * tabStep());
}

void SessionTabBar::fillTabList(QMenu& menu) {
  menu.clear();
  for (auto* tab : tabs()) {
    auto* item = menu.addAction(tab->titleText());
    item->setCheckable(true);
    item->setChecked(tab->isSelected());
    connect(item, &QAction::triggered, this, [this, shown = tab->tab()] { model_.selectTab(shown); });
  }
}

bool SessionTabBar::eventFilter(QObject* watched, QEvent* event) {
  // The scroll area keeps its value within a range it works out from the viewport; once the
  // viewport has its width the selected tab is brought into sight again.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) revealSelected();
  // The wheel moves the strip sideways, a tab per notch.
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
    auto* bar = scroll_->horizontalScrollBar();
    bar->setValue(bar->value() - delta * tabStep() / 120);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SessionTabBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutTabs();
}

}  // namespace cvl
