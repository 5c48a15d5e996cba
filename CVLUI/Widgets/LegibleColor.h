#pragma once

#include <QColor>

namespace cvl {

// `text` darkened or lightened just enough to meet the terminal themes' minimum contrast ratio on
// `background`, for badges and counts drawn on surfaces of other colours.
QColor legibleOn(const QColor& text, const QColor& background);

}  // namespace cvl
