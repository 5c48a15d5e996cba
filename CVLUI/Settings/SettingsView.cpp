/*
 * Builds the settings dialog: a stack whose bottom page is a scrolling form, with subpages pushed
 * above it. Edits to plain settings go through commit, which changes the model and then lets
 * render read the controls back from it; lock and PIN changes go through the model's own calls,
 * which can report a problem. The model's settings and theme signals also lead to render, so
 * changes made elsewhere appear here. Sections supplied from outside fill layouts that the
 * constructor reserved, and each addition puts stacking and Tab order right again. A flag in the
 * model decides whether a sheet is open, with one sheet at a time.
 */
#include "CVLUI/Settings/SettingsView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUI/Settings/AboutLicenses.h"
#include "CVLUI/Settings/PINSetupView.h"
#include "CVLUI/Settings/TerminalInputSettingsView.h"
#include "CVLUI/Themes/ThemeListView.h"
#include "CVLUI/Trust/KnownHostsView.h"
#include "CVLUI/Widgets/AccessibleComboBox.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Themes/MonospacedFonts.h"

namespace cvl {

namespace {

// Combo box data for "no automatic lock", which the settings hold as an empty optional. It works
// as long as no real choice is -1 minutes.
constexpr std::int64_t kNever = -1;

// The item data render looks for when no default theme is stored; chooseDefaultTheme uses the same
// name the other way round.
QString clearDarkName() { return QString::fromStdString(TerminalTheme::clearDark().name()); }

// Tab brings the next field into view; a focused field that goes away (a button hidden once it
// has done its work) leaves the page where the user was reading.
class SettingsScrollArea final : public QScrollArea {
 protected:
  // Qt also moves the focus through this call when the focused widget is hidden, not just for the
  // Tab key.
  bool focusNextPrevChild(bool next) override {
    auto* leaving = QApplication::focusWidget();
    // Only a focused widget inside the page that is itself hidden, or lies in a hidden container,
    // takes the path below. Visibility is tested relative to the page, so a plain Tab press always
    // gets the usual scrolling.
    if (!leaving || !widget() || !widget()->isAncestorOf(leaving) || leaving->isVisibleTo(widget()))
      return QScrollArea::focusNextPrevChild(next);
    auto* bar = verticalScrollBar();
    // The base class scrolls the newly focused field into view, so the position is read before the
    // call and put back after it. The focus itself still moves.
    const int kept = bar->value();
    const bool moved = QScrollArea::focusNextPrevChild(next);
    bar->setValue(kept);
    return moved;
  }
};

}  // namespace

// Gives 60 and 1 wordings of their own and counts everything else in minutes: 5 becomes "5
// minutes" and 120 would become "120 minutes", not hours.
std::string SettingsView::lockIntervalLabel(std::optional<std::int64_t> minutes) {
  if (!minutes) return uiText("Never");
  if (*minutes == 60) return uiText("1 hour");
  if (*minutes == 1) return uiText("1 minute");
  return uiText("%1 minutes", {std::to_string(*minutes)});
}

std::string SettingsView::appVersionText(const std::optional<std::string>& version,
                                         const std::optional<std::string>& build) {
  // A missing value and an empty one both show as a dash, so version "1.2" without a build number
  // reads "1.2 (—)".
  const auto shown = [](const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : std::string("—");
  };
  return shown(version) + " (" + shown(build) + ")";
}

// Makes the flat row that leads to a subpage; the caller connects the click. "About & Licenses" is
// passed on as "About && Licenses  ›" and shows a single ampersand.
QPushButton* SettingsView::link(const QString& title, QVBoxLayout* into) {
  // A button reads "&" as a shortcut marker.
  auto* button = new QPushButton(QString(title).replace("&", "&&") + "  ›");
  button->setFlat(true);
  button->setStyleSheet("text-align: left;");
  into->addWidget(button);
  return button;
}

// The order of the steps counts: the stack and the form must exist before groups and slots are
// added, the order of adding is the order shown, and render comes last because it uses the
// controls of every group.
SettingsView::SettingsView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("settingsView");
  AccessibleComboBox::install();
  setWindowTitle(uiQText("Settings"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(520, 520);
  resize(580, 640);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  back_ = new QPushButton(uiQText("Settings"));
  back_->setText("‹ " + uiQText("Settings"));
  back_->setFlat(true);
  back_->hide();
  connect(back_, &QPushButton::clicked, this, &SettingsView::pop);
  header->addWidget(back_);
  title_ = new QLabel(uiQText("Settings"));
  auto titleFont = title_->font();
  titleFont.setBold(true);
  title_->setFont(titleFont);
  header->addStretch();
  header->addWidget(title_);
  header->addStretch();
  auto* done = new QPushButton(uiQText("Done"));
  done->setDefault(true);
  // Accepting ends in the dialog's finished signal, the one attach listens to for clearing the
  // model's flag.
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  header->addWidget(done);
  layout->addLayout(header);
  stack_ = new QStackedWidget;
  layout->addWidget(stack_);

  auto* scroll = new SettingsScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Tab goes from field to field; the area itself is no stop.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* root = new QWidget;
  form_ = new QVBoxLayout(root);
  scroll->setWidget(root);
  stack_->addWidget(scroll);
  // Reserves a place at the current end of the form. Because the empty layout already sits there,
  // a section added much later still appears between its neighbours rather than at the bottom.
  const auto slot = [this](Slot which) {
    auto* place = new QVBoxLayout;
    place->setContentsMargins(0, 0, 0, 0);
    form_->addLayout(place);
    slots_[which] = place;
  };

  auto* security = new SettingsGroup(uiQText("Security"));
  requireUnlock_ = new QCheckBox(uiQText("Require unlock"));
  security->rows()->addWidget(requireUnlock_);
  // The check boxes are connected through clicked, which setChecked does not emit. That lets
  // render set them from the model without writing the value back; toggled would fire there too.
  connect(requireUnlock_, &QCheckBox::clicked, this, &SettingsView::setRequireUnlock);
  securityProblem_ = new QLabel;
  securityProblem_->setObjectName("securityProblem");
  securityProblem_->setWordWrap(true);
  auto problemPalette = securityProblem_->palette();
  problemPalette.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
  securityProblem_->setPalette(problemPalette);
  securityProblem_->hide();
  security->rows()->addWidget(securityProblem_);
  // One container for the controls that matter only with the lock turned on, so render can show or
  // hide them together.
  lockRows_ = new QWidget;
  auto* lockLayout = new QVBoxLayout(lockRows_);
  lockLayout->setContentsMargins(0, 0, 0, 0);
  auto* autoLockRow = new QHBoxLayout;
  autoLockRow->addWidget(new QLabel(uiQText("Lock after inactivity")));
  autoLock_ = new QComboBox;
  autoLock_->setAccessibleName(uiQText("Lock after inactivity"));
  // Each item carries its minutes as a 64-bit number, with the sentinel in place of an empty
  // choice. render searches for the same type and the same sentinel.
  for (const auto& choice : AppSettings::autoLockChoices())
    autoLock_->addItem(QString::fromStdString(lockIntervalLabel(choice)), QVariant::fromValue(choice.value_or(kNever)));
  autoLockRow->addWidget(autoLock_, 1);
  lockLayout->addLayout(autoLockRow);
  // The activated signal comes from a choice by the user, not from an index set in code, so
  // selecting the stored value in render stores nothing.
  connect(autoLock_, &QComboBox::activated, this, [this](int index) {
    const auto value = autoLock_->itemData(index).toLongLong();
    commit([value](AppSettings& settings) {
      settings.autoLockMinutes = value == kNever ? std::nullopt : std::optional<std::int64_t>(value);
    });
  });
  lockOnBackground_ = new QCheckBox(uiQText("Lock when the screen locks or the computer sleeps"));
  lockLayout->addWidget(lockOnBackground_);
  connect(lockOnBackground_, &QCheckBox::clicked, this,
          [this](bool on) { commit([on](AppSettings& settings) { settings.lockOnBackground = on; }); });
  lockNow_ = new QPushButton(SymbolIcon::icon("lock"), uiQText("Lock Now"));
  lockLayout->addWidget(lockNow_, 0, Qt::AlignLeft);
  connect(lockNow_, &QPushButton::clicked, this, [this] { model_.lock().lockNow(); });
  security->rows()->addWidget(lockRows_);
  auto* pinRow = new QHBoxLayout;
  setPIN_ = new QPushButton(uiQText("Set PIN…"));
  changePIN_ = new QPushButton(uiQText("Change PIN…"));
  removePIN_ = new QPushButton(uiQText("Remove PIN"));
  // The three buttons share a row but are not shown together: render shows Set without a PIN, and
  // Change and Remove with one.
  for (auto* button : {setPIN_, changePIN_, removePIN_}) pinRow->addWidget(button);
  pinRow->addStretch();
  security->rows()->addLayout(pinRow);
  connect(setPIN_, &QPushButton::clicked, this, &SettingsView::openPINSetup);
  connect(changePIN_, &QPushButton::clicked, this, &SettingsView::openPINSetup);
  connect(removePIN_, &QPushButton::clicked, this, &SettingsView::removePIN);
  knownHostsLink_ = link(uiQText("Known Hosts and Certificate Authorities"), security->rows());
  // Every opening builds a fresh page; pop deletes it again, so no page state survives going back.
  connect(knownHostsLink_, &QPushButton::clicked, this, [this] {
    push(new KnownHostsView(model_), uiQText("Known Hosts and Certificate Authorities"));
  });
  security->addFooter(uiQText("Unlock with your login password or with an app PIN. While "
                              "locked, all content is hidden and open sessions stay connected."));
  form_->addWidget(security);

  slot(Slot::sync);
  slot(Slot::vaultBackup);
  slot(Slot::cloudImport);

  auto* privacy = new SettingsGroup(uiQText("Privacy"));
  hideFromCapture_ = new QCheckBox(uiQText("Hide from screen capture"));
  privacy->rows()->addWidget(hideFromCapture_);
  connect(hideFromCapture_, &QCheckBox::clicked, this,
          [this](bool on) { commit([on](AppSettings& settings) { settings.hideFromScreenCapture = on; }); });
  // The desktop offers no way to keep a window out of captures: say so, and only that.
  privacy->addFooter(
      uiQText("X11 and Wayland cannot keep windows out of screen captures: on this system the "
              "setting is kept but has no effect. Screenshots, screen recordings and screen sharing "
              "show CorvelSSH windows as they are."));
  privacy->addFooter(uiQText("Copied passwords and private keys are removed from the clipboard after 60 seconds, "
                             "unless you copied something else meanwhile. Public keys stay."));
  form_->addWidget(privacy);

  auto* appearance = new SettingsGroup(uiQText("Appearance"));
  auto* themeRow = new QHBoxLayout;
  themeRow->addWidget(new QLabel(uiQText("Default theme")));
  defaultTheme_ = new QComboBox;
  defaultTheme_->setAccessibleName(uiQText("Default theme"));
  themeRow->addWidget(defaultTheme_, 1);
  appearance->rows()->addLayout(themeRow);
  // The item data is the theme's reference, while the visible text is its name. The reference is
  // what gets stored.
  connect(defaultTheme_, &QComboBox::activated, this,
          [this](int index) { chooseDefaultTheme(defaultTheme_->itemData(index).toString().toStdString()); });
  themesLink_ = link(uiQText("Themes"), appearance->rows());
  connect(themesLink_, &QPushButton::clicked, this, [this] { push(new ThemeListView(model_), uiQText("Themes")); });
  minimumContrast_ = new QCheckBox(uiQText("Minimum contrast"));
  appearance->rows()->addWidget(minimumContrast_);
  connect(minimumContrast_, &QCheckBox::clicked, this,
          [this](bool on) { commit([on](AppSettings& settings) { settings.enforceMinimumContrast = on; }); });
  appearance->addFooter(
      uiQText("Minimum contrast brightens or darkens text colors just enough to reach 4.5:1 against the background."));
  form_->addWidget(appearance);

  auto* terminal = new SettingsGroup(uiQText("Terminal"));
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(new QLabel(uiQText("Font")));
  font_ = new QComboBox;
  font_->setAccessibleName(uiQText("Font"));
  // The first item has an invalid variant as its data, meaning "no font of its own". It must stay
  // at index 0, which render selects when no font name is stored.
  font_->addItem(uiQText("Theme font"), QVariant());
  for (const auto& family : monospacedFontFamilies())
    font_->addItem(QString::fromStdString(monospacedFontLabel(family)), QString::fromStdString(family));
  fontRow->addWidget(font_, 1);
  terminal->rows()->addLayout(fontRow);
  connect(font_, &QComboBox::activated, this, [this](int index) {
    const auto data = font_->itemData(index);
    // Invalid data turns into an empty optional and removes the override; a family name is stored
    // as it is.
    commit([name = data.isValid() ? std::optional(data.toString().toStdString()) : std::nullopt](
               AppSettings& settings) { settings.terminalFontName = name; });
  });
  auto* sizeRow = new QHBoxLayout;
  // Created without text: the wording depends on the size and on whether it is an override, so
  // render fills it in.
  fontSizeLabel_ = new QLabel;
  sizeRow->addWidget(fontSizeLabel_, 1);
  fontSmaller_ = new QPushButton("−");
  fontLarger_ = new QPushButton("+");
  fontSmaller_->setAccessibleName(uiQText("Decrease Font Size"));
  fontLarger_->setAccessibleName(uiQText("Increase Font Size"));
  for (auto* button : {fontSmaller_, fontLarger_}) {
    button->setFixedWidth(32);
    sizeRow->addWidget(button);
  }
  terminal->rows()->addLayout(sizeRow);
  connect(fontSmaller_, &QPushButton::clicked, this, [this] { stepFontSize(-1); });
  connect(fontLarger_, &QPushButton::clicked, this, [this] { stepFontSize(1); });
  useThemeSize_ = new QPushButton(uiQText("Use the Theme's Size"));
  terminal->rows()->addWidget(useThemeSize_, 0, Qt::AlignLeft);
  // Clearing the override lets fontSizeValue fall through to the theme's size again, and render
  // then hides this button.
  connect(useThemeSize_, &QPushButton::clicked, this,
          [this] { commit([](AppSettings& settings) { settings.terminalFontSize.reset(); }); });
  keyboardLink_ = link(uiQText("Keyboard & Autocomplete"), terminal->rows());
  connect(keyboardLink_, &QPushButton::clicked, this, [this] {
    push(new TerminalInputSettingsView(model_, CommandHistoryStore::shared()), uiQText("Keyboard & Autocomplete"));
  });
  // This place lies inside the Terminal group, so it is registered by hand; the slot helper would
  // append it to the form instead. For followShownOrder, whatever is added here counts as part of
  // the Terminal group.
  auto* remoteClipboard = new QVBoxLayout;
  remoteClipboard->setContentsMargins(0, 0, 0, 0);
  terminal->rows()->addLayout(remoteClipboard);
  slots_[Slot::remoteClipboard] = remoteClipboard;
  terminal->addFooter(uiQText("The font and size apply to every session and override the theme's.") + " " +
                      uiQText("Programs on a server (tmux, vim) can copy text to your clipboard; with “Ask”, each "
                              "host asks the first time."));
  form_->addWidget(terminal);

  slot(Slot::keyboardShortcuts);
  slot(Slot::sessionLogs);
  slot(Slot::assistant);
  // Titled sections collect here in the order they are added, after the reserved slots and before
  // About.
  extra_ = new QVBoxLayout;
  extra_->setContentsMargins(0, 0, 0, 0);
  form_->addLayout(extra_);

  auto* about = new SettingsGroup(uiQText("About"));
  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(new QLabel(uiQText("Version")));
  versionRow->addStretch();
  auto* version = new QLabel(QString::fromStdString(
      appVersionText(AppBuildInfo::version(), AppBuildInfo::buildNumber())));
  version->setObjectName("versionText");
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  versionRow->addWidget(version);
  about->rows()->addLayout(versionRow);
  aboutLink_ = link(uiQText("About & Licenses"), about->rows());
  connect(aboutLink_, &QPushButton::clicked, this,
          [this] { push(new AboutLicensesView, uiQText("About & Licenses")); });
  form_->addWidget(about);
  // Takes up spare height, so a form shorter than the sheet keeps its groups together at the top.
  form_->addStretch();

  // commit also calls render itself, so one edit may render twice. render must therefore stay a
  // plain read of the model that changes no setting.
  connect(&model_, &AppModel::settingsChanged, this, &SettingsView::render);
  connect(&model_, &AppModel::themesChanged, this, &SettingsView::render);
  render();
}

// Opens or closes the sheet to match the model's flag, on every change of the flag and once at the
// start. The connection has the window as its context and ends with it.
void SettingsView::attach(AppModel& model, QWidget* window, std::function<void(SettingsView&)> configure) {
  // Shared by the update and finished handlers, so both see the same current sheet. The inner
  // pointer also becomes null by itself if the sheet is destroyed together with its window.
  auto sheet = std::make_shared<QPointer<SettingsView>>();
  const auto update = [&model, window, configure, sheet] {
    // Asks for both the flag and the absence of a sheet, so a repeated signal with the flag still
    // set does not open a second one.
    if (model.showingSettings() && !*sheet) {
      auto* view = new SettingsView(model, window);
      view->setAttribute(Qt::WA_DeleteOnClose);
      // Runs before the sheet is shown: the sections are then in place from the start, and
      // followShownOrder may still choose the first focus.
      if (configure) configure(*view);
      // A closed sheet is deleted later: until then it must not stand in for the next one.
      QObject::connect(view, &QDialog::finished, &model, [&model, sheet] {
        // Cleared before the flag drops. Lowering the flag can lead straight back into update,
        // which would otherwise still find a sheet and close it again.
        sheet->clear();
        model.setShowingSettings(false);
      });
      *sheet = view;
      view->open();
    } else if (!model.showingSettings() && *sheet) {
      (*sheet)->close();
    }
  };
  QObject::connect(&model, &AppModel::showingSettingsChanged, window, update);
  // Covers a flag that was already set before the connection existed.
  update();
}

// The lookup throws for a slot without a layout. The constructor registers every current value of
// Slot, so a new value needs its place there as well.
void SettingsView::addSection(Slot slot, QWidget* section) {
  slots_.at(slot)->addWidget(section);
  followShownOrder();
}

namespace {

// Collects widgets depth first in layout order. It goes into nested layouts but not into widgets,
// so a whole group counts as one section, and spacers are passed over. Hidden widgets are
// included.
void shownWidgets(QLayout& layout, std::vector<QWidget*>& out) {
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    if (auto* widget = item->widget()) {
      out.push_back(widget);
    } else if (auto* nested = item->layout()) {
      shownWidgets(*nested, out);
    }
  }
}

}  // namespace

// Needed after each addition: a section created late comes last among the page's children and in
// the focus chain, even when its slot is near the top of the form.
void SettingsView::followShownOrder() {
  std::vector<QWidget*> sections;
  shownWidgets(*form_, sections);
  QWidget* page = form_->parentWidget();
  // Children are read in the order they are stacked; the sections never overlap.
  for (auto* section : sections) section->raise();
  // The Tab key goes through the sections in that order, each in its own order.
  const auto sectionOf = [&](QWidget* widget) {
    // Yields the index of the section that is or contains the widget. A widget outside all
    // sections gets the count itself and so sorts to the end.
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (sections[i] == widget || sections[i]->isAncestorOf(widget)) return i;
    }
    return sections.size();
  };
  std::vector<std::pair<std::size_t, QWidget*>> chain;
  // The focus chain is a ring through the whole window, so the walk starts at the page and stops
  // on returning to it. It keeps only the page's own Tab stops; a widget with a focus proxy is
  // left out because it passes the focus on.
  for (QWidget* at = page->nextInFocusChain(); at != page; at = at->nextInFocusChain()) {
    if (page->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && !at->focusProxy()) {
      chain.emplace_back(sectionOf(at), at);
    }
  }
  // Stability keeps the existing order within a section: stops from sections 0, 3, 1, 1 become 0,
  // 1, 1, 3, with the two from section 1 in the order they had.
  std::stable_sort(chain.begin(), chain.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Links neighbours pairwise from the second entry on, so a chain of none or one needs no special
  // case.
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
  // The sheet opens with the keyboard on its first control, not on Done.
  if (isVisible()) return;
  // Visibility is asked relative to the page, since nothing is really visible before the sheet
  // opens. Once it is open, the return above keeps a late section from pulling the focus away from
  // the user.
  for (const auto& [section, widget] : chain) {
    if (widget->isVisibleTo(page) && widget->isEnabled()) return widget->setFocus();
  }
}

void SettingsView::followSessionLogBrowser(SessionLogController& controller) {
  new SessionLogBrowserSheet(controller, this, [] { return true; });
}

// An empty symbol leaves out both the icon and the tooltip, and the content then fills the row
// alone.
void SettingsView::addSection(const QString& title, std::string_view symbol, QWidget* content) {
  auto* group = new SettingsGroup(title);
  if (!symbol.empty()) group->setToolTip(title);
  auto* row = new QHBoxLayout;
  if (!symbol.empty()) {
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::icon(symbol).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  row->addWidget(content, 1);
  group->rows()->addLayout(row);
  extra_->addWidget(group);
  followShownOrder();
}

void SettingsView::push(QWidget* page, const QString& title) {
  // The title travels with the page, so pop can restore it when this page comes to the top again.
  page->setProperty("pageTitle", title);
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  title_->setText(title);
  back_->show();
}

void SettingsView::pop() {
  // The form is the bottom page and is never popped; without this check a further call would empty
  // the stack.
  if (stack_->count() <= 1) return;
  auto* page = stack_->widget(stack_->count() - 1);
  // Removing a page from the stack does not delete it. Deletion waits for the event loop, so a
  // page whose own signal led here is not destroyed in the middle of its handler.
  stack_->removeWidget(page);
  page->deleteLater();
  auto* top = stack_->widget(stack_->count() - 1);
  stack_->setCurrentWidget(top);
  // With pages A and B above the form, popping B leaves two pages and shows A's stored title.
  // Popping A leaves one, which brings back "Settings" and hides the back button.
  title_->setText(stack_->count() > 1 ? top->property("pageTitle").toString() : uiQText("Settings"));
  back_->setVisible(stack_->count() > 1);
}

// Renders whatever the edit did, so a control the user has just moved falls back to the stored
// value if the model holds something else.
void SettingsView::commit(const std::function<void(AppSettings&)>& edit) {
  model_.changeSettings(edit);
  render();
}

// Separate from commit because the result arrives through a callback, possibly with a problem to
// show. An earlier message is cleared first.
void SettingsView::setRequireUnlock(bool enabled) {
  showSecurityProblem(std::nullopt);
  model_.setAppLockEnabled(enabled,
                           [view = QPointer<SettingsView>(this)](std::optional<std::string> problem) {
                             if (!view) return;
                             view->showSecurityProblem(problem);
                             view->render();
                           });
  // Puts the check box back to the stored state right away; until the model has taken the change,
  // the click alone does not count.
  render();
}

void SettingsView::showSecurityProblem(const std::optional<std::string>& problem) {
  securityProblem_->setText(problem ? QString::fromStdString(*problem) : QString());
  securityProblem_->setVisible(problem.has_value());
}

void SettingsView::chooseDefaultTheme(const std::string& reference) {
  // Choosing this theme is stored as an empty reference, the same as never having chosen one; any
  // other reference is stored as it is.
  const bool clearDark = reference == TerminalTheme::clearDark().name();
  commit([reference, clearDark](AppSettings& settings) {
    settings.defaultThemeRef = clearDark ? std::nullopt : std::optional(reference);
  });
}

// Asks the device owner first and removes the PIN only on success.
void SettingsView::removePIN() {
  showSecurityProblem(std::nullopt);
  model_.lock().confirmDeviceOwner(uiText("Remove the app PIN"),
                                   [model = QPointer<AppModel>(&model_),
                                    view = QPointer<SettingsView>(this)](const DeviceAuthResult& result) {
                                     if (result.kind == DeviceAuthResult::Case::success && model)
                                       model->removeAppPIN();
                                     if (result.kind == DeviceAuthResult::Case::failed && view)
                                       view->showSecurityProblem(result.message);
                                   });
}

// Returns without waiting for the user. The PIN sheet deletes itself on closing, so a caller must
// not hold on to the pointer past that.
PINSetupView* SettingsView::openPINSetup() {
  auto* sheet = new PINSetupView(model_, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
  return sheet;
}

// Starts from the size in effect, not just from an override: with a theme at 13 and none stored, a
// step of 1 stores 14. The result is kept within the allowed range.
void SettingsView::stepFontSize(int by) {
  const auto range = AppSettings::terminalFontSizeRange;
  const double size = std::clamp(fontSizeValue() + by, range.lowerBound, range.upperBound);
  commit([size](AppSettings& settings) { settings.terminalFontSize = size; });
}

// Takes the override first, then the default theme's size. If no theme entry is found, the
// built-in theme supplies the size, so there is always a number to show and step from.
double SettingsView::fontSizeValue() const {
  const auto& settings = model_.settings();
  if (settings.terminalFontSize) return *settings.terminalFontSize;
  const auto* entry = model_.themes().entry(settings.defaultThemeRef);
  return entry ? entry->theme.fontSize() : TerminalTheme::clearDark().fontSize();
}

std::string SettingsView::fontSizeLabel() const {
  // Cuts off the fraction for display only: 13.5 shows as 13, while the next step still starts
  // from 13.5.
  const auto whole = std::to_string(static_cast<long long>(std::trunc(fontSizeValue())));
  if (model_.settings().terminalFontSize) return uiText("Size: %1 pt", {whole});
  return uiText("Size: theme (%1 pt)", {whole});
}

// Copies the model's state into the controls. It must not call commit, which would call it again.
void SettingsView::render() {
  const auto& settings = model_.settings();
  // Keeps the three combo boxes silent until the function returns, as clearing, refilling and
  // selecting all move their index.
  const QSignalBlocker blockers[] = {QSignalBlocker(autoLock_), QSignalBlocker(defaultTheme_), QSignalBlocker(font_)};
  requireUnlock_->setChecked(settings.appLockEnabled);
  lockRows_->setVisible(settings.appLockEnabled);
  // A stored interval that is not among the choices yields index -1: the box then shows no
  // selection, and the setting stays as it is.
  autoLock_->setCurrentIndex(autoLock_->findData(QVariant::fromValue(settings.autoLockMinutes.value_or(kNever))));
  lockOnBackground_->setChecked(settings.lockOnBackground);
  setPIN_->setVisible(!settings.pinEnabled);
  changePIN_->setVisible(settings.pinEnabled);
  removePIN_->setVisible(settings.pinEnabled);
  hideFromCapture_->setChecked(settings.hideFromScreenCapture);

  // Refilled every time because the list of themes can change while the sheet is open; the
  // selection is therefore set after the items are in.
  defaultTheme_->clear();
  for (const auto& entry : model_.themes().entries)
    defaultTheme_->addItem(QString::fromStdString(entry.theme.name()), QString::fromStdString(entry.reference));
  defaultTheme_->setCurrentIndex(defaultTheme_->findData(
      settings.defaultThemeRef ? QString::fromStdString(*settings.defaultThemeRef) : clearDarkName()));
  minimumContrast_->setChecked(settings.enforceMinimumContrast);

  font_->setCurrentIndex(settings.terminalFontName ? font_->findData(QString::fromStdString(*settings.terminalFontName))
                                                   : 0);
  const auto range = AppSettings::terminalFontSizeRange;
  // The same limits as in stepFontSize, so a button is disabled exactly when its step could not
  // change the size.
  fontSmaller_->setEnabled(fontSizeValue() > range.lowerBound);
  fontLarger_->setEnabled(fontSizeValue() < range.upperBound);
  fontSizeLabel_->setText(QString::fromStdString(fontSizeLabel()));
  useThemeSize_->setVisible(settings.terminalFontSize.has_value());
}

}  // namespace cvl
