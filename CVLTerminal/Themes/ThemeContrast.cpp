/*
 * Measures how well a theme's colours stand out from the background as seen, and shifts those that
 * fall short toward white or black. effectiveBackgrounds() supplies one surface or two, and
 * worstContrast() judges a colour by the least favourable of them. The warnings, the validation
 * issues and the adjustment all rest on these two, so they agree on what counts as readable.
 */
#include "CVLTerminal/Themes/ThemeContrast.h"

#include <algorithm>

namespace cvl {

std::string ThemeColorRole::description() const {
  switch (kind) {
    case Case::ansi:
      return "ANSI " + std::to_string(index);
    case Case::foreground:
      return "foreground";
    case Case::bold:
      return "bold";
    case Case::cursor:
      return "cursor";
    case Case::foregroundOnSelection:
      return "foreground on selection";
  }
  return {};
}

std::vector<TerminalColor> effectiveBackgrounds(const TerminalTheme& theme) {
  // An opaque theme has one surface. At opacity 0.8 there are two, each 80% theme background, with
  // the rest black in one and white in the other, as the extremes of what may lie behind the
  // window.
  if (theme.backgroundOpacity() >= 1) return {theme.background()};
  const double a = std::clamp(theme.backgroundOpacity(), 0.0, 1.0);
  return {TerminalColor::black().mixed(theme.background(), a),
          TerminalColor::white().mixed(theme.background(), a)};
}

namespace {

double worstContrast(const std::vector<TerminalColor>& backgrounds, const TerminalColor& color) {
  // 1.0 is the lowest ratio two colours can have, so with no surface given a minimum above 1 is
  // not met.
  if (backgrounds.empty()) return 1.0;
  double worst = TerminalColor::contrastRatio(color, backgrounds.front());
  for (const auto& background : backgrounds)
    worst = std::min(worst, TerminalColor::contrastRatio(color, background));
  return worst;
}

bool areDark(const std::vector<TerminalColor>& backgrounds) {
  double sum = 0;
  for (const auto& background : backgrounds) sum += background.relativeLuminance();
  // The divisor is at least 1, so an empty list gives a mean of 0 and counts as dark instead of
  // dividing by zero.
  return sum / static_cast<double>(std::max<std::size_t>(backgrounds.size(), 1)) < darkThemeLuminanceThreshold;
}

}  // namespace

double contrastAgainstBackground(const TerminalTheme& theme, const TerminalColor& color) {
  return worstContrast(effectiveBackgrounds(theme), color);
}

std::vector<ContrastWarning> contrastWarnings(const TerminalTheme& theme, double minimumRatio) {
  std::vector<ContrastWarning> measured{
      {ThemeColorRole::foreground(), theme.foreground(),
       contrastAgainstBackground(theme, theme.foreground())},
      {ThemeColorRole::bold(), theme.bold(), contrastAgainstBackground(theme, theme.bold())},
      {ThemeColorRole::cursor(), theme.cursor(), contrastAgainstBackground(theme, theme.cursor())},
      {ThemeColorRole::foregroundOnSelection(), theme.foreground(),
       TerminalColor::contrastRatio(theme.foreground(), theme.selection())}};
  for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i) {
    measured.push_back(
        {ThemeColorRole::ansi(i), theme.ansi()[i], contrastAgainstBackground(theme, theme.ansi()[i])});
  }
  // Written as a negated "less than", this drops a ratio equal to the minimum and also a NaN,
  // which ">=" would have kept.
  std::erase_if(measured, [&](const ContrastWarning& warning) { return !(warning.ratio < minimumRatio); });
  return measured;
}

std::vector<ThemeValidationIssue> validationIssues(const TerminalTheme& theme) {
  std::vector<ThemeValidationIssue> issues;
  if (theme.backgroundOpacity() < TerminalTheme::blurRequiredBelowOpacity && theme.blur() <= 0) {
    issues.push_back({ThemeValidationIssue::BlurRequired{theme.backgroundOpacity()}});
  }
  for (const auto& warning : contrastWarnings(theme, TerminalTheme::minimumContrastRatio)) {
    issues.push_back({ThemeValidationIssue::LowContrast{warning}});
  }
  return issues;
}

bool isDark(const TerminalTheme& theme) { return areDark(effectiveBackgrounds(theme)); }

TerminalColor adjustedForContrast(const std::vector<TerminalColor>& backgrounds, const TerminalColor& color,
                                  double minimumRatio) {
  const auto meets = [&](const TerminalColor& candidate) {
    return worstContrast(backgrounds, candidate) >= minimumRatio;
  };
  if (meets(color)) return color;
  const TerminalColor target = areDark(backgrounds) ? TerminalColor::white() : TerminalColor::black();
  // When even pure white or black falls short, it is still returned as the end of the scale, so
  // callers can get a colour below the minimum.
  if (!meets(target)) return target;
  double low = 0;
  double high = 1;
  // Bisection for the smallest shift that is enough: `high` moves only to mixes that pass, `low`
  // only to mixes that fail. Twenty halvings narrow the gap to about one millionth.
  for (int round = 0; round < 20; ++round) {
    const double mid = (low + high) / 2;
    if (meets(color.mixed(target, mid))) {
      high = mid;
    } else {
      low = mid;
    }
  }
  const TerminalColor result = color.mixed(target, high);
  if (meets(result)) return result;
  // The extra hundredth is capped at 1 so the mix cannot run past the target.
  return color.mixed(target, std::min(high + 0.01, 1.0));
}

TerminalColor adjustedForContrast(const TerminalTheme& theme, const TerminalColor& color,
                                  double minimumRatio) {
  return adjustedForContrast(effectiveBackgrounds(theme), color, minimumRatio);
}

TerminalTheme withMinimumContrast(const TerminalTheme& theme, double minimumRatio) {
  // Each colour is measured against the unchanged `theme`, so the order of the setters does not
  // matter. The foreground is adjusted for the background alone; a warning for foreground on
  // selection can remain afterwards.
  TerminalTheme repaired = theme;
  repaired.setForeground(adjustedForContrast(theme, theme.foreground(), minimumRatio));
  repaired.setBold(adjustedForContrast(theme, theme.bold(), minimumRatio));
  repaired.setCursor(adjustedForContrast(theme, theme.cursor(), minimumRatio));
  for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i) {
    repaired.setANSI(i, adjustedForContrast(theme, theme.ansi()[i], minimumRatio));
  }
  return repaired;
}

}  // namespace cvl
