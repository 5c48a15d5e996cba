#include "CVLUI/SFTP/SFTPTransfersView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "CVLBase/Text/VisibleText.h"
#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using namespace SFTPViewSupport;
using Item = SFTPTransferQueue::Item;
using Simple = SFTPTransferQueue::State::Simple;

namespace {

const QString separator = " · ";

QToolButton* iconButton(const char* symbolName, const QString& label, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(symbol(symbolName));
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setAutoRaise(true);
  button->setIconSize(QSize(20, 20));
  return button;
}

QString colouredStyle(const char* colour) { return QString("color: %1;").arg(colour); }

}  // namespace

QString SFTPTransferRow::statusText(const Item& item) {
  const QString done = byteCount(item.position);
  const std::optional<QString> total =
      item.totalBytes ? std::optional(byteCount(*item.totalBytes)) : std::nullopt;
  const QString speed = byteCount(static_cast<std::uint64_t>(item.bytesPerSecond)) + "/s";
  if (const auto* message = item.state.failureMessage()) return uiQText("Failed: %1", {*message});
  if (item.state.is(Simple::queued)) return uiQText("Waiting");
  if (item.state.is(Simple::running)) {
    QString text = total ? uiQText("%1 of %2", {done.toStdString(), total->toStdString()}) : done;
    if (item.bytesPerSecond > 0) text += separator + speed;
    if (item.startOffset != 0) text += separator + uiQText("resumed");
    return text;
  }
  if (item.state.is(Simple::completed)) {
    QString text = uiQText("Done") + separator + total.value_or(done);
    if (item.bytesPerSecond > 0) text += separator + speed;
    return text;
  }
  return total ? uiQText("Stopped at %1 of %2", {done.toStdString(), total->toStdString()})
               : uiQText("Stopped");
}

QString SFTPTransferRow::savedText(const Item& item) {
  if (item.direction != SFTPTransferQueue::Direction::download || !item.state.is(Simple::completed))
    return {};
  // The local name comes from the server's: shown with its controls escaped, like the name.
  return uiQText("Saved to %1", {Text::visible(item.localURL.string())});
}

SFTPTransferRow::SFTPTransferRow(SFTPTransferQueue& queue, const Item& item, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      item_(item),
      direction_(new QLabel(this)),
      name_(new QLabel(this)),
      remote_(new QLabel(this)),
      saved_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      status_(new QLabel(this)),
      checksumLine_(new QWidget(this)),
      verified_(new QLabel(checksumLine_)),
      checksum_(new QLabel(checksumLine_)),
      stop_(iconButton("stop.circle", uiQText("Stop"), this)),
      retry_(iconButton("arrow.clockwise.circle", uiQText("Retry"), this)),
      reveal_(iconButton("magnifyingglass.circle", uiQText("Show in File Manager"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(10);
  layout->addWidget(direction_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  QFont headline = name_->font();
  headline.setBold(true);
  name_->setFont(headline);
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  mono.setPointSizeF(name_->font().pointSizeF() * 0.85);
  remote_->setFont(mono);
  remote_->setStyleSheet(colouredStyle("palette(placeholder-text)"));
  saved_->setFont(mono);
  saved_->setStyleSheet(colouredStyle("palette(placeholder-text)"));
  saved_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  checksum_->setFont(mono);
  checksum_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  checksum_->setStyleSheet(colouredStyle("palette(placeholder-text)"));
  auto* checksumLayout = new QHBoxLayout(checksumLine_);
  checksumLayout->setContentsMargins(0, 0, 0, 0);
  checksumLayout->setSpacing(4);
  checksumLayout->addWidget(verified_);
  checksumLayout->addWidget(checksum_, 1);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{name_, remote_, saved_, progress_, status_, checksumLine_}) {
    texts->addWidget(widget);
  }
  layout->addLayout(texts, 1);
  layout->addWidget(stop_, 0, Qt::AlignVCenter);
  layout->addWidget(retry_, 0, Qt::AlignVCenter);
  layout->addWidget(reveal_, 0, Qt::AlignVCenter);
  connect(stop_, &QToolButton::clicked, this, [this] { queue_.cancel(item_.id); });
  connect(retry_, &QToolButton::clicked, this, [this] { queue_.retry(item_.id); });
  connect(reveal_, &QToolButton::clicked, this, [this] { revealInFileManager(item_.localURL); });
  update(item);
}

void SFTPTransferRow::update(const Item& item) {
  item_ = item;
  const bool upload = item.direction == SFTPTransferQueue::Direction::upload;
  const bool failed = item.state.failureMessage() != nullptr;
  direction_->setPixmap(symbol(upload ? "arrow.up.circle" : "arrow.down.circle").pixmap(22, 22));
  const char* colour = failed                             ? "#d0342c"
                       : item.state.is(Simple::running)   ? "palette(highlight)"
                       : item.state.is(Simple::completed) ? "#2e9d47"
                                                          : "palette(placeholder-text)";
  direction_->setStyleSheet(colouredStyle(colour));
  // Names from the server may hold controls and bidirectional overrides: shown as escapes.
  name_->setText(fontMetrics().elidedText(fromUTF8(Text::visible(item.name)), Qt::ElideMiddle, 420));
  remote_->setText(fontMetrics().elidedText(fromUTF8(Text::visible(item.remotePath)), Qt::ElideMiddle, 460));
  const QString saved = savedText(item);
  saved_->setVisible(!saved.isEmpty());
  saved_->setText(fontMetrics().elidedText(saved, Qt::ElideMiddle, 460));
  saved_->setToolTip(saved);
  const bool running = item.state.is(Simple::running);
  progress_->setVisible(running);
  if (running) {
    if (!item.totalBytes) {
      progress_->setRange(0, 0);
    } else {
      progress_->setRange(0, 1000);
      progress_->setValue(static_cast<int>(item.fraction().value_or(0) * 1000));
    }
  }
  status_->setText(statusText(item));
  status_->setStyleSheet(colouredStyle(failed ? "#d0342c" : "palette(placeholder-text)"));
  checksumLine_->setVisible(item.checksum.has_value());
  if (item.checksum) {
    checksum_->setText("SHA-256 " + fromUTF8(*item.checksum));
    verified_->setVisible(item.verified.has_value());
    if (item.verified) {
      // A copy that differs from the server's (a resumed one, say) must not read as a plain success.
      const bool matches = *item.verified;
      const char* symbolName = matches ? "checkmark.seal.fill" : "exclamationmark.triangle.fill";
      verified_->setPixmap(SymbolIcon::tinted(symbolName, matches ? QColor(0x2e, 0x9d, 0x47) : QColor(0xd0, 0x34, 0x2c), 14));
      verified_->setProperty("symbol", symbolName);
      const QString tip = matches ? uiQText("The server's checksum matches.") : uiQText("The server's checksum does not match.");
      verified_->setToolTip(tip);
      verified_->setAccessibleName(tip);
    }
  }
  stop_->setVisible(item.state.isActive());
  retry_->setVisible(item.state.canRetry());
  reveal_->setVisible(item.state.is(Simple::completed) && !upload);
}

void SFTPTransferRow::contextMenuEvent(QContextMenuEvent* event) {
  if (!item_.state.isFinished()) return;
  QMenu menu(this);
  menu.addAction(symbol("xmark"), uiQText("Remove from List"), this,
                 [this, id = item_.id] { queue_.remove(id); });
  menu.exec(event->globalPos());
}

SFTPTransfersView::SFTPTransfersView(SFTPTransferQueue& queue, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      rows_(new QVBoxLayout),
      empty_(new EmptyState(uiQText("No Transfers"), "arrow.up.arrow.down",
                            uiQText("Uploads and downloads appear here."), this)),
      list_(new QWidget) {
  auto* stack = new QStackedLayout(this);
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  rows_->setContentsMargins(8, 4, 8, 4);
  rows_->setSpacing(2);
  rows_->addStretch();
  list_->setLayout(rows_);
  scroll->setWidget(list_);
  stack->addWidget(empty_);
  stack->addWidget(scroll);
  connect(&queue_, &SFTPTransferQueue::itemsChanged, this, &SFTPTransfersView::rebuild);
  // The list grows after the rows are added, and its rows are placed after the new range is
  // set, so the reveal waits for both; once the user scrolls, the list stays where they put it.
  auto* bar = scroll->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, &SFTPTransfersView::revealAdded, Qt::QueuedConnection);
  connect(bar, &QScrollBar::actionTriggered, this, [this] { reveal_.reset(); });
  rebuild();
}

void SFTPTransfersView::revealAdded() {
  if (!reveal_) return;
  auto* shown = row(*reveal_);
  if (!shown) {
    reveal_.reset();
    return;
  }
  scroll_->ensureWidgetVisible(shown, 0, 0);
}

void SFTPTransfersView::rebuild() {
  std::vector<UUID> order;
  for (const auto& item : queue_.items()) order.push_back(item.id);
  if (order != order_) {
    for (auto& [id, row] : byID_) {
      // Hidden at once; deleted later, since a row's own button may have started this.
      row->hide();
      row->deleteLater();
    }
    byID_.clear();
    std::optional<UUID> added;
    for (const auto& item : queue_.items()) {
      auto* row = new SFTPTransferRow(queue_, item, list_);
      rows_->insertWidget(rows_->count() - 1, row);
      byID_[item.id] = row;
      if (std::find(order_.begin(), order_.end(), item.id) == order_.end()) added = item.id;
    }
    order_ = std::move(order);
    // The newest row is scrolled into view whole, once the list has its new size.
    if (added) reveal_ = added;
  } else {
    for (const auto& item : queue_.items()) byID_.at(item.id)->update(item);
  }
  empty_->setVisible(queue_.items().empty());
  if (empty_->isVisible()) empty_->raise();
}

SFTPTransferRow* SFTPTransfersView::row(const UUID& id) const {
  const auto found = byID_.find(id);
  return found == byID_.end() ? nullptr : found->second;
}

bool SFTPTransfersView::emptyStateShown() const { return !empty_->isHidden(); }

SFTPTransfersControls::SFTPTransfersControls(SFTPTransferQueue& queue, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      stopAll_(new QPushButton(uiQText("Stop All"), this)),
      clear_(new QPushButton(uiQText("Clear Finished"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* button : {stopAll_, clear_}) {
    button->setFlat(true);
    layout->addWidget(button);
  }
  stopAll_->setStyleSheet("color: #d0342c;");
  connect(stopAll_, &QPushButton::clicked, this, [this] { queue_.stopAll(); });
  connect(clear_, &QPushButton::clicked, this, [this] { queue_.clearFinished(); });
  connect(&queue_, &SFTPTransferQueue::itemsChanged, this, &SFTPTransfersControls::refresh);
  refresh();
}

void SFTPTransfersControls::refresh() {
  stopAll_->setVisible(queue_.isBusy());
  clear_->setEnabled(queue_.hasFinished());
}

}  // namespace cvl
