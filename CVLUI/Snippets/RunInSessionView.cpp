#include "CVLUI/Snippets/RunInSessionView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLCore/Remote/SnippetText.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/SnippetDelivery.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

RunInSessionView::RunInSessionView(AppModel& model, Snippet snippet, QWidget* parent)
    : SnippetRunSheet(model, snippet, QString::fromStdString(snippet.name), parent),
      picker_(new QComboBox),
      preview_(new QPlainTextEdit) {
  setObjectName("runInSessionView");

  auto* sessionSection = new QGroupBox;
  auto* sessionRows = new QFormLayout(sessionSection);
  picker_->setObjectName("sessionPicker");
  sessionRows->addRow(uiQText("Session"), picker_);
  chrome_->content()->addWidget(sessionSection);
  addVariables([this] { render(); });
  QVBoxLayout* previewRows = nullptr;
  auto* previewSection = formSection(uiQText("Preview"), &previewRows);
  preview_->setObjectName("preview");
  preview_->setReadOnly(true);
  preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  preview_->setMinimumHeight(60);
  preview_->setMaximumHeight(220);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  previewRows->addWidget(preview_);
  previewRows->addWidget(sectionFooter(
      uiQText("Run types each line followed by Return. Paste inserts the text; review it and press Return yourself.")));
  warning_ = warningRow(uiQText("The script contains control characters. Prefer Paste."), "controlWarning");
  previewRows->addWidget(warning_);
  chrome_->content()->addWidget(previewSection);

  cancel_ = chrome_->addAction(uiQText("Cancel"), RunChrome::Placement::cancellation, "cancel");
  paste_ = chrome_->addAction(uiQText("Paste"), RunChrome::Placement::primary, "paste");
  run_ = chrome_->addAction(uiQText("Run"), RunChrome::Placement::confirmation, "run");
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(run_, &QPushButton::clicked, this, [this] { deliver(renderedText(), false); });
  connect(paste_, &QPushButton::clicked, this, [this] { deliver(renderedText(), true); });
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    setSessionID(UUID::fromString(picker_->itemData(index).toString().toStdString()));
  });
  connect(&model_, &AppModel::sessionsChanged, this, [this] {
    watchSessions();
    render();
  });
  watchSessions();
  chooseInitialSession();
  render();
  resize(sizeHint());
}

std::vector<std::shared_ptr<TerminalSession>> RunInSessionView::connectedSessions() const {
  std::vector<std::shared_ptr<TerminalSession>> connected;
  for (const auto& session : model_.sessions()) {
    if (session->isConnected()) connected.push_back(session);
  }
  return connected;
}

std::shared_ptr<TerminalSession> RunInSessionView::targetSession() const {
  if (!sessionID_) return nullptr;
  for (const auto& session : model_.sessions()) {
    if (session->id() == *sessionID_ && session->isConnected()) return session;
  }
  return nullptr;
}

void RunInSessionView::setSessionID(std::optional<UUID> id) {
  sessionID_ = std::move(id);
  render();
}

QString RunInSessionView::previewText() const { return preview_->toPlainText(); }

void RunInSessionView::chooseInitialSession() {
  if (sessionID_) return;
  // The window's selected session, when it is connected; else the first connected one.
  if (const auto& selected = model_.selectedSessionID()) {
    for (const auto& session : model_.sessions()) {
      if (session->id() == *selected && session->isConnected()) {
        sessionID_ = session->id();
        return;
      }
    }
  }
  const auto connected = connectedSessions();
  if (!connected.empty()) sessionID_ = connected.front()->id();
}

void RunInSessionView::deliver(const std::optional<std::string>& text, bool paste) {
  if (!text) return;
  const auto session = targetSession();
  if (!session) return;
  cvl::deliver(paste ? SnippetDelivery::paste : SnippetDelivery::run, *text, *session);
  model_.setSelectedSessionID(session->id());
  accept();
}

void RunInSessionView::watchSessions() {
  for (const auto& connection : sessionConnections_) disconnect(connection);
  sessionConnections_.clear();
  for (const auto& session : model_.sessions()) {
    sessionConnections_.push_back(connect(session.get(), &TerminalSession::stateChanged, this, &RunInSessionView::render));
    sessionConnections_.push_back(connect(session.get(), &TerminalSession::titleChanged, this, &RunInSessionView::render));
  }
}

void RunInSessionView::render() {
  picker_->clear();
  for (const auto& session : connectedSessions()) {
    picker_->addItem(QString::fromStdString(session->title()), QString::fromStdString(session->id().uuidString()));
    if (sessionID_ && session->id() == *sessionID_) picker_->setCurrentIndex(picker_->count() - 1);
  }
  if (!targetSession()) picker_->setCurrentIndex(-1);
  const auto rendered = renderedText();
  const auto& preview = rendered ? *rendered : snippet_.script;
  if (preview_->toPlainText().toStdString() != preview) preview_->setPlainText(QString::fromStdString(preview));
  warning_->setVisible(SnippetText::containsControlCharacters(preview));
  const bool enabled = rendered && targetSession();
  run_->setEnabled(enabled);
  paste_->setEnabled(enabled);
}

RunInSessionView* openRunInSession(AppModel& model, const Snippet& snippet, QWidget* parent) {
  auto* view = new RunInSessionView(model, snippet, parent);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->open();
  return view;
}

}  // namespace cvl
