#include "CVLUI/SFTP/SFTPPathBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "CVLBase/Text/VisibleText.h"
#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUIModel/SFTP/SFTPPath.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

SFTPPathBar::SFTPPathBar(SFTPBrowserModel& browser, QWidget* parent)
    : QScrollArea(parent), browser_(browser), content_(new QWidget), layout_(nullptr), busy_(nullptr) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(content_);
  connect(&browser_, &SFTPBrowserModel::pathChanged, this, [this] { rebuild(true); });
  connect(&browser_, &SFTPBrowserModel::isLoadingChanged, this,
          [this] { busy_->setVisible(browser_.isLoading()); });
  rebuild(false);
}

void SFTPPathBar::rebuild(bool scroll) {
  delete layout_;
  for (QObject* child : content_->children()) {
    if (child->isWidgetType()) delete child;
  }
  steps_.clear();
  separators_ = 0;
  layout_ = new QHBoxLayout(content_);
  layout_->setContentsMargins(12, 6, 12, 6);
  layout_->setSpacing(2);
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  for (const auto& crumb : SFTPPath::crumbs(browser_.path())) {
    if (crumb.path != "/") {
      auto* chevron = new QLabel("›", content_);
      chevron->setStyleSheet("color: palette(placeholder-text);");
      layout_->addWidget(chevron);
      ++separators_;
    }
    auto* step = new QToolButton(content_);
    step->setText(SFTPViewSupport::fromUTF8(Text::visible(crumb.name)));
    // A screen reader would read the root's "/" as a slash.
    if (crumb.path == "/") step->setAccessibleName(uiQText("Root Folder"));
    step->setAutoRaise(true);
    QFont font = mono;
    font.setWeight(crumb.path == browser_.path() ? QFont::DemiBold : QFont::Normal);
    step->setFont(font);
    step->setProperty("crumbPath", SFTPViewSupport::fromUTF8(crumb.path));
    connect(step, &QToolButton::clicked, this, [this, path = crumb.path] { browser_.load(path); });
    layout_->addWidget(step);
    steps_.push_back(step);
  }
  busy_ = new QProgressBar(content_);
  busy_->setRange(0, 0);
  busy_->setMaximumSize(48, 8);
  busy_->setTextVisible(false);
  busy_->setVisible(browser_.isLoading());
  layout_->addSpacing(6);
  layout_->addWidget(busy_);
  layout_->addStretch();
  int stepHeight = 0;
  for (QToolButton* step : steps_) stepHeight = std::max(stepHeight, step->sizeHint().height());
  setFixedHeight(stepHeight + layout_->contentsMargins().top() + layout_->contentsMargins().bottom());
  if (scroll && !steps_.empty()) {
    QTimer::singleShot(0, this,
                       [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); });
  }
}

bool SFTPPathBar::busyShown() const { return !busy_->isHidden(); }

}  // namespace cvl
