#include "CVLUI/Assistant/AISettingsSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Assistant/SpeechDictation.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

constexpr const char* kConsoleAddress = "https://console.anthropic.com/settings/keys";

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

AISettingsSection::AISettingsSection(AppModelAI& model, QWidget* parent)
    : QGroupBox(uiQText("AI Commands"), parent), model_(model) {
  auto& ai = model_.ai();
  auto* layout = new QVBoxLayout(this);

  toggle_ = new QCheckBox(uiQText("Generate commands with AI"));
  connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
    if (on) {
      askConsent();
    } else {
      model_.ai().turnOff();
      model_.ai().setPromptSessionID(std::nullopt);
    }
    render();
  });
  layout->addWidget(toggle_);

  rows_ = new QWidget;
  auto* form = new QFormLayout(rows_);
  provider_ = new QLabel;
  form->addRow(uiQText("Provider"), provider_);
  modelPicker_ = new QComboBox;
  connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
    model_.ai().setModel(modelPicker_->itemData(index).toString().toStdString());
  });
  form->addRow(uiQText("Model"), modelPicker_);

  savedRows_ = new QWidget;
  auto* saved = new QVBoxLayout(savedRows_);
  saved->setContentsMargins(0, 0, 0, 0);
  saved->addWidget(new QLabel(uiQText("Saved in the vault")));
  auto* savedButtons = new QHBoxLayout;
  testKey_ = new QPushButton(uiQText("Test Key"));
  testKey_->setFlat(true);
  connect(testKey_, &QPushButton::clicked, this, &AISettingsSection::startKeyTest);
  keyStatus_ = new QLabel;
  keyStatus_->setWordWrap(true);
  testing_ = new QProgressBar;
  testing_->setRange(0, 0);
  testing_->setTextVisible(false);
  testing_->setMaximumWidth(48);
  auto* replace = new QPushButton(uiQText("Replace\u2026"));
  replace->setFlat(true);
  connect(replace, &QPushButton::clicked, this, [this] {
    editingKey_ = true;
    render();
  });
  removeKey_ = new QPushButton(uiQText("Remove"));
  removeKey_->setFlat(true);
  removeKey_->setStyleSheet("color: #c62828");
  connect(removeKey_, &QPushButton::clicked, this, &AISettingsSection::removeKey);
  savedButtons->addWidget(testKey_);
  savedButtons->addWidget(testing_);
  savedButtons->addWidget(keyStatus_, 1);
  savedButtons->addWidget(replace);
  savedButtons->addWidget(removeKey_);
  saved->addLayout(savedButtons);

  entryRows_ = new QWidget;
  auto* entry = new QVBoxLayout(entryRows_);
  entry->setContentsMargins(0, 0, 0, 0);
  keyField_ = new QLineEdit;
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(uiQText("API key"));
  // Its row's label names the rows around it, not the field.
  keyField_->setAccessibleName(uiQText("API key"));
  connect(keyField_, &QLineEdit::returnPressed, this, &AISettingsSection::saveKey);
  connect(keyField_, &QLineEdit::textChanged, this, [this] { render(); });
  entry->addWidget(keyField_);
  auto* entryButtons = new QHBoxLayout;
  saveKey_ = new QPushButton(uiQText("Save Key"));
  saveKey_->setFlat(true);
  connect(saveKey_, &QPushButton::clicked, this, &AISettingsSection::saveKey);
  cancelKey_ = new QPushButton(uiQText("Cancel"));
  cancelKey_->setFlat(true);
  connect(cancelKey_, &QPushButton::clicked, this, [this] {
    keyField_->clear();
    editingKey_ = false;
    render();
  });
  entryButtons->addWidget(saveKey_);
  entryButtons->addWidget(cancelKey_);
  entryButtons->addStretch();
  entry->addLayout(entryButtons);
  entry->addWidget(makeFootnote(
      uiQText("Create a key in the Anthropic Console (%1). It is stored in the keyring and synced "
              "end-to-end encrypted like "
              "your passwords; it is included in .corvel exports, never in JSON exports.",
              {kConsoleAddress})));
  auto* keyRows = new QWidget;
  auto* keyLayout = new QVBoxLayout(keyRows);
  keyLayout->setContentsMargins(0, 0, 0, 0);
  keyLayout->addWidget(savedRows_);
  keyLayout->addWidget(entryRows_);
  form->addRow(uiQText("API key"), keyRows);

  dictationPicker_ = new QComboBox;
  dictationPicker_->addItem(uiQText("System language"), QString());
  dictationPicker_->addItem(uiQText("Romanian"), QString("ro-RO"));
  dictationPicker_->addItem(uiQText("English"), QString("en-US"));
  // Languages without an installed speech model stay listed, marked as such.
  for (int index = 0; index < dictationPicker_->count(); ++index) {
    if (SpeechDictation::canDictate(dictationPicker_->itemData(index).toString().toStdString())) continue;
    dictationPicker_->setItemText(
        index, uiQText("%1 (no speech model installed)", {dictationPicker_->itemText(index).toStdString()}));
  }
  connect(dictationPicker_, &QComboBox::activated, this, [this](int index) {
    model_.ai().setDictationLocale(dictationPicker_->itemData(index).toString().toStdString());
  });
  form->addRow(uiQText("Dictation language"), dictationPicker_);
  layout->addWidget(rows_);

  layout->addWidget(makeFootnote(
      uiQText("Describe what you want and get one command, inserted without pressing Enter. Requests "
              "go directly from this "
              "device to the provider with your own API key; we never see them. Sent: your request "
              "and the server's OS. "
              "Terminal lines only when you attach them for that request, with anything that looks "
              "like a password, key or "
              "token removed. Passwords and keys are never sent.")));
  layout->addStretch();

  connect(&ai, &AICommandController::settingsChanged, this, &AISettingsSection::render);
  connect(&ai, &AICommandController::keyTestChanged, this, &AISettingsSection::render);
  render();
}

void AISettingsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshHasKey();
}

void AISettingsSection::render() {
  const auto& ai = model_.ai();
  const auto& settings = ai.settings();
  toggle_->setChecked(settings.isActive());
  rows_->setVisible(settings.isActive());
  provider_->setText(q(AIProviderIDs::displayName(settings.provider)));

  const QSignalBlocker block(modelPicker_);
  modelPicker_->clear();
  if (const auto provider = ai.providerFactory()(settings.provider)) {
    for (const auto& option : provider->models()) modelPicker_->addItem(q(option.name), q(option.id));
  }
  modelPicker_->setCurrentIndex(modelPicker_->findData(q(settings.model)));

  const bool savedState = hasKey_ && !editingKey_;
  savedRows_->setVisible(savedState);
  entryRows_->setVisible(!savedState);
  cancelKey_->setVisible(editingKey_);
  saveKey_->setEnabled(!isWorking() && !keyField_->text().trimmed().isEmpty() &&
                       !keyField_->text().remove(' ').remove('\t').isEmpty());
  removeKey_->setEnabled(!isWorking());

  using Case = AICommandController::KeyTestState::Case;
  const auto& test = ai.keyTest();
  testKey_->setEnabled(!isWorking() && test.kind != Case::testing);
  testing_->setVisible(isWorking() || test.kind == Case::testing);
  switch (test.kind) {
    case Case::idle:
      keyStatus_->clear();
      break;
    case Case::testing:
      keyStatus_->clear();
      break;
    case Case::passed:
      keyStatus_->setStyleSheet("color: #2e7d32");
      keyStatus_->setText("\u2714 " + uiQText("The key works."));
      break;
    case Case::failed:
      keyStatus_->setStyleSheet("color: #c62828");
      keyStatus_->setText(q(test.error ? test.error->message() : std::string()));
      break;
  }

  const QSignalBlocker blockLocale(dictationPicker_);
  dictationPicker_->setCurrentIndex(dictationPicker_->findData(q(settings.dictationLocale.value_or(""))));
}

void AISettingsSection::askConsent() {
  const auto name = AIProviderIDs::displayName(model_.ai().settings().provider);
  auto* box = new QMessageBox(
      QMessageBox::Question, uiQText("Send requests to %1?", {name}),
      uiQText(
          "When you ask for a command, your request and the server's OS go directly from this device to %1, "
          "under its privacy policy, using your API key. Terminal content is sent only if you attach it. "
          "Nothing "
          "goes through CorvelSSH's developers.",
          {name}),
      QMessageBox::NoButton, this);
  auto* turnOn = box->addButton(uiQText("Turn On"), QMessageBox::AcceptRole);
  box->addButton(uiQText("Cancel"), QMessageBox::RejectRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  consent_ = box;
  connect(box, &QMessageBox::finished, this, [this, box, turnOn] {
    consent_ = nullptr;
    if (box->clickedButton() == turnOn) model_.ai().turnOn();
    render();
  });
  box->open();
}

template <class F>
auto AISettingsSection::whileWorking(F done) {
  ++working_;
  render();
  return [self = QPointer<AISettingsSection>(this), done = std::move(done)](auto&&... outcome) {
    if (!self) return;
    --self->working_;
    done(std::forward<decltype(outcome)>(outcome)...);
    self->render();
  };
}

void AISettingsSection::saveKey() {
  if (isWorking()) return;
  model_.saveAIKey(keyField_->text().toStdString(), whileWorking([this](bool saved) {
                     if (!saved) return;
                     keyField_->clear();
                     editingKey_ = false;
                     refreshHasKey();
                     startKeyTest();
                   }));
}

void AISettingsSection::startKeyTest() {
  model_.loadAIKey(whileWorking([this](std::optional<std::string> key) { model_.ai().testKey(key); }));
}

void AISettingsSection::removeKey() {
  if (isWorking()) return;
  model_.deleteAIKey(whileWorking([this](std::exception_ptr error) {
    if (error) model_.reportErrorText(ErrorText::message(error));
    model_.ai().resetKeyTest();
    refreshHasKey();
  }));
}

void AISettingsSection::refreshHasKey() {
  model_.loadAIKey([self = QPointer<AISettingsSection>(this)](std::optional<std::string> key) {
    if (!self) return;
    self->hasKey_ = key.has_value();
    self->render();
  });
}

}  // namespace cvl
