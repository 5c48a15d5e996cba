/*
 * Puts a server's clipboard request to the user and lets the settings change the standing answer.
 * The banner keeps no copy of the question: refresh() redraws it from the session's pending write
 * whenever the session or the library signals a change, and a button click only hands the answer
 * to the model. The settings rows work the same way against the model's preferences, writing on a
 * user's action and reading back on the change signals. Two free functions at the top build the
 * text that the banner shows.
 */
#include "CVLUI/Session/RemoteClipboardViews.h"

#include <QBoxLayout>
#include <QColor>
#include <QPalette>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLBase/Text/VisibleText.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string clipboardWritePreview(const std::string& text, int lengthLimit) {
  // Escapes are written before the cut, so the limit bounds what is displayed: a control character
  // that turns into an escape of several characters uses up that many.
  const std::string shown = Text::visible(text);
  const auto limit = static_cast<std::size_t>(lengthLimit);
  const std::string start = Text::characterCount(shown) > limit ? Text::prefixCharacters(shown, limit) + "…" : shown;
  // Counted on the original text, not on the escaped one. With a limit of 60, 100 plain letters
  // show as 60 letters, “…” and “(100 characters)”.
  const std::size_t length = Text::characterCount(text);
  return length == 1 ? uiText("“%1” (1 character)", {start})
                     : uiText("“%1” (%2 characters)", {start, std::to_string(length)});
}

std::string refusedWritesText(int refusedWrites) {
  // Zero or less gives an empty string, which refresh() takes as the sign to leave out the second
  // line.
  if (refusedWrites < 1) return {};
  return refusedWrites == 1 ? uiText("1 more write was refused while this question was open")
                            : uiText("%1 more writes were refused while this question was open",
                                     {std::to_string(refusedWrites)});
}

RemoteClipboardBanner::RemoteClipboardBanner(AppModel& model, std::shared_ptr<TerminalSession> session,
                                             QWidget* parent)
    : SessionCard(10, parent), model_(model), session_(std::move(session)) {
  setObjectName("remoteClipboardBanner");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(SymbolIcon::icon("doc.on.clipboard").pixmap(16, 16));
  header->addWidget(icon);
  message_ = new QLabel;
  QFont font = message_->font();
  font.setWeight(QFont::DemiBold);
  message_->setFont(font);
  // Left to itself a QLabel guesses the format, and a title or clipboard text that looks like HTML
  // would be rendered as markup.
  message_->setTextFormat(Qt::PlainText);
  header->addWidget(message_, 1);
  layout->addLayout(header);
  preview_ = new QLabel;
  preview_->setTextFormat(Qt::PlainText);
  preview_->setWordWrap(true);
  layout->addWidget(preview_);
  buttons_ = new QBoxLayout(QBoxLayout::LeftToRight);
  buttons_->setSpacing(6);
  // Makes the click handler for one answer. `value` is captured by copy because this call has long
  // returned when the button is clicked.
  auto answer = [this](RemoteClipboardAnswer value) {
    return [this, value] { model_.answerRemoteClipboardWrite(value, *session_); };
  };
  allowOnce_ = new QPushButton(uiQText("Allow Once"));
  always_ = new QPushButton(uiQText("Always for This Host"));
  deny_ = new QPushButton(uiQText("Deny for This Host"));
  QPalette denying = deny_->palette();
  denying.setColor(QPalette::ButtonText, QColor(0xd0, 0x30, 0x2f));
  deny_->setPalette(denying);
  connect(allowOnce_, &QPushButton::clicked, this, answer(RemoteClipboardAnswer::allowOnce));
  connect(always_, &QPushButton::clicked, this, answer(RemoteClipboardAnswer::alwaysForHost));
  connect(deny_, &QPushButton::clicked, this, answer(RemoteClipboardAnswer::denyForHost));
  for (auto* button : {allowOnce_, always_, deny_}) buttons_->addWidget(button);
  buttons_->addStretch();
  layout->addLayout(buttons_);
  // The title and the library matter as well as the pending write, since either can change the
  // name in the message. The refresh() at the end covers a write that was already pending when the
  // banner was made.
  connect(session_.get(), &TerminalSession::pendingClipboardWriteChanged, this, &RemoteClipboardBanner::refresh);
  connect(session_.get(), &TerminalSession::titleChanged, this, &RemoteClipboardBanner::refresh);
  connect(&model_, &AppModel::libraryChanged, this, &RemoteClipboardBanner::refresh);
  refresh();
}

QString RemoteClipboardBanner::message() const { return message_->text(); }

QString RemoteClipboardBanner::preview() const { return preview_->text(); }

// Index 0 is Allow Once, 1 Always, 2 Deny; any other index gives null.
QPushButton* RemoteClipboardBanner::button(int index) const {
  const QPushButton* all[] = {allowOnce_, always_, deny_};
  return index >= 0 && index < 3 ? const_cast<QPushButton*>(all[index]) : nullptr;
}

void RemoteClipboardBanner::refresh() {
  // The session's title is the fallback; the label of the saved host replaces it when the session
  // belongs to a host that the library still holds.
  std::string source = session_->title();
  if (const auto host = model_.hostIDForSession(*session_)) {
    for (const auto& saved : model_.library().hosts) {
      if (saved.id == *host) source = saved.label;
    }
  }
  message_->setText(uiQText("%1 wants to copy to your clipboard", {source}));
  const auto& pending = session_->pendingClipboardWrite();
  // With nothing pending the preview keeps its last text, which the hidden banner does not show.
  if (pending) {
    std::string shown = clipboardWritePreview(pending->text, 60);
    if (const std::string refused = refusedWritesText(pending->refusedWrites); !refused.empty()) shown += "\n" + refused;
    preview_->setText(QString::fromStdString(shown));
  }
  setVisible(pending.has_value());
}

void RemoteClipboardBanner::fitButtons(int available) {
  // 20 is the layout's left and right margin, 10 each, and every button counts with a gap of 6.
  // Buttons of 90, 150 and 140 pixels need 20 + 96 + 156 + 146 = 418. The banner's own maximum
  // width caps the space even in a wide window.
  int needed = 20;
  for (auto* button : {allowOnce_, always_, deny_}) needed += button->sizeHint().width() + 6;
  buttons_->setDirection(needed <= std::min(available, maximumWidth()) ? QBoxLayout::LeftToRight
                                                                        : QBoxLayout::TopToBottom);
}

// --- RemoteClipboardSettingsRows ---

RemoteClipboardSettingsRows::RemoteClipboardSettingsRows(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* layout = new QFormLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  picker_ = new QComboBox;
  // Each entry carries its mode as item data, so the code finds entries by mode and their order
  // can change freely.
  picker_->addItem(uiQText("Ask"), static_cast<int>(RemoteClipboardPreferences::Mode::ask));
  picker_->addItem(uiQText("Always Allow"), static_cast<int>(RemoteClipboardPreferences::Mode::always));
  picker_->addItem(uiQText("Never"), static_cast<int>(RemoteClipboardPreferences::Mode::never));
  layout->addRow(uiQText("Clipboard writes from servers (OSC 52)"), picker_);
  forget_ = new QPushButton;
  layout->addRow(QString(), forget_);
  // `activated` fires for a user's choice and not for setCurrentIndex(), so refresh() can move the
  // selection without writing the mode back.
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    model_.remoteClipboard().setMode(static_cast<RemoteClipboardPreferences::Mode>(picker_->itemData(index).toInt()));
  });
  connect(forget_, &QPushButton::clicked, this, [this] { model_.remoteClipboard().forgetHostChoices(); });
  auto& preferences = model_.remoteClipboard();
  connect(&preferences, &RemoteClipboardPreferences::modeChanged, this, &RemoteClipboardSettingsRows::refresh);
  connect(&preferences, &RemoteClipboardPreferences::hostChoicesChanged, this, &RemoteClipboardSettingsRows::refresh);
  refresh();
}

void RemoteClipboardSettingsRows::refresh() {
  const auto& preferences = model_.remoteClipboard();
  picker_->setCurrentIndex(picker_->findData(static_cast<int>(preferences.mode())));
  const auto count = preferences.hostChoices().size();
  forget_->setText(uiQText("Forget Host Answers (%1)", {std::to_string(count)}));
  forget_->setVisible(count > 0);
}

}  // namespace cvl
