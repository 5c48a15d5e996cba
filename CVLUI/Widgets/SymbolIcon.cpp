/*
 * Turns system symbol names into icons on desktops that do not have those symbols. A table maps
 * each name to an icon-theme name, a standard pixmap of the style and, for some, a hand-drawn
 * glyph. A lookup tries the theme first, then the glyph, then the style, and a name outside the
 * table ends at the generic file icon. Glyphs are painted on demand by an icon engine, while style
 * icons are cached per style. All of this needs a running application object, because themes,
 * style and palette are read from it.
 */
#include "CVLUI/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace cvl {
namespace {

// Shapes drawn in place of a style pixmap when the icon theme lacks the symbol: the style has
// nothing that reads as a key, a lock, a split pane, a filter or a tag.
enum class Glyph { none, key, lock, shield, tag, ellipsis, sidebarLeft, sidebarRight, splitSideBySide, splitStacked, filter };

struct Entry {
  std::string_view symbol;
  const char* themeName;
  // Used last, when neither the theme nor a glyph supplies an image, so it may be only a rough
  // match.
  QStyle::StandardPixmap fallback;
  // Rows that leave this out get none, which sends them straight from the theme to the style
  // pixmap.
  Glyph glyph = Glyph::none;
};

// Each symbol should appear once, as the search stops at the first match and a later duplicate
// would never be reached. Theme names and fallbacks may repeat: "key" and "key.fill" share both.
// The glyph belongs in a row when the style's pixmap would mislead.
constexpr std::array kTable{
    Entry{"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    Entry{"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    Entry{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    Entry{"server.rack", "network-server", QStyle::SP_DriveNetIcon},
    Entry{"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    Entry{"person.2", "system-users", QStyle::SP_DirHomeIcon},
    Entry{"key.horizontal", "dialog-password", QStyle::SP_MessageBoxInformation, Glyph::key},
    Entry{"key.slash", "dialog-password", QStyle::SP_MessageBoxWarning},
    Entry{"text.page", "text-x-script", QStyle::SP_FileIcon},
    Entry{"exclamationmark.octagon.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    Entry{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    Entry{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    Entry{"questionmark.diamond", "dialog-question", QStyle::SP_MessageBoxQuestion},
    Entry{"checkmark.seal", "security-medium", QStyle::SP_DialogApplyButton},
    Entry{"cable.connector", "drive-removable-media", QStyle::SP_DriveHDIcon},
    Entry{"hand.tap", "input-touchpad", QStyle::SP_ArrowUp},
    Entry{"wave.3.right", "network-wireless", QStyle::SP_DriveNetIcon},
    Entry{"cpu", "security-high", QStyle::SP_ComputerIcon},
    Entry{"person.badge.key", "user-identity", QStyle::SP_DirHomeIcon, Glyph::key},
    Entry{"iphone", "computer", QStyle::SP_ComputerIcon},
    Entry{"sparkles", "starred", QStyle::SP_DialogHelpButton},
    Entry{"trash", "edit-delete", QStyle::SP_TrashIcon},
    Entry{"trash.slash", "edit-delete", QStyle::SP_TrashIcon},
    Entry{"cloud", "folder-remote", QStyle::SP_DriveNetIcon},
    Entry{"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    Entry{"checklist", "edit-select-all", QStyle::SP_FileDialogDetailedView},
    Entry{"ellipsis.circle", "open-menu", QStyle::SP_ToolBarHorizontalExtensionButton, Glyph::ellipsis},
    Entry{"pencil", "accessories-text-editor", QStyle::SP_FileDialogContentsView},
    Entry{"bolt.horizontal", "network-wired", QStyle::SP_DriveNetIcon},
    Entry{"checkmark.circle.fill", "emblem-default", QStyle::SP_DialogApplyButton},
    Entry{"xmark.octagon.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    Entry{"square.and.arrow.up", "document-send", QStyle::SP_ArrowUp},
    Entry{"sidebar.left", "view-left-pane", QStyle::SP_FileDialogListView, Glyph::sidebarLeft},
    Entry{"lock.fill", "changes-prevent", QStyle::SP_MessageBoxInformation, Glyph::lock},
    Entry{"globe", "applications-internet", QStyle::SP_DriveNetIcon},
    Entry{"hand.raised", "security-high", QStyle::SP_MessageBoxInformation},
    Entry{"doc.text", "text-x-generic", QStyle::SP_FileIcon},
    Entry{"chevron.left.forwardslash.chevron.right", "text-x-script", QStyle::SP_FileIcon},
    Entry{"square.and.arrow.down", "document-save", QStyle::SP_DialogSaveButton},
    Entry{"sidebar.right", "view-right-pane", QStyle::SP_FileDialogListView, Glyph::sidebarRight},
    Entry{"checkmark.seal.fill", "security-high", QStyle::SP_DialogApplyButton},
    Entry{"checkmark.circle", "emblem-default", QStyle::SP_DialogApplyButton},
    Entry{"clock.badge.exclamationmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    Entry{"clock", "appointment-soon", QStyle::SP_BrowserReload},
    Entry{"stop.circle", "process-stop", QStyle::SP_BrowserStop},
    Entry{"key", "dialog-password", QStyle::SP_MessageBoxInformation, Glyph::key},
    Entry{"key.fill", "dialog-password", QStyle::SP_MessageBoxInformation, Glyph::key},
    Entry{"lock", "system-lock-screen", QStyle::SP_MessageBoxInformation, Glyph::lock},
    Entry{"plus.square.on.square", "edit-copy", QStyle::SP_FileDialogNewFolder},
    // Host library
    Entry{"folder", "folder", QStyle::SP_DirIcon},
    Entry{"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
    Entry{"tag", "tag", QStyle::SP_FileDialogInfoView, Glyph::tag},
    Entry{"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    Entry{"curlybraces.square", "text-x-script", QStyle::SP_FileIcon},
    Entry{"play", "media-playback-start", QStyle::SP_MediaPlay},
    Entry{"laptopcomputer", "computer", QStyle::SP_ComputerIcon},
    Entry{"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    Entry{"checkmark.shield", "security-high", QStyle::SP_MessageBoxInformation, Glyph::shield},
    // The session window.
    Entry{"lock.shield", "security-high", QStyle::SP_MessageBoxInformation, Glyph::lock},
    Entry{"exclamationmark.shield", "security-low", QStyle::SP_MessageBoxWarning},
    Entry{"arrow.left.arrow.right", "network-transmit-receive", QStyle::SP_BrowserReload},
    Entry{"square.stack", "window-new", QStyle::SP_TitleBarNormalButton},
    Entry{"checkmark", "emblem-default", QStyle::SP_DialogApplyButton},
    Entry{"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
    Entry{"doc.on.clipboard", "edit-paste", QStyle::SP_FileIcon},
    Entry{"powerplug", "network-offline", QStyle::SP_MessageBoxInformation},
    // Workspaces and panes.
    Entry{"rectangle.split.2x1", "view-split-left-right", QStyle::SP_TitleBarNormalButton, Glyph::splitSideBySide},
    Entry{"rectangle.split.1x2", "view-split-top-bottom", QStyle::SP_TitleBarShadeButton, Glyph::splitStacked},
    Entry{"dot.radiowaves.left.and.right", "network-wireless", QStyle::SP_DriveNetIcon},
    Entry{"speaker.slash", "audio-volume-muted", QStyle::SP_MediaVolumeMuted},
    Entry{"arrow.up.left.and.arrow.down.right", "view-fullscreen", QStyle::SP_TitleBarMaxButton},
    Entry{"arrow.down.right.and.arrow.up.left", "view-restore", QStyle::SP_TitleBarNormalButton},
    Entry{"xmark.square", "window-close", QStyle::SP_DialogCloseButton},
    Entry{"square.on.square", "edit-copy", QStyle::SP_TitleBarNormalButton},
    // Sync.
    Entry{"arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload},
    Entry{"person.crop.circle.badge.checkmark", "avatar-default", QStyle::SP_DialogApplyButton},
    Entry{"key.icloud", "dialog-password", QStyle::SP_MessageBoxInformation, Glyph::key},
    Entry{"checkmark.icloud", "emblem-default", QStyle::SP_DialogApplyButton},
    Entry{"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    Entry{"arrow.down.doc", "document-save-as", QStyle::SP_DialogSaveButton},
    Entry{"printer", "document-print", QStyle::SP_FileIcon},
    Entry{"ipad", "computer", QStyle::SP_ComputerIcon},
    Entry{"desktopcomputer", "computer", QStyle::SP_ComputerIcon},
    // Navigation and lists.
    Entry{"chevron.up", "go-up", QStyle::SP_ArrowUp},
    Entry{"chevron.down", "go-down", QStyle::SP_ArrowDown},
    Entry{"chevron.left", "go-previous", QStyle::SP_ArrowLeft},
    Entry{"chevron.right", "go-next", QStyle::SP_ArrowRight},
    Entry{"house", "go-home", QStyle::SP_DirHomeIcon},
    Entry{"line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogDetailedView, Glyph::filter},
    Entry{"line.3.horizontal.decrease.circle.fill", "view-filter", QStyle::SP_FileDialogDetailedView, Glyph::filter},
    Entry{"square.stack.3d.down.right", "system-run", QStyle::SP_MediaPlay},
    Entry{"folder.badge.gearshape", "folder-open", QStyle::SP_DirOpenIcon},
    Entry{"curlybraces", "text-x-script", QStyle::SP_FileIcon},
    Entry{"square.and.arrow.down.on.square", "document-open", QStyle::SP_DialogOpenButton},
    Entry{"xmark.circle", "window-close", QStyle::SP_DialogCloseButton},
    Entry{"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    // Files and transfers.
    Entry{"doc", "text-x-generic", QStyle::SP_FileIcon},
    Entry{"folder.fill", "folder", QStyle::SP_DirIcon},
    Entry{"link", "inode-symlink", QStyle::SP_FileLinkIcon},
    Entry{"pencil.and.outline", "accessories-text-editor", QStyle::SP_FileIcon},
    Entry{"pencil.circle.fill", "accessories-text-editor", QStyle::SP_FileIcon},
    Entry{"square.and.pencil", "accessories-text-editor", QStyle::SP_FileIcon},
    Entry{"square.and.arrow.up.on.square", "document-send", QStyle::SP_ArrowUp},
    Entry{"arrow.up.doc", "document-send", QStyle::SP_ArrowUp},
    Entry{"arrow.up.circle", "go-up", QStyle::SP_ArrowUp},
    Entry{"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
    Entry{"arrow.right.circle", "go-jump", QStyle::SP_ArrowRight},
    Entry{"arrow.clockwise.circle", "view-refresh", QStyle::SP_BrowserReload},
    Entry{"arrow.up.arrow.down", "network-transmit-receive", QStyle::SP_BrowserReload},
    Entry{"arrow.up.arrow.down.circle", "network-transmit-receive", QStyle::SP_BrowserReload},
    Entry{"arrow.up.arrow.down.circle.fill", "network-transmit-receive", QStyle::SP_BrowserReload},
    Entry{"bolt.horizontal.circle", "network-offline", QStyle::SP_MessageBoxWarning},
    Entry{"magnifyingglass.circle", "system-file-manager", QStyle::SP_DirOpenIcon},
    // Session logs.
    Entry{"record.circle", "media-record", QStyle::SP_MediaPlay},
    Entry{"record.circle.fill", "media-record", QStyle::SP_MediaPlay},
    Entry{"bookmark", "bookmark-new", QStyle::SP_FileDialogInfoView},
    Entry{"doc.text.magnifyingglass", "system-search", QStyle::SP_FileDialogContentsView},
};

// The result points into the constant table, so it stays valid for the whole run; an unknown
// symbol gives null, which callers have to check. The comparison is exact, so "key" does not match
// "key.fill".
const Entry* find(std::string_view symbol) {
  for (const auto& entry : kTable) {
    if (entry.symbol == symbol) return &entry;
  }
  return nullptr;
}

// Paints the glyph on a 16-unit grid, in the palette's text colour for the mode.
class GlyphEngine : public QIconEngine {
 public:
  explicit GlyphEngine(Glyph glyph) : glyph_(glyph) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QPalette palette = QApplication::palette();
    // The palette is read at each paint instead of being stored, so a glyph painted after a change
    // of colour scheme uses the new colours.
    QColor color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                 mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    // The shorter side decides, which keeps the glyph square: a rectangle of 32 by 20 gets a glyph
    // of 20 by 20.
    const double side = std::min(rect.width(), rect.height());
    // The painter may belong to the caller, so the transform, pen and brush set below are undone
    // by restore() at the end. A branch that returned early would skip that.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(QPointF(rect.center()) + QPointF(0.5, 0.5) - QPointF(side / 2, side / 2));
    painter->scale(side / 16, side / 16);
    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (glyph_ == Glyph::key) {
      painter->setPen(pen);
      // drawPath and drawEllipse fill with the painter's current brush, so it is switched off to
      // keep the ring of the key open.
      painter->setBrush(Qt::NoBrush);
      painter->drawEllipse(QPointF(4.6, 8), 2.9, 2.9);
      QPainterPath blade;
      // The blade starts where the ring ends: centre 4.6 plus radius 2.9 is 7.5. Each further
      // moveTo starts a separate stroke, so the two teeth hang from the blade without lines
      // joining them.
      blade.moveTo(7.5, 8);
      blade.lineTo(14.6, 8);
      blade.moveTo(12.2, 8);
      blade.lineTo(12.2, 10.6);
      blade.moveTo(14.4, 8);
      blade.lineTo(14.4, 10);
      painter->drawPath(blade);
    } else if (glyph_ == Glyph::shield) {
      QPainterPath shield;
      // The outline mirrors around x = 8: the sides lie at 2.6 and 13.4, and the two curves meet
      // in the tip at (8, 14.5).
      shield.moveTo(8, 1.8);
      shield.lineTo(13.4, 3.8);
      shield.lineTo(13.4, 7.6);
      shield.cubicTo(13.4, 11, 11, 13.3, 8, 14.5);
      shield.cubicTo(5, 13.3, 2.6, 11, 2.6, 7.6);
      shield.lineTo(2.6, 3.8);
      shield.closeSubpath();
      QPainterPath check;
      check.moveTo(5.4, 8.2);
      check.lineTo(7.3, 10.1);
      check.lineTo(10.7, 6.2);
      // strokePath takes its pen as an argument and ignores the painter's brush, so this branch
      // needs no setup of either.
      painter->strokePath(shield, pen);
      painter->strokePath(check, pen);
    } else if (glyph_ == Glyph::tag) {
      QPainterPath tag;
      tag.moveTo(2.5, 2.5);
      tag.lineTo(8.2, 2.5);
      tag.lineTo(14, 8.3);
      tag.lineTo(8.3, 14);
      tag.lineTo(2.5, 8.2);
      tag.closeSubpath();
      painter->strokePath(tag, pen);
      // The hole is filled without a pen; the 1.7 pen would add 0.85 to its radius of 1.2.
      painter->setPen(Qt::NoPen);
      painter->setBrush(color);
      painter->drawEllipse(QPointF(5.6, 5.6), 1.2, 1.2);
    } else if (glyph_ == Glyph::ellipsis) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(color);
      // The dots are 3 units wide and 4.5 apart from centre to centre, which leaves gaps of 1.5
      // between them.
      for (const double x : {3.5, 8.0, 12.5}) painter->drawEllipse(QPointF(x, 8), 1.5, 1.5);
    } else if (glyph_ == Glyph::filter) {
      QPainterPath lines;
      // The three lines are 11, 7 and 3 units long, and each is centred on x = 8.
      lines.moveTo(2.5, 4.5);
      lines.lineTo(13.5, 4.5);
      lines.moveTo(4.5, 8);
      lines.lineTo(11.5, 8);
      lines.moveTo(6.5, 11.5);
      lines.lineTo(9.5, 11.5);
      painter->strokePath(lines, pen);
    } else if (glyph_ != Glyph::lock) {
      // A window outline divided into panes.
      QPen thin(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      // The frame runs from 1.5 to 14.5 across and from 2.5 to 13.5 down, so its centre is (8, 8)
      // and a divider at 8 halves it either way.
      const QRectF frame(1.5, 2.5, 13, 11);
      painter->setPen(thin);
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(frame, 1.5, 1.5);
      if (glyph_ == Glyph::splitSideBySide) {
        painter->drawLine(QPointF(8, frame.top()), QPointF(8, frame.bottom()));
      } else if (glyph_ == Glyph::splitStacked) {
        painter->drawLine(QPointF(frame.left(), 8), QPointF(frame.right(), 8));
      } else {
        // Whatever has no test of its own ends up here, and anything but sidebarLeft is drawn as a
        // right sidebar. A new Glyph value therefore needs its own branch further up.
        const bool left = glyph_ == Glyph::sidebarLeft;
        // The filled bar covers 1.5 to 6 on the left or 10 to 14.5 on the right, flush with the
        // frame's edge.
        const QRectF bar = left ? QRectF(frame.left(), frame.top(), 4.5, frame.height())
                                : QRectF(frame.right() - 4.5, frame.top(), 4.5, frame.height());
        painter->fillRect(bar, color);
      }
    } else {
      QPainterPath shackle;
      shackle.moveTo(5, 7.5);
      shackle.lineTo(5, 5);
      // The arc starts at 180 degrees, which is the point (5, 5) the path has just reached, and
      // the negative sweep takes it clockwise over the top to (11, 5). A positive sweep would bend
      // it downwards.
      shackle.arcTo(QRectF(5, 2, 6, 6), 180, -180);
      // Both legs end at 7.5, half a unit inside the body that begins at 7, so no gap shows
      // between them.
      shackle.lineTo(11, 7.5);
      painter->strokePath(shackle, pen);
      QPainterPath body;
      body.addRoundedRect(QRectF(3, 7, 10, 7.5), 1.6, 1.6);
      QPainterPath keyhole;
      keyhole.addEllipse(QPointF(8, 10.2), 1.2, 1.2);
      keyhole.addRect(QRectF(7.45, 10.2, 1.1, 2.3));
      // The circle and the slot of the keyhole overlap, and under a path's default odd-even rule
      // the shared area would count as outside; simplified() merges them into one outline first.
      // Cutting the shape out, instead of painting over it, lets the background show through.
      painter->fillPath(body.subtracted(keyhole.simplified()), color);
    }
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // The contents of a new pixmap are undefined, so it is cleared first; whatever the glyph does
    // not cover stays transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // QIcon asks for a copy of the engine when a shared icon is about to be modified, and owns the
  // result. The glyph is the only state to carry over.
  QIconEngine* clone() const override { return new GlyphEngine(glyph_); }

 private:
  Glyph glyph_;
};

// Without an icon theme of the desktop's (a bare X session, say) Qt looks only in hicolor, which
// holds almost none of the names; the freedesktop theme most systems install is asked instead.
void chooseIconTheme() {
  const QString current = QIcon::themeName();
  // A theme that is already set is respected. This also ends the work early on later calls, once
  // the name has been changed below.
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const auto& path : QIcon::themeSearchPaths()) {
    // The index file marks a real theme directory. The first search path that has one is enough,
    // and if none does, the theme name stays as it was and the next lookup searches again.
    if (QFileInfo::exists(path + QLatin1String("/Adwaita/index.theme"))) {
      QIcon::setThemeName(QStringLiteral("Adwaita"));
      return;
    }
  }
}

// The theme's icon for the entry, null when the theme has none.
QIcon themedIcon(const Entry& entry) {
  chooseIconTheme();
  auto themed = QIcon::fromTheme(QString::fromLatin1(entry.themeName));
  // An icon that offers no sizes is treated as missing too and becomes a null icon, so callers
  // only have to test isNull().
  return !themed.isNull() && !themed.availableSizes().isEmpty() ? themed : QIcon();
}

}  // namespace

// This is the name from the table, whether or not the current theme has an icon for it; an unknown
// symbol gives a null string.
QString SymbolIcon::themeName(std::string_view symbol) {
  const auto* entry = find(symbol);
  return entry ? QString::fromLatin1(entry->themeName) : QString();
}

bool SymbolIcon::hasFittingIcon(std::string_view symbol) {
  const auto* entry = find(symbol);
  // A glyph settles the answer without asking the theme. False means that icon() would fall back
  // to a style pixmap: "record.circle" has no glyph, for example, so its answer depends on the
  // theme alone.
  return entry && (entry->glyph != Glyph::none || !themedIcon(*entry).isNull());
}

namespace {

// The style decodes every size of a fallback's files each time it is asked, so each is asked once
// per style; kept until exit (pixmaps must not outlive the application object).
QIcon styleIcon(QStyle::StandardPixmap pixmap) {
  static auto* icons = new std::map<std::pair<QString, int>, QIcon>();
  auto* style = QApplication::style();
  // The style's name is part of the key, so a change of style gets entries of its own. try_emplace
  // adds a null icon if the key is new and reports that in added, so the style is asked only then.
  // Symbols with the same fallback share an entry, as "doc" and "doc.text" do.
  auto [found, added] = icons->try_emplace({style->name(), static_cast<int>(pixmap)});
  if (added) found->second = style->standardIcon(pixmap);
  return found->second;
}

}  // namespace

QIcon SymbolIcon::icon(std::string_view symbol) {
  const auto* entry = find(symbol);
  if (entry) {
    // The theme comes before the glyph, so a glyph appears only where the theme has no icon:
    // "lock" is then drawn by the engine, while "trash", which has no glyph, gets the style's bin.
    if (auto themed = themedIcon(*entry); !themed.isNull()) return themed;
    // The QIcon takes ownership of the engine, so nothing here has to delete it.
    if (entry->glyph != Glyph::none) return QIcon(new GlyphEngine(entry->glyph));
  }
  // entry is null for a symbol outside the table, which still gets a visible icon instead of an
  // empty one.
  return styleIcon(entry ? entry->fallback : QStyle::SP_FileIcon);
}

QPixmap SymbolIcon::tinted(std::string_view symbol, const QColor& color, int size) {
  QPixmap pixmap = icon(symbol).pixmap(size, size);
  QPainter painter(&pixmap);
  // SourceIn keeps the alpha already in the pixmap and replaces only the colour: with an opaque
  // tint, a pixel at half opacity becomes the tint at half opacity, and transparent areas stay
  // clear. The default mode would fill the whole square.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The rectangle comes from the pixmap and not from size, because an icon may return a pixmap
  // smaller than requested.
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

}  // namespace cvl
