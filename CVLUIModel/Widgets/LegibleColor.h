#pragma once

#include <QColor>
#include <vector>

namespace cvl {

// `text` darkened or lightened just enough to meet the terminal themes' minimum contrast ratio on
// `background`, for badges and counts drawn on surfaces of other colours.
QColor legibleOn(const QColor& text, const QColor& background);
// The same on every one of the backgrounds the text may stand on.
QColor legibleOn(const QColor& text, const std::vector<QColor>& backgrounds);

}  // namespace cvl
