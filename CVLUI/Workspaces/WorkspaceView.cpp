/*
 * Shows the selected tab's pane tree as widgets and turns mouse input on them into model changes.
 * PaneArea::showLayout copies the tree and workspace, creates a PaneView for each open session
 * that lacks one, and relayout then positions, renders and shows the panes before placing the
 * dividers above them. Each PaneView passes its workspace state to its header and derives its
 * border from that state and the model's selection. Clicks, drops and divider drags don't move
 * widgets themselves: they change AppModel or its workspaces, and a new arrangement appears once
 * showLayout receives the changed tree.
 */
#include "CVLUI/Workspaces/WorkspaceView.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "CVLUI/Widgets/AccessibleElement.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

const QColor orange(255, 149, 0);

QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }

QColor secondaryColor() { return QApplication::palette().color(QPalette::PlaceholderText); }

// Takes the colour by value, so the shared orange constant keeps its full opacity. Opacity runs
// from 0 to 1.
QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}


// Returned without a parent; adding it to the header's row gives it an owner. NoFocus means that
// clicking it doesn't take keyboard focus from the widget that has it.
QToolButton* headerButton() {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setFixedSize(18, 18);
  button->setIconSize(QSize(10, 10));
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet("QToolButton { border: none; background: transparent; }");
  return button;
}

// The symbol is drawn at 20 pixels although the buttons show icons at 10, which leaves detail for
// dense displays. The help text doubles as the accessible name because the button has no text of
// its own.
void setSymbol(QToolButton& button, std::string_view symbol, const QColor& color, const QString& help) {
  button.setIcon(QIcon(workspaceSymbol(symbol, color, 20)));
  button.setToolTip(help);
  button.setAccessibleName(help);
}

// Adds the horizontal and vertical distances: a move of 6 right and 5 down counts as 11, which
// starts a drag where the platform's distance is 10.
bool startsDrag(const QPoint& from, const QPoint& to) {
  return (to - from).manhattanLength() >= QApplication::startDragDistance();
}

}  // namespace

// --- payload, edges, state words ---

std::string SessionDragPayload::text(const UUID& sessionID) { return std::string(prefix) + sessionID.uuidString(); }

std::optional<UUID> SessionDragPayload::read(std::string_view text) {
  if (!text.starts_with(prefix)) return std::nullopt;
  const auto rest = text.substr(prefix.size());
  // 36 is the length of a hyphenated UUID, 32 hex digits and 4 hyphens, so even a trailing newline
  // after the id makes the text invalid.
  if (rest.size() != 36) return std::nullopt;
  return UUID::fromString(rest);
}

std::optional<UUID> SessionDragPayload::first(const QStringList& texts) {
  for (const auto& text : texts) {
    if (auto id = read(text.toStdString())) return id;
  }
  return std::nullopt;
}

QStringList SessionDragPayload::texts(const QMimeData& data) {
  return data.hasText() ? QStringList{data.text()} : QStringList{};
}

void SessionDragPayload::start(QWidget& source, const UUID& sessionID) {
  // Qt takes over both objects: the drag is a child of the source widget and the mime data belongs
  // to the drag.
  auto* drag = new QDrag(&source);
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text(sessionID)));
  drag->setMimeData(data);
  // The drag picture is a snapshot of the source, at most 240 wide: a header 600 wide is shrunk to
  // 240, one 180 wide stays at 180.
  drag->setPixmap(source.grab().scaledToWidth(std::min(source.width(), 240), Qt::SmoothTransformation));
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

PaneEdge nearestEdge(double x, double y, double width, double height) {
  // The negated comparisons catch NaN as well as zero and negative sizes, so the divisions below
  // have a positive divisor.
  if (!(width > 0) || !(height > 0)) return PaneEdge::trailing;
  // Distances are shares of the pane's size, not pixels: at (300, 90) in a 1000 by 200 pane they
  // are 0.3, 0.7, 0.45 and 0.55, so the left edge wins although the top is fewer pixels away. The
  // order here must match allPaneEdges, which is indexed by the winner.
  const double fractions[] = {x / width, 1 - x / width, y / height, 1 - y / height};
  std::size_t best = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (fractions[i] < fractions[best]) best = i;
  }
  return allPaneEdges[best];
}

QString statusText(const TerminalSession::State& state) {
  using Case = TerminalSession::State::Case;
  switch (state.kind) {
    case Case::connecting:
      return uiQText("Connecting");
    case Case::connected:
      return uiQText("Connected");
    case Case::ended:
      break;
  }
  return uiQText("Disconnected");
}

QColor statusColor(const TerminalSession::State& state) {
  using Case = TerminalSession::State::Case;
  switch (state.kind) {
    case Case::connecting:
      return QColor(255, 149, 0);
    case Case::connected:
      return QColor(52, 199, 89);
    case Case::ended:
      break;
  }
  // A reason matters only for an ended session; the other states have returned by now.
  return state.reason ? QColor(255, 59, 48) : QColor(142, 142, 147);
}

QPixmap workspaceSymbol(std::string_view symbol, const QColor& color, int size) {
  if (symbol != "dot.radiowaves.left.and.right") return SymbolIcon::tinted(symbol, color, size);
  QPixmap pixmap(size, size);
  // A new pixmap has undefined contents, so it must be cleared before the antialiased strokes
  // blend into it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shape is designed on a 16-unit grid. Its outer arc reaches 7 units plus half the 1.5-unit
  // pen, 7.75 in all, and so stays inside the 8 units from centre to edge. At size 20 a unit is
  // 1.25 pixels.
  const double unit = size / 16.0;
  const QPointF centre(size / 2.0, size / 2.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(centre, 1.8 * unit, 1.8 * unit);
  painter.setPen(QPen(color, 1.5 * unit, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  for (const double radius : {4.5 * unit, 7.0 * unit}) {
    const QRectF arc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
    // arc spans -45 to 45 degrees on the right; the next spans 135 to 225 on the left.
    painter.drawArc(arc, -45 * 16, 90 * 16);
    painter.drawArc(arc, 135 * 16, 90 * 16);
  }
  return pixmap;
}

// Also null when the selected id belongs to a session the model no longer finds, so callers must
// check the result.
std::shared_ptr<TerminalSession> shownSelectedSession(const AppModel& model) {
  const auto& id = model.selectedSessionID();
  return id ? model.session(*id) : nullptr;
}

// --- PaneHeader ---

PaneHeader::PaneHeader(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), model_(model), session_(std::move(session)) {
  setFixedHeight(height);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(6);
  dot_ = new QLabel;
  dot_->setFixedSize(6, 6);
  row->addWidget(dot_);
  title_ = new QLabel;
  title_->setTextFormat(Qt::PlainText);
  // Ignoring the label's size hint keeps a long title from forcing the pane wider; the stretch
  // factor below gives it whatever room the buttons leave.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_->setMinimumWidth(10);
  // Presses and moves over the title go to the header, so a pane can be selected or dragged by its
  // title.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title_, 1);
  broadcast_ = headerButton();
  focus_ = headerButton();
  close_ = headerButton();
  row->addWidget(broadcast_);
  row->addWidget(focus_);
  row->addWidget(close_);
  setSymbol(*close_, "xmark", secondaryColor(), uiQText("Close Pane"));
  connect(broadcast_, &QToolButton::clicked, this, &PaneHeader::toggleBroadcast);
  connect(focus_, &QToolButton::clicked, this, &PaneHeader::toggleFocusMode);
  // The header goes with the session it closes; the close runs after the click returns.
  connect(close_, &QToolButton::clicked, this, [this] {
    // Qt discards the queued call if the header is destroyed before it runs.
    QMetaObject::invokeMethod(this, &PaneHeader::closePane, Qt::QueuedConnection);
  });
  connect(session_.get(), &TerminalSession::stateChanged, this, &PaneHeader::refreshState);
  connect(session_.get(), &TerminalSession::titleChanged, this, &PaneHeader::refreshTitle);
  // The signals report later changes only, so the present state and title are read once here.
  refreshState();
  refreshTitle();
}

// The two flags are kept for tint(), which paintEvent calls later. The broadcast button appears
// whenever the workspace broadcasts, including on a pane left out of it, since that is how the
// pane gets back in.
void PaneHeader::render(const Workspace& workspace, bool isFocused, bool broadcasting) {
  isFocused_ = isFocused;
  broadcasting_ = broadcasting;
  broadcast_->setVisible(workspace.broadcast.isOn);
  if (broadcasting) {
    setSymbol(*broadcast_, "dot.radiowaves.left.and.right", orange, uiQText("Leave Out of Broadcast"));
  } else {
    setSymbol(*broadcast_, "speaker.slash", secondaryColor(), uiQText("Include in Broadcast"));
  }
  const bool zoomed = workspace.zoomedPane == session_->id();
  setSymbol(*focus_, zoomed ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
            secondaryColor(), zoomed ? uiQText("Exit Focus Mode") : uiQText("Focus Mode"));
  QFont font = QApplication::font();
  // Scaled from the application font on each render, so repeated renders don't shrink the title
  // further.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  font.setWeight(isFocused ? QFont::DemiBold : QFont::Normal);
  title_->setFont(font);
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText,
                   isFocused ? QApplication::palette().color(QPalette::WindowText) : secondaryColor());
  title_->setPalette(palette);
  // The weight may have changed the text's width, so the title has to be shortened anew.
  refreshTitle();
  update();
}

QString PaneHeader::titleText() const {
  const auto& title = session_->title();
  return title.empty() ? uiQText("Session") : QString::fromStdString(title);
}

// Broadcasting takes precedence over focus, as it does for the colour in PaneView::border().
QColor PaneHeader::tint() const {
  if (broadcasting_) return withAlpha(orange, 0.22);
  if (isFocused_) return withAlpha(accentColor(), 0.12);
  return Qt::transparent;
}

void PaneHeader::refreshState() {
  const auto& state = session_->state();
  dot_->setStyleSheet(QString("background: %1; border-radius: 3px;").arg(statusColor(state).name()));
  dot_->setAccessibleName(statusText(state));
}

void PaneHeader::refreshTitle() {
  // Starts from the full title rather than the label's text, which may already be shortened; a
  // header that grows can thus show the missing letters again.
  title_->setText(title_->fontMetrics().elidedText(titleText(), Qt::ElideMiddle, std::max(0, title_->width())));
}

void PaneHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The row layout has already handled the resize here, so the label's width is the new one.
  refreshTitle();
}

void PaneHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QApplication::palette().color(QPalette::Window));
  painter.fillRect(rect(), tint());
}

void PaneHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = event->position().toPoint();
  select();
}

void PaneHeader::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton) || !startsDrag(*pressedAt_, event->position().toPoint()))
    return QWidget::mouseMoveEvent(event);
  // Cleared before the drag because start() blocks until the drag ends; one press can then begin
  // at most one drag.
  pressedAt_.reset();
  SessionDragPayload::start(*this, session_->id());
}

void PaneHeader::select() { model_.setSelectedSessionID(session_->id()); }

void PaneHeader::toggleBroadcast() {
  model_.workspaces().toggleBroadcastExclusion(session_->id());
  // Must follow the toggle, so that the relay targets are updated with the new exclusion in place.
  model_.updateRelayTargets();
}

void PaneHeader::toggleFocusMode() {
  model_.setSelectedSessionID(session_->id());
  model_.workspaces().toggleZoom(session_->id());
}

void PaneHeader::closePane() { model_.closeSession(session_); }

// --- PaneView ---

namespace {

// Paints the pane's border and drop highlight; never takes a click or a drop.
class PaneOverlay : public QWidget {
 public:
  // As a child of the pane, the overlay is destroyed along with it, so the reference holds for as
  // long as the overlay paints.
  explicit PaneOverlay(PaneView& pane) : QWidget(&pane), pane_(pane) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (const auto border = pane_.border()) {
      // A pen is centred on its path. Insetting by half its width, 1 pixel for a 2-pixel border,
      // keeps the whole stroke inside the widget instead of clipping its outer half.
      const double half = border->width / 2.0;
      painter.setPen(QPen(border->color, border->width));
      painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
    if (pane_.dropTargeted()) painter.fillRect(rect(), withAlpha(accentColor(), 0.18));
  }

 private:
  PaneView& pane_;
};

}  // namespace

PaneView::PaneView(AppModel& model, std::shared_ptr<TerminalSession> session, bool focusOnAppear,
                   const PaneContentFactory& makeContent, QWidget* parent)
    : QWidget(parent), model_(model), session_(std::move(session)) {
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new PaneHeader(model_, session_);
  header_->hide();
  column->addWidget(header_);
  // The factory adds the content to the column itself, so the header must already be there to end
  // up above it.
  content_ = makeContent(model_, session_, focusOnAppear, *column);
  // Kept out of the column so that it can cover header and content together; resizeEvent sets its
  // geometry.
  overlay_ = new PaneOverlay(*this);
  overlay_->setObjectName("paneOverlay");
  overlay_->hide();
}

void PaneView::render(const std::optional<Workspace>& workspace, bool showsChrome) {
  // Both fields must be stored before the calls below: includedInBroadcast() reads the workspace
  // and border() reads the chrome flag.
  workspace_ = workspace;
  showsChrome_ = showsChrome;
  const bool withHeader = showsChrome && workspace;
  header_->setVisible(withHeader);
  if (withHeader) header_->render(*workspace, isFocused(), includedInBroadcast());
  refreshOverlay();
}

// Shown only while it draws something: an overlay over a terminal is painted with it every frame.
void PaneView::refreshOverlay() {
  overlay_->setVisible(border() || dropTargeted_);
  // isHidden() tells whether the overlay itself was hidden. isVisible() would also be false while
  // the pane isn't shown yet, as when PaneArea renders a pane just before showing it.
  if (overlay_->isHidden()) return;
  overlay_->raise();
  overlay_->update();
}

bool PaneView::isFocused() const {
  const auto selected = shownSelectedSession(model_);
  return selected && selected->id() == session_->id();
}

bool PaneView::includedInBroadcast() const {
  return workspace_ && workspace_->broadcast.isOn && workspace_->broadcast.includes(session_->id());
}

std::optional<PaneView::Border> PaneView::border() const {
  const bool focused = isFocused();
  const bool broadcasting = includedInBroadcast();
  if (!showsChrome_ || !(focused || broadcasting)) return std::nullopt;
  // Colour and width are chosen separately: a focused pane in the broadcast gets orange at width
  // 2, an unfocused one orange at 1, and a focused pane outside it the accent colour at 2.
  return Border{broadcasting ? orange : accentColor(), focused ? 2 : 1};
}

void PaneView::setDropTargeted(bool targeted) {
  // Where fewer than two panes are allowed, the highlight stays off even with a drag above the
  // pane.
  const bool shown = targeted && model_.workspaces().maxPanes() >= 2;
  if (shown == dropTargeted_) return;
  dropTargeted_ = shown;
  refreshOverlay();
}

bool PaneView::handleDrop(const QStringList& texts, QPointF location) {
  const auto dragged = SessionDragPayload::first(texts);
  if (!dragged) return false;
  const auto edge = nearestEdge(location.x(), location.y(), paneSize_.width(), paneSize_.height());
  // Either session may have closed while the drag was under way, so both are looked up again
  // before the move.
  if (!model_.session(*dragged) || !model_.session(session_->id())) return false;
  const UUID target = session_->id();
  if (!model_.workspaces().move(*dragged, target, edge)) return false;
  // Runs only after a successful move: the dragged session becomes the selected one, and the relay
  // targets are updated for the new arrangement.
  model_.setSelectedSessionID(*dragged);
  model_.updateRelayTargets();
  return true;
}

void PaneView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  paneSize_ = QSizeF(size());
  overlay_->setGeometry(rect());
}

void PaneView::dragEnterEvent(QDragEnterEvent* event) {
  // Checks only that there is text; whether it names a session is decided at the drop.
  if (!event->mimeData()->hasText()) return event->ignore();
  setDropTargeted(true);
  event->acceptProposedAction();
}

void PaneView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void PaneView::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void PaneView::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight must be cleared here.
  setDropTargeted(false);
  // The pane may be rebuilt by the move; nothing of it is touched afterwards.
  if (handleDrop(SessionDragPayload::texts(*event->mimeData()), event->position())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// --- PaneDividerView ---

PaneDividerView::PaneDividerView(AppModel& model, PaneDivider divider, UUID workspaceID, QWidget* area)
    : QWidget(area), model_(model), divider_(divider), workspaceID_(workspaceID), area_(area) {
  setAttribute(Qt::WA_NoSystemBackground);
  AccessibleElement::hide(*this);
  setDivider(divider, workspaceID);
}

void PaneDividerView::setDivider(PaneDivider divider, UUID workspaceID) {
  divider_ = divider;
  workspaceID_ = workspaceID;
  const auto& gap = divider_.rect;
  const bool across = divider_.axis == PaneAxis::horizontal;
  // Widens the gap across its short side only: a gap at x 300, 1 wide, gives a band from 297 to
  // 304. toAlignedRect rounds outwards, so a fractional gap stays covered. The press state is left
  // alone, which lets a drag continue through a new layout.
  const QRectF band = across ? QRectF(gap.x - hitMargin, gap.y, gap.width + 2 * hitMargin, gap.height)
                             : QRectF(gap.x, gap.y - hitMargin, gap.width, gap.height + 2 * hitMargin);
  setGeometry(band.toAlignedRect());
  setCursor(across ? Qt::SplitHCursor : Qt::SplitVCursor);
  update();
}

// Only hands the new ratio to the model; the band itself moves when setDivider delivers the
// resulting gap.
void PaneDividerView::dragChanged(QPointF areaPoint) {
  const double ratio = divider_.ratio(areaPoint.x(), areaPoint.y(), minimumExtent);
  model_.workspaces().setRatio(divider_.splitID, workspaceID_, ratio);
}

void PaneDividerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& gap = divider_.rect;
  // The gap is in the area's coordinates, so the widget's position is subtracted: 300 - 297 puts
  // the line at 3. The margins around it stay unpainted and let the panes show through.
  const QRectF local(gap.x - x(), gap.y - y(), gap.width, gap.height);
  painter.fillRect(local, QApplication::palette().color(QPalette::Window));
  painter.fillRect(local, withAlpha(secondaryColor(), 0.5));
}

void PaneDividerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = mapTo(area_, event->position());
  dragging_ = false;
}

void PaneDividerView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_) return;
  // The divider may be rebuilt under the pointer while dragging; the area's space is stable.
  const QPointF point = area_->mapFromGlobal(event->globalPosition());
  // Ignores movement under one pixel until the drag has begun. After that each move counts, even
  // one back to the starting point.
  if (!dragging_ && std::hypot(point.x() - pressedAt_->x(), point.y() - pressedAt_->y()) < 1) return;
  dragging_ = true;
  dragChanged(point);
}

void PaneDividerView::mouseReleaseEvent(QMouseEvent*) {
  pressedAt_.reset();
  dragging_ = false;
}

// --- PaneArea ---

PaneArea::PaneArea(AppModel& model, PaneContentFactory makeContent, QWidget* parent)
    : QWidget(parent), model_(model), makeContent_(std::move(makeContent)) {
  setObjectName("paneArea");
}

void PaneArea::showLayout(const PaneNode& layout, const std::optional<Workspace>& workspace) {
  layout_ = layout;
  workspace_ = workspace;
  const auto selected = shownSelectedSession(model_);
  for (const auto& id : layout.paneIDs()) {
    // Existing panes are reused, which keeps their content. The selection passed below as
    // focusOnAppear therefore matters only when a pane is first made.
    if (panes_.contains(id)) continue;
    const auto session = model_.session(id);
    if (!session) continue;
    auto* pane = new PaneView(model_, session, selected && selected->id() == id, makeContent_, this);
    pane->setObjectName("pane");
    panes_[id] = pane;
  }
  relayout();
}

void PaneArea::prune() {
  for (auto it = panes_.begin(); it != panes_.end();) {
    if (model_.session(it->first)) {
      ++it;
      continue;
    }
    it->second->hide();
    // Deletion waits for the event loop, so a pane whose handler is still running stays valid
    // until that returns. Hiding it first removes it from view at once.
    it->second->deleteLater();
    it = panes_.erase(it);
  }
}

PaneView* PaneArea::pane(const UUID& sessionID) const {
  const auto found = panes_.find(sessionID);
  return found == panes_.end() ? nullptr : found->second;
}

std::vector<PaneView*> PaneArea::shownPanes() const {
  std::vector<PaneView*> shown;
  if (!layout_) return shown;
  for (const auto& id : layout_->paneIDs()) {
    // Follows the tree's order, not the map's order by id. Testing isHidden() counts panes even
    // while the area itself is off screen.
    if (auto* found = pane(id); found && !found->isHidden()) shown.push_back(found);
  }
  return shown;
}

PaneFrames PaneArea::frames() const {
  if (!layout_) return {};
  return cvl::frames(*layout_, PaneRect{0, 0, double(width()), double(height())}, dividerThickness);
}

void PaneArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void PaneArea::relayout() {
  PaneFrames frames;
  std::vector<PaneDivider> gaps;
  if (layout_) {
    // Without a workspace no gaps are collected. The list stays empty, old dividers are removed,
    // and the reads of workspace_->id below happen only when there is a workspace.
    cvl::layout(*layout_, PaneRect{0, 0, double(width()), double(height())}, dividerThickness, frames,
           workspace_ ? &gaps : nullptr);
  }
  const bool showsChrome = workspace_.has_value();
  for (const auto& [id, pane] : panes_) {
    const auto frame = frames.find(id);
    // Covers sessions outside the current layout and sessions that closed before prune() ran.
    // Hiding keeps the pane and its content for later.
    if (frame == frames.end() || !model_.session(id)) {
      pane->hide();
      continue;
    }
    const auto& rect = frame->second;
    // Geometry comes before render and show, so a pane first appears in its place and at its size.
    pane->setGeometry(QRectF(rect.x, rect.y, rect.width, rect.height).toRect());
    pane->render(workspace_, showsChrome);
    pane->show();
  }
  // Dividers are kept while their number stays, so the one being dragged keeps the pointer.
  if (dividers_.size() != gaps.size()) {
    for (auto* divider : dividers_) {
      divider->hide();
      divider->deleteLater();
    }
    dividers_.clear();
    for (const auto& gap : gaps) dividers_.push_back(new PaneDividerView(model_, gap, workspace_->id, this));
  } else {
    for (std::size_t i = 0; i < gaps.size(); ++i) dividers_[i]->setDivider(gaps[i], workspace_->id);
  }
  for (auto* divider : dividers_) {
    // Child widgets made after their parent is shown start hidden. Raising is needed because the
    // band overlaps the panes on both sides by its margin, and panes created later would otherwise
    // lie above it and take the presses.
    divider->show();
    divider->raise();
  }
}

}  // namespace cvl
