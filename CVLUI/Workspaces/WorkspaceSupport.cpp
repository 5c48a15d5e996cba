/*
 * Connects the model's workspace state to Qt dialogs and keyboard focus. The save prompt follows a
 * flag of the workspace manager: raising it opens the dialog, and the dialog's end lowers it,
 * which comes back to refreshPrompt() to remove the dialog. A click on another session's terminal
 * is noticed by an application-wide event filter, which selects that session; the selection signal
 * then leads to selectionChanged(), which gives the terminal the keyboard.
 */
#include "CVLUI/Workspaces/WorkspaceSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Workspaces/WorkspaceTemplate.h"

namespace cvl {

// --- SaveTemplatePrompt ---

SaveTemplatePrompt::SaveTemplatePrompt(const QString& name, QWidget* parent) : QDialog(parent) {
  setWindowTitle(uiQText("Save Layout as Template"));
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(uiQText("Save Layout as Template"));
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  layout->addWidget(title);
  auto* message = new QLabel(uiQText("The template keeps the panes and their hosts. Opening it connects all of them."));
  message->setWordWrap(true);
  layout->addWidget(message);
  name_ = new QLineEdit(name);
  name_->setPlaceholderText(uiQText("Name"));
  name_->setAccessibleName(uiQText("Name"));
  layout->addWidget(name_);
  auto* buttons = new QDialogButtonBox;
  cancel_ = buttons->addButton(uiQText("Cancel"), QDialogButtonBox::RejectRole);
  save_ = buttons->addButton(uiQText("Save"), QDialogButtonBox::AcceptRole);
  save_->setDefault(true);
  layout->addWidget(buttons);
  // Save is available only while the name can be normalized. The constructor also calls this once
  // at its end, because textChanged isn't emitted for the name passed in.
  const auto refresh = [this] {
    save_->setEnabled(WorkspaceTemplate::normalizedName(name_->text().toStdString()).has_value());
  };
  connect(name_, &QLineEdit::textChanged, this, refresh);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (save_->isEnabled()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  refresh();
}

// --- WorkspaceSupport ---

WorkspaceSupport::WorkspaceSupport(AppModel& model, QWidget& content)
    : QObject(&content), model_(model), content_(content) {
  connect(&model_.workspaces(), &WorkspaceManager::showingSaveTemplateChanged, this,
          &WorkspaceSupport::refreshPrompt);
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &WorkspaceSupport::selectionChanged);
  PaneFocus::install(model_);
  // The flag may have been raised before the signal was connected, so it is read once here.
  refreshPrompt();
}

void WorkspaceSupport::refreshPrompt() {
  const bool showing = model_.workspaces().showingSaveTemplate();
  if (!showing) {
    if (prompt_) {
      auto* prompt = prompt_.data();
      // Cleared before hiding, so a nested call finds no prompt to close again. deleteLater() is
      // needed because this can run inside the dialog's own finished signal, through the flag it
      // lowers.
      prompt_ = nullptr;
      prompt->hide();
      prompt->deleteLater();
    }
    return;
  }
  if (prompt_) return;
  // Starts with the name last typed, which templateName_ takes over on each edit, so cancelling
  // doesn't lose it.
  prompt_ = new SaveTemplatePrompt(templateName_, &content_);
  connect(prompt_->nameField(), &QLineEdit::textChanged, this, [this](const QString& text) { templateName_ = text; });
  connect(prompt_, &QDialog::accepted, this, &WorkspaceSupport::saveTemplate);
  // Either button closes the prompt and lowers the flag.
  connect(prompt_, &QDialog::finished, this, [this] { model_.workspaces().setShowingSaveTemplate(false); });
  prompt_->open();
}

void WorkspaceSupport::saveTemplate() {
  // A name the model doesn't save stays for the next prompt.
  if (model_.saveWorkspaceTemplate(templateName_.toStdString())) templateName_.clear();
}

void WorkspaceSupport::selectionChanged() {
  model_.rememberFocus();
  const auto& id = model_.selectedSessionID();
  const auto session = id ? model_.session(*id) : nullptr;
  if (!session || !session->terminalView()) return;
  // Also the context object of the queued call below, which Qt drops if the terminal is destroyed
  // first.
  auto* terminal = session->terminalView();
  // The pane is laid out after this change; its terminal takes the keyboard once it shows.
  QMetaObject::invokeMethod(
      terminal,
      [terminal] {
        if (terminal->isVisible() && !terminal->hasFocus()) terminal->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

// --- PaneFocus ---

namespace {

// Watches mouse presses across the application and returns false for each event, so widgets still
// get their clicks. The application is its parent and deletes it.
class ClickMonitor : public QObject {
 public:
  explicit ClickMonitor(AppModel& model) : QObject(QCoreApplication::instance()), model(&model) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    // Double-clicks count because the second press of a quick pair arrives as one. The widget
    // check makes the cast to QWidget below valid, as the filter also sees events of objects that
    // aren't widgets.
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) || !watched->isWidgetType())
      return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    // A press travels up to the parents of the widget it was given to; it is looked at once.
    const Seen seen{press->timestamp(), press->globalPosition(), press->button()};
    if (last && *last == seen) return false;
    last = seen;
    PaneFocus::focusClickedSession(static_cast<QWidget*>(watched)->window(), press->globalPosition(), model.data());
    return false;
  }

  struct Seen {
    quint64 timestamp;
    QPointF position;
    Qt::MouseButton button;
    bool operator==(const Seen&) const = default;
  };

  QPointer<AppModel> model;
  std::optional<Seen> last;
};

// Cleared when the application that owns the monitor goes, so a later application gets its own.
QPointer<ClickMonitor>& installedMonitor() {
  static QPointer<ClickMonitor> monitor;
  return monitor;
}

}  // namespace

// Needs the application object to exist. While an earlier model is alive, a call with another one
// changes nothing.
void PaneFocus::install(AppModel& model) {
  auto& monitor = installedMonitor();
  if (monitor) {
    // One monitor per process; it serves the model of the day once the former one is gone.
    if (!monitor->model) monitor->model = &model;
    return;
  }
  monitor = new ClickMonitor(model);
  QCoreApplication::instance()->installEventFilter(monitor);
}

bool PaneFocus::isInstalled() { return !installedMonitor().isNull(); }

void PaneFocus::focusClickedSession(const QWidget* window, QPointF globalPosition, AppModel* model) {
  if (!model || !window) return;
  const auto& selected = model->selectedSessionID();
  for (const auto& session : model->sessions()) {
    if (session->id() == selected) continue;
    const QWidget* view = session->terminalView();
    // A press in another window, such as a dialog over the panes, doesn't select the pane beneath
    // it.
    if (!view || !view->isVisible() || view->window() != window) continue;
    const QPointF point = view->mapFromGlobal(globalPosition);
    // The right and bottom edges are excluded: in a view 200 wide, x = 199.5 is inside and 200 is
    // not, so panes that adjoin don't both match on their shared edge.
    if (point.x() >= 0 && point.y() >= 0 && point.x() < view->width() && point.y() < view->height()) {
      model->setSelectedSessionID(session->id());
      return;
    }
  }
}

}  // namespace cvl
