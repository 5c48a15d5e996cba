/*
 * Edits a draft copy of a terminal theme and shows the result live. Data runs in a circle: a
 * control's signal calls edit(), which changes draft_ and then has render() write the whole draft
 * back into the controls, the preview and the contrast warnings. The controls therefore hold no
 * state of their own, and render() must not set off their change handlers again. The model is
 * untouched until save(), which hands it an adjusted copy of the draft.
 */
#include "CVLUI/Themes/ThemeEditorView.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Themes/ThemePreview.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Themes/MonospacedFonts.h"

namespace cvl {

namespace {

QColor qColor(const TerminalColor& color) { return QColor(color.red, color.green, color.blue); }

QString swatchStyle(const TerminalColor& color) {
  return QString("background-color: %1; border: 1px solid palette(mid); border-radius: 3px;")
      .arg(QString::fromStdString(color.hex()));
}

QLabel* hexLabel() {
  auto* label = new QLabel;
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// Space separators and tabs only; line breaks stay for this test.
bool blankName(const std::string& name) {
  for (const auto& character : Text::characters(name)) {
    if (character != "\t" && Text::trimmingWhitespace(character) != "") return false;
  }
  // An empty name has no characters to test and so counts as blank too.
  return true;
}

}  // namespace

// The names are translated on the first call and kept for the rest of the process. Their order is
// the ANSI order 0 to 7, which roleLabel() and the color grid index directly.
const std::array<std::string, 8>& ThemeEditorView::ansiColorNames() {
  static const std::array<std::string, 8> names{uiText("Black"), uiText("Red"),     uiText("Green"), uiText("Yellow"),
                                                uiText("Blue"),  uiText("Magenta"), uiText("Cyan"),  uiText("White")};
  return names;
}

std::string ThemeEditorView::roleLabel(const ThemeColorRole& role) {
  switch (role.kind) {
    case ThemeColorRole::Case::foreground:
      return uiText("Text");
    case ThemeColorRole::Case::bold:
      return uiText("Bold text");
    case ThemeColorRole::Case::cursor:
      return uiText("Cursor");
    case ThemeColorRole::Case::foregroundOnSelection:
      return uiText("Text on selection");
    case ThemeColorRole::Case::ansi:
      break;
  }
  // Indexes 0 to 7 are the normal colors and 8 to 15 their bright forms: 9 becomes (9 - 8) % 8 =
  // 1, "Bright Red". The remainder keeps a larger index inside the array.
  if (role.index < 8) return ansiColorNames()[role.index];
  return uiText("Bright %1", {ansiColorNames()[(role.index - 8) % 8]});
}

std::string ThemeEditorView::percentText(double fraction) {
  // Rounding matters because 0.29 * 100 falls just under 29 in floating point and a plain cast
  // would give 28.
  return QLocale().toString(static_cast<int>(std::lround(fraction * 100))).toStdString() + "%";
}

// A cancelled color dialog returns an invalid color, which becomes none here so that the draft
// stays as it was. Converting to RGB first covers colors held in another model, such as HSV.
std::optional<TerminalColor> ThemeEditorView::pickedColor(const QColor& color) {
  if (!color.isValid()) return std::nullopt;
  const auto rgb = color.toRgb();
  return TerminalColor::fromComponents(rgb.redF(), rgb.greenF(), rgb.blueF());
}

// Makes a swatch button and its hex label, and registers a refresher that render() runs to repaint
// both from read(). Only the button is returned; the label travels in the button's "hexLabel"
// property and has no parent until the caller puts it in a layout. The refresher keeps raw
// pointers to both, so neither may be deleted while the view can still render.
QPushButton* ThemeEditorView::colorButton(const std::function<TerminalColor()>& read,
                                          const std::function<void(TerminalColor)>& write) {
  auto* button = new QPushButton;
  button->setFixedSize(44, 22);
  auto* hex = hexLabel();
  button->setProperty("hexLabel", QVariant::fromValue(static_cast<QObject*>(hex)));
  colorRefreshers_.push_back([button, hex, read] {
    button->setStyleSheet(swatchStyle(read()));
    hex->setText(QString::fromStdString(read().hex()));
  });
  connect(button, &QPushButton::clicked, this, [this, read, write] {
    const auto chosen = QColorDialog::getColor(qColor(read()), this);
    // The theme passed by edit() is ignored because write already targets draft_, the same object.
    // Going through edit() is what brings the render afterwards.
    if (const auto color = pickedColor(chosen)) edit([&](TerminalTheme&) { write(*color); });
  });
  return button;
}

constexpr int kMinimumWidth = 560;

// The base class is built first, so it can still read target.themeID before target is moved from.
// draft_ copies from target_, which means target_ has to be declared ahead of draft_ in the class.
ThemeEditorView::ThemeEditorView(AppModel& model, ThemeEditorTarget target, QWidget* parent)
    : EditorChrome(target.themeID ? uiQText("Edit Theme") : uiQText("New Theme"), uiQText("Save"),
                   [this] { return save(); }, parent),
      model_(model),
      target_(std::move(target)),
      draft_(target_.theme) {
  setObjectName("themeEditor");
  setMinimumSize(kMinimumWidth, 600);
  resize(640, 760);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  scroll_->setWidget(page);
  content()->addWidget(scroll_);
  // Gives the scrolling content the spare room in the sheet. The cast is unchecked, so the outer
  // layout must be a QBoxLayout. The QWidget:: prefix is needed because the local variable named
  // layout hides the method.
  static_cast<QBoxLayout*>(QWidget::layout())->setStretchFactor(content(), 1);

  auto* nameRow = new QFormLayout;
  name_ = new QLineEdit(QString::fromStdString(draft_.name()));
  nameRow->addRow(uiQText("Name"), name_);
  layout->addLayout(nameRow);
  // textEdited fires for the user's typing but not for setText(), so render() can correct the
  // field without coming back here.
  connect(name_, &QLineEdit::textEdited, this,
          [this](const QString& text) { edit([&](TerminalTheme& theme) { theme.setName(text.toStdString()); }); });
  preview_ = new ThemePreview(draft_);
  layout->addWidget(preview_);

  auto* readability = new SettingsGroup(uiQText("Readability"));
  readability_ = readability;
  // Stays empty here; render() fills it with one row per failing color.
  warnings_ = new QVBoxLayout;
  readability->rows()->addLayout(warnings_);
  allGood_ = new QLabel;
  allGood_->setText(uiQText("All text colors reach 4.5:1 against the background."));
  allGood_->setStyleSheet("color: #1e8e3e;");
  readability->rows()->addWidget(allGood_);
  raise_ = new QPushButton(uiQText("Raise Contrast"));
  readability->rows()->addWidget(raise_, 0, Qt::AlignLeft);
  connect(raise_, &QPushButton::clicked, this, &ThemeEditorView::raiseContrast);
  readability->addFooter(uiQText("Contrast is checked against the background as it looks over both dark and light "
                                 "windows. ANSI black and white often fail by design."));
  layout->addWidget(readability);

  auto* colors = new SettingsGroup(uiQText("Colors"));
  auto* colorForm = new QFormLayout;
  // A label with the getter and setter of one theme color, so that the five rows share one loop.
  // The label is the untranslated text, looked up where it is used.
  struct Row {
    const char* label;
    TerminalColor (TerminalTheme::*get)() const;
    void (TerminalTheme::*set)(TerminalColor);
  };
  for (const auto& row : {Row{"Background", &TerminalTheme::background, &TerminalTheme::setBackground},
                          Row{"Text", &TerminalTheme::foreground, &TerminalTheme::setForeground},
                          Row{"Bold text", &TerminalTheme::bold, &TerminalTheme::setBold},
                          Row{"Cursor", &TerminalTheme::cursor, &TerminalTheme::setCursor},
                          Row{"Selection", &TerminalTheme::selection, &TerminalTheme::setSelection}}) {
    // The member pointers are copied into the lambdas, which outlive the loop's row. draft_ is
    // read at call time, so a refresher sees the current color.
    auto* button = colorButton([this, get = row.get] { return (draft_.*get)(); },
                               [this, set = row.set](TerminalColor color) { (draft_.*set)(color); });
    button->setAccessibleName(uiQText(row.label));
    auto* line = new QHBoxLayout;
    line->addWidget(button);
    line->addWidget(qobject_cast<QLabel*>(button->property("hexLabel").value<QObject*>()));
    line->addStretch();
    colorForm->addRow(uiQText(row.label), line);
  }
  colors->rows()->addLayout(colorForm);
  layout->addWidget(colors);

  auto* ansi = new SettingsGroup(uiQText("ANSI colors"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(6);
  // The grid has the color name in column 0, the normal swatch and hex value in 1 and 2, and the
  // bright pair in 3 and 4.
  for (const auto& [column, title] : {std::pair{1, "Normal"}, std::pair{3, "Bright"}}) {
    auto* header = hexLabel();
    // Replaces the small fixed-width font meant for hex values but keeps the muted text color.
    header->setFont(font());
    header->setText(uiQText(title));
    grid->addWidget(header, 0, column);
  }
  for (std::size_t index = 0; index < 8; ++index) {
    const int line = static_cast<int>(index) + 1;
    grid->addWidget(new QLabel(QString::fromStdString(ansiColorNames()[index])), line, 0);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{8}}) {
      const auto slot = index + offset;
      auto* button = colorButton([this, slot] { return draft_.ansi()[slot]; },
                                 [this, slot](TerminalColor color) { draft_.setANSI(slot, color); });
      button->setAccessibleName(QString::fromStdString(roleLabel(ThemeColorRole::ansi(slot))));
      const int column = offset == 0 ? 1 : 3;
      grid->addWidget(button, line, column);
      grid->addWidget(qobject_cast<QLabel*>(button->property("hexLabel").value<QObject*>()), line, column + 1);
    }
  }
  // An empty last column takes the spare width, which keeps the swatches together on the left.
  grid->setColumnStretch(5, 1);
  ansi->rows()->addLayout(grid);
  layout->addWidget(ansi);

  auto* transparency = new SettingsGroup(uiQText("Transparency"));
  opacityText_ = new QLabel;
  opacity_ = new QSlider(Qt::Horizontal);
  // This moves the slider from 0 to 70 and emits valueChanged, so it has to come before the
  // connection below. Otherwise the handler would overwrite the draft's opacity and render while
  // the font controls do not exist yet.
  opacity_->setRange(70, 100);
  blurText_ = new QLabel;
  blur_ = new QSlider(Qt::Horizontal);
  blur_->setSingleStep(5);
  blur_->setPageStep(5);
  for (auto* widget : std::initializer_list<QWidget*>{opacityText_, opacity_, blurText_, blur_})
    transparency->rows()->addWidget(widget);
  connect(opacity_, &QSlider::valueChanged, this, [this](int value) { setOpacity(value / 100.0); });
  connect(blur_, &QSlider::valueChanged, this, [this](int value) {
    // The step sizes govern keys and paging, but a drag can stop anywhere, so the value is rounded
    // to a multiple of 5: 43 / 5.0 = 8.6 rounds to 9 and gives 45, while 42 gives 40. render()
    // then moves the slider to the rounded value.
    const int stepped = static_cast<int>(std::lround(value / 5.0)) * 5;
    edit([stepped](TerminalTheme& theme) { theme.setBlur(stepped / 100.0); });
  });
  transparency->addFooter(uiQText("Below %1 opacity, blur is required so text stays readable over other windows. "
                                  "Inactive windows are drawn opaque.",
                                  {percentText(TerminalTheme::blurRequiredBelowOpacity)}));
  layout->addWidget(transparency);

  auto* fontGroup = new SettingsGroup(uiQText("Font"));
  auto* fontForm = new QFormLayout;
  font_ = new QComboBox;
  auto addFont = [this](const std::string& family) {
    font_->addItem(QString::fromStdString(monospacedFontLabel(family)), QString::fromStdString(family));
  };
  for (const auto& family : monospacedFontFamilies()) addFont(family);
  // A theme may name a family that is not in the list. Adding it lets render() find and select it;
  // otherwise the lookup would return -1 and leave the box without a selection.
  if (font_->findData(QString::fromStdString(draft_.fontName())) < 0) addFont(draft_.fontName());
  fontForm->addRow(uiQText("Font"), font_);
  // activated reports the user's choice and not setCurrentIndex(), so the selection made in
  // render() does not loop back.
  connect(font_, &QComboBox::activated, this, [this](int index) {
    edit([name = font_->itemData(index).toString().toStdString()](TerminalTheme& theme) {
      theme.setFontName(name);
    });
  });
  auto* sizeRow = new QHBoxLayout;
  sizeLabel_ = new QLabel;
  smaller_ = new QPushButton("−");
  larger_ = new QPushButton("+");
  sizeRow->addWidget(sizeLabel_, 1);
  for (auto* button : {smaller_, larger_}) {
    button->setFixedWidth(32);
    sizeRow->addWidget(button);
  }
  connect(smaller_, &QPushButton::clicked, this,
          [this] { edit([](TerminalTheme& theme) { theme.setFontSize(theme.fontSize() - 1); }); });
  connect(larger_, &QPushButton::clicked, this,
          [this] { edit([](TerminalTheme& theme) { theme.setFontSize(theme.fontSize() + 1); }); });
  fontForm->addRow(sizeRow);
  fontGroup->rows()->addLayout(fontForm);
  layout->addWidget(fontGroup);
  layout->addStretch();
  // Must stay last: it touches the controls created above, and gives the swatches, sliders and
  // labels their first values.
  render();
}

// The single route for changing the draft. The change runs before this returns, so a caller's
// lambda may capture locals by reference. A direct write to draft_ would leave the controls and
// warnings stale.
void ThemeEditorView::edit(const std::function<void(TerminalTheme&)>& change) {
  change(draft_);
  render();
}

void ThemeEditorView::setOpacity(double value) {
  edit([value](TerminalTheme& theme) {
    // Clamping does not remove NaN, since its comparisons are all false, so a non-finite value
    // becomes fully opaque instead. A finite 0.5 becomes 0.7, the slider's lower end.
    theme.setBackgroundOpacity(std::isfinite(value) ? std::clamp(value, 0.7, 1.0) : 1.0);
    // Comes after the opacity is stored, because whether blur is required depends on it.
    theme = theme.withRequiredBlur();
  });
}

// Uses the same threshold as the warnings in render(), which are worked out again from the
// adjusted theme right after.
void ThemeEditorView::raiseContrast() {
  edit([](TerminalTheme& theme) { theme = withMinimumContrast(theme, minimumContrast); });
}

bool ThemeEditorView::save() {
  // The adjustments go to a copy, so a failed save leaves the draft, including the name as typed,
  // unchanged in the form.
  auto copy = draft_.withRequiredBlur();
  copy.setName(model_.uniqueThemeName(Text::trimmingWhitespaceAndNewlines(draft_.name()), target_.themeID));
  if (model_.saveCustomTheme(copy, target_.themeID)) return true;
  // Read after the failed save, so the message belongs to it. If the model has none, no text is
  // passed on.
  setError(model_.lastError() ? std::optional(QString::fromStdString(*model_.lastError())) : std::nullopt);
  return false;
}

// Brings the controls in line with draft_. It runs after each edit and may be repeated freely, as
// it does not change the draft.
void ThemeEditorView::render() {
  // setText() moves the cursor to the end, so an unconditional call would make it jump while the
  // user types in the middle of the name.
  if (name_->text().toStdString() != draft_.name()) name_->setText(QString::fromStdString(draft_.name()));
  setActionDisabled(blankName(draft_.name()));
  preview_->applyTheme(draft_);
  // The form, and with it the sheet, is as wide as the preview needs for its sample, but no
  // wider than the screen leaves room for beside the sheet's frame, margins and scroll bar.
  const auto horizontal = [](const QLayout* layout) {
    return layout->contentsMargins().left() + layout->contentsMargins().right();
  };
  // Adds up the width the preview cannot use: window frame, margins of the three nested layouts,
  // and scroll bar. With a 1440 pixel screen and 60 pixels around, the preview may take 1380.
  const int around = (frameGeometry().width() - width()) + horizontal(QWidget::layout()) + horizontal(content()) +
                     horizontal(scroll_->widget()->layout()) + scroll_->verticalScrollBar()->sizeHint().width();
  preview_->setWidthLimit(screen()->availableGeometry().width() - around);
  // A scroll area does not take on its content's minimum width by itself. This is measured after
  // the width limit is set, so that the limited preview counts.
  scroll_->setMinimumWidth(scroll_->widget()->minimumSizeHint().width() +
                           scroll_->verticalScrollBar()->sizeHint().width());
  // Layouts cache their size hints. Both are dropped so that the minimum read next includes the
  // new scroll area width.
  content()->invalidate();
  QWidget::layout()->invalidate();
  setMinimumWidth(std::max(kMinimumWidth, QWidget::layout()->totalMinimumSize().width()));

  // takeAt() returns null once the layout is empty, which ends the loop. A layout item does not
  // own its widget, so both are deleted.
  while (auto* item = warnings_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto warnings = contrastWarnings(draft_, minimumContrast);
  for (const auto& warning : warnings) {
    auto* row = new QWidget;
    row->setObjectName("contrastWarning");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* dot = new QLabel;
    dot->setFixedSize(12, 12);
    dot->setStyleSheet(QString("background-color: %1; border-radius: 6px;")
                           .arg(QString::fromStdString(warning.color.hex())));
    line->addWidget(dot);
    line->addWidget(new QLabel(QString::fromStdString(roleLabel(warning.role))));
    line->addStretch();
    auto* ratio = new QLabel(QString::asprintf("%.1f:1", warning.ratio));
    ratio->setObjectName("contrastRatio");
    ratio->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ratio->setStyleSheet("color: #d9730d;");
    line->addWidget(ratio);
    warnings_->addWidget(row);
  }
  raise_->setVisible(!warnings.empty());
  allGood_->setVisible(warnings.empty());
  allGood_->setText(uiQText("All text colors reach 4.5:1 against the background."));
  for (const auto& refresh : colorRefreshers_) refresh();

  // Setting a slider emits valueChanged, which would call edit() and render() again from inside
  // this one. It would also write the rounded position back, turning a draft opacity of 0.853 into
  // 0.85. The blockers last until the function returns.
  const QSignalBlocker opacityBlocker(opacity_);
  const QSignalBlocker blurBlocker(blur_);
  opacity_->setValue(static_cast<int>(std::lround(draft_.backgroundOpacity() * 100)));
  opacityText_->setText(uiQText("Opacity") + "  " + QString::fromStdString(percentText(draft_.backgroundOpacity())));
  // While the opacity requires blur, the slider stops at 5 so blur cannot be dragged to zero. The
  // range is set before the value, because a blur of 0 would otherwise be held at an earlier
  // minimum of 5.
  blur_->setRange(draft_.backgroundOpacity() < TerminalTheme::blurRequiredBelowOpacity ? 5 : 0, 100);
  blur_->setValue(static_cast<int>(std::lround(draft_.blur() * 100)));
  blurText_->setText(uiQText("Blur") + "  " + QString::fromStdString(percentText(draft_.blur())));
  font_->setCurrentIndex(font_->findData(QString::fromStdString(draft_.fontName())));
  // Shows whole points, cutting off any fraction: 13.5 reads as 13. The integer cast also keeps
  // to_string() from printing decimals.
  sizeLabel_->setText(
      uiQText("Size: %1 pt", {std::to_string(static_cast<long long>(std::trunc(draft_.fontSize())))}));
  // The buttons switch off at the ends of the range: no smaller at 6 points, no larger at 72.
  smaller_->setEnabled(draft_.fontSize() > 6);
  larger_->setEnabled(draft_.fontSize() < 72);
}

}  // namespace cvl
