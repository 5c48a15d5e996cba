/*
 * Builds the question views of a connection (host key, password, server questions, agent use) and
 * the dialogs that carry them to the model. A view knows only a callback: its buttons and Return
 * or Escape end there, and PromptSheet's callback hands the answer to AppModel before it closes. A
 * sheet that ends another way looks its prompt up by id in the model's queue and refuses it if it
 * is still there. JobPromptSheets listens to the model's change signal and swaps the sheet for one
 * job accordingly. The order of answering, closing and deleting is what keeps a question from
 * being refused after it was answered.
 */
#include "CVLUI/Widgets/PromptViews.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QApplication>
#include "CVLBase/Text/VisibleText.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/CertificateText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

constexpr int kSymbolSize = 18;

// Plain text is forced because these labels show host names, key names and server prompts, which
// Qt would otherwise render as rich text if they looked like markup. The label has no parent yet;
// the layout it is added to gives it one.
QLabel* wrappingLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A symbol beside a wrapping text, optionally coloured.
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QColor& color = {},
                     double fontScale = 1.0, bool bold = false) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* image = new QLabel;
  const int size = static_cast<int>(kSymbolSize * fontScale);
  image->setPixmap(SymbolIcon::icon(symbol).pixmap(size, size));
  image->setAlignment(Qt::AlignTop);
  layout->addWidget(image);
  auto* label = wrappingLabel(text);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * fontScale);
  font.setBold(bold);
  label->setFont(font);
  // A default-constructed QColor is invalid, so callers that pass no colour keep the palette's own
  // text colour, in light and dark themes alike.
  if (color.isValid()) {
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  // The stretch gives the text all width the symbol leaves, so it wraps at the edge of the sheet.
  layout->addWidget(label, 1);
  return row;
}

QLabel* titleLabel(const QString& text) {
  auto* label = wrappingLabel(text);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLineEdit* secureField(const QString& placeholder) {
  auto* field = new QLineEdit;
  field->setEchoMode(QLineEdit::Password);
  field->setPlaceholderText(placeholder);
  return field;
}

const QColor kOrange(0xE0, 0x80, 0x00);
const QColor kRed(0xD0, 0x20, 0x20);

// The length is passed along, so the secret does not end at an embedded NUL. It counts UTF-8
// bytes, not characters: "é" gives two. Nothing is trimmed, since spaces can belong to a password.
SecretBytes secretOf(const QString& text) {
  const auto utf8 = text.toUtf8();
  return SecretBytes(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace

// --- PromptView ---

PromptView::PromptView(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
  rows_->setSpacing(14);
  rows_->setContentsMargins(20, 20, 20, 20);
}

// Receives the keys that the focused child has not used up; a line edit lets Return and Escape
// through. Both are accepted here because the QDialog around the view would otherwise handle them
// too, clicking its default button or calling reject().
void PromptView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      defaultAction();
      event->accept();
      return;
    case Qt::Key_Escape:
      if (hasCancelAction()) cancelAction();
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// The view is the connection's context object, so the action is dropped with the view. The button
// gets its parent only when the caller puts it in a layout that belongs to the view.
QPushButton* PromptView::addButton(const QString& title, std::function<void()> action) {
  auto* button = new QPushButton(title);
  // The view decides what Return does, not the dialog's default button.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  return button;
}

// --- HostKeyPromptView ---

HostKeyPromptView::HostKeyPromptView(HostKeyPrompt request, std::function<void(HostKeyUserChoice)> choose,
                                     QWidget* parent)
    : PromptView(parent), request_(std::move(request)), choose_(std::move(choose)) {
  const auto endpoint = request_.endpointText();
  // Adds the jump host line only when the request came by way of one. It captures the local
  // endpoint by reference, so it must not be kept beyond the constructor.
  const auto addRoute = [this, &endpoint] {
    if (const auto& via = request_.via) {
      rows()->addWidget(
          wrappingLabel(uiQText("%1 is the jump host \u201C%2\u201D on the way to \u201C%3\u201D.",
                                {endpoint, via->jumpHost, via->destination})));
    }
  };
  auto* buttons = new QHBoxLayout;
  // The kind decides the wording, the order of the buttons and which one is the default.
  // defaultAction() makes the same distinction through isChanged(), so the two must be changed
  // together.
  if (const auto* changed = std::get_if<HostKeyPrompt::Changed>(&request_.kind)) {
    rows()->addWidget(
        symbolLabel("exclamationmark.octagon.fill", uiQText("Host Key Changed"), kRed, 1.4, true));
    rows()->addWidget(wrappingLabel(
        uiQText("The key of %1 is different from the one you trusted. Someone may be intercepting the "
                "connection, or the server was reinstalled. Do not continue unless you know why it changed.",
                {endpoint})));
    addRoute();
    addFingerprintBox(uiQText("New key (%1)", {request_.algorithm}), request_.fingerprint);
    // There can be several trusted keys; they go below the new one, each with its own algorithm,
    // so that the fingerprints can be compared.
    for (const auto& record : changed->previous)
      addFingerprintBox(uiQText("Trusted key (%1)", {record.algorithm}), record.fingerprint);
    auto* replace = addButton(uiQText("Replace Key and Connect"),
                              [this] { choose_(HostKeyUserChoice::replace); });
    replace->setObjectName("replace");
    replace->setStyleSheet("color: #d02020;");
    buttons->addWidget(replace);
    // The stretch keeps the replacing button at the far left, away from Cancel at the right.
    buttons->addStretch();
    auto* cancel = addButton(uiQText("Cancel"), [this] { choose_(HostKeyUserChoice::cancel); });
    cancel->setObjectName("cancel");
    // Marks the button as the default for the eye and for the dialog; Return pressed in the view
    // goes through defaultAction(), which has to give the same choice.
    cancel->setDefault(true);
    buttons->addWidget(cancel);
  } else {
    rows()->addWidget(symbolLabel("questionmark.diamond", uiQText("Unknown Host"), {}, 1.4, true));
    rows()->addWidget(wrappingLabel(uiQText(
        "This is the first connection to %1. Check that the fingerprint matches the server before trusting it.",
        {endpoint})));
    addRoute();
    addFingerprintBox(uiQText("Fingerprint (%1)", {request_.algorithm}), request_.fingerprint);
    buttons->addStretch();
    auto* cancel = addButton(uiQText("Cancel"), [this] { choose_(HostKeyUserChoice::cancel); });
    cancel->setObjectName("cancel");
    buttons->addWidget(cancel);
    auto* trust = addButton(uiQText("Trust and Connect"), [this] { choose_(HostKeyUserChoice::trust); });
    trust->setObjectName("trust");
    trust->setDefault(true);
    buttons->addWidget(trust);
  }
  rows()->addLayout(buttons);
}

bool HostKeyPromptView::isChanged() const {
  return std::holds_alternative<HostKeyPrompt::Changed>(request_.kind);
}

// Return trusts an unknown host but cancels on a changed key, so replacing a trusted key takes a
// deliberate press of its button.
void HostKeyPromptView::defaultAction() {
  choose_(isChanged() ? HostKeyUserChoice::cancel : HostKeyUserChoice::trust);
}

void HostKeyPromptView::cancelAction() { choose_(HostKeyUserChoice::cancel); }

void HostKeyPromptView::addFingerprintBox(const QString& caption, const std::string& fingerprint) {
  auto* box = new QFrame;
  box->setObjectName("fingerprintBox");
  // The rule names the box by its object name because QLabel is itself a QFrame: a plain QFrame
  // rule would also paint the background behind the caption and the value.
  box->setStyleSheet("QFrame#fingerprintBox { background: rgba(128, 128, 128, 0.14); border-radius: 8px; }");
  auto* layout = new QVBoxLayout(box);
  layout->setSpacing(4);
  layout->setContentsMargins(10, 10, 10, 10);
  auto* captionLabel = wrappingLabel(caption);
  auto font = captionLabel->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  captionLabel->setFont(font);
  captionLabel->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(captionLabel);
  auto* value = wrappingLabel(QString::fromStdString(fingerprint));
  value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Lets the user select the fingerprint and copy it for a comparison elsewhere.
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setObjectName("fingerprint");
  layout->addWidget(value);
  rows()->addWidget(box);
}

// --- PasswordPromptView ---

PasswordPromptView::PasswordPromptView(PasswordRequest request,
                                       std::function<void(std::optional<PasswordAnswer>)> answer,
                                       QWidget* parent)
    : PromptView(parent), request_(std::move(request)), answer_(std::move(answer)) {
  // Points into request_, not into the constructor's parameter, which has been moved from by now.
  // Null means that an account password is asked for.
  const auto* passphrase = std::get_if<PasswordRequest::KeyPassphrase>(&request_.purpose);
  rows()->addWidget(titleLabel(passphrase ? uiQText("Key Passphrase") : uiQText("Password")));
  if (passphrase) {
    rows()->addWidget(wrappingLabel(uiQText("Enter the passphrase for the key %1 to connect to %2.",
                                            {"\"" + passphrase->keyName + "\"", request_.hostLabel})));
  } else {
    rows()->addWidget(wrappingLabel(uiQText("Enter the password for %1@%2 (%3).",
                                            {request_.username, request_.address, request_.hostLabel})));
  }
  if (!request_.refusedKeyNames.empty()) {
    // Quotes and joins the names for one sentence: two keys a and b become “a”, “b”. The comma
    // goes before every name but the first.
    std::string names;
    for (const auto& name : request_.refusedKeyNames) {
      if (!names.empty()) names += ", ";
      names += "\u201C" + name + "\u201D";
    }
    rows()->addWidget(symbolLabel(
        "key.slash",
        uiQText("The server refused the key %1 for %2. Its public key is probably not in "
                "~/.ssh/authorized_keys on the server; you can add it with Install Public Key.",
                {names, request_.username}),
        kOrange));
  }
  for (const auto& key : request_.keysElsewhere) {
    // A key without a name gets a sentence of its own, as the other one would show empty quotation
    // marks.
    rows()->addWidget(symbolLabel(
        "key.slash",
        key.name.empty() ? uiQText("This host's key is a TPM or device-only key of another computer: it stays "
                                   "there and is not on this one.")
                         : uiQText("The key %1 is a TPM or device-only key of another computer: it stays there "
                                   "and is not on this one.",
                                   {"\u201C" + key.name + "\u201D"}),
        kOrange));
  }
  for (const auto& refused : request_.refusedCertificates) {
    rows()->addWidget(symbolLabel(
        "checkmark.seal",
        uiQText("Certificate of %1: %2", {"\"" + refused.keyName + "\"", message(refused.problem)}), kOrange));
  }
  if (request_.isRetry)
    rows()->addWidget(symbolLabel("exclamationmark.triangle", uiQText("That did not work. Try again."), kOrange));
  secret_ = secureField(passphrase ? uiQText("Passphrase") : uiQText("Password"));
  rows()->addWidget(secret_);
  // Without permission to save there is no check box and save_ stays null, which submit() and
  // users of saveToggle() must expect.
  if (request_.canSave) {
    save_ = new QCheckBox(uiQText("Save password in the keyring"));
    rows()->addWidget(save_);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = addButton(uiQText("Cancel"), [this] { cancelAction(); });
  buttons->addWidget(cancel);
  connect_ = addButton(uiQText("Connect"), [this] { submit(); });
  connect_->setDefault(true);
  connect_->setEnabled(false);
  buttons->addWidget(connect_);
  rows()->addLayout(buttons);
  // Keeps Connect enabled exactly while the field has text; it starts disabled because the field
  // starts empty.
  QObject::connect(secret_, &QLineEdit::textChanged, connect_,
                   [this](const QString& text) { connect_->setEnabled(!text.isEmpty()); });
}

void PasswordPromptView::submit() {
  // Needed besides the disabled button: Return calls submit() through defaultAction() and does not
  // ask whether the button is enabled.
  if (secret_->text().isEmpty()) return;
  answer_(PasswordAnswer{secretOf(secret_->text()), save_ && save_->isChecked()});
}

// An empty optional means that the user gave up, as opposed to an answer with a secret in it.
void PasswordPromptView::cancelAction() { answer_(std::nullopt); }

void PasswordPromptView::showEvent(QShowEvent* event) {
  PromptView::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimised window
  // returns; the focus then stays where the user left it.
  if (event->spontaneous()) return;
  secret_->setFocus(Qt::OtherFocusReason);
}

// --- KeyboardInteractivePromptView ---

KeyboardInteractivePromptView::KeyboardInteractivePromptView(
    KeyboardInteractiveRequest request, std::function<void(std::optional<std::vector<SecretBytes>>)> answer,
    QWidget* parent)
    : PromptView(parent), request_(std::move(request)), answer_(std::move(answer)) {
  rows()->addWidget(titleLabel(uiQText("Sign In")));
  rows()->addWidget(wrappingLabel(uiQText("%1 asks %2 for:", {request_.hostLabel, request_.username})));
  // Fields are created in the order of the prompts, and answerAll() reads them in that order, so
  // an answer's position tells which prompt it belongs to.
  for (const auto& prompt : request_.prompts) {
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    // Cuts spaces and tabs at both ends: for "  Code: " first is 2 and last is 6, so five
    // characters, "Code:", remain. A blank or empty prompt finds nothing and shows an empty label,
    // yet it keeps its field, because the answers must match the prompts in number.
    const auto first = prompt.find_first_not_of(" \t");
    const auto last = prompt.find_last_not_of(" \t");
    const auto shown = first == std::string::npos ? std::string() : prompt.substr(first, last - first + 1);
    // The server's text, its control and format characters shown as escapes.
    auto* label = wrappingLabel(QString::fromStdString(Text::visible(shown)));
    label->setObjectName("promptText");
    block->addWidget(label);
    auto* field = secureField({});
    fields_.push_back(field);
    block->addWidget(field);
    rows()->addLayout(block);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(addButton(uiQText("Cancel"), [this] { cancelAction(); }));
  auto* proceed = addButton(uiQText("Continue"), [this] { answerAll(); });
  proceed->setDefault(true);
  buttons->addWidget(proceed);
  rows()->addLayout(buttons);
}

// Empty when the focus is outside the fields, for instance on a button.
std::optional<std::size_t> KeyboardInteractivePromptView::focusedIndex() const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->hasFocus()) return i;
  }
  return std::nullopt;
}

// With two fields, Return in the first (0 + 1 < 2) moves to the second; there 1 + 1 < 2 fails and
// all answers are sent. Without a focused field it answers at once.
void KeyboardInteractivePromptView::advance() {
  if (const auto index = focusedIndex(); index && *index + 1 < fields_.size()) {
    fields_[*index + 1]->setFocus(Qt::TabFocusReason);
    return;
  }
  answerAll();
}

// Return in a field moves on; elsewhere it answers at once, as the Continue button does.
void KeyboardInteractivePromptView::defaultAction() {
  if (focusedIndex())
    advance();
  else
    answerAll();
}

void KeyboardInteractivePromptView::cancelAction() { answer_(std::nullopt); }

// Sends one answer per prompt, empty fields included. A request without prompts yields an empty
// list, which differs from the empty optional that cancelAction() sends.
void KeyboardInteractivePromptView::answerAll() {
  std::vector<SecretBytes> answers;
  answers.reserve(fields_.size());
  for (const auto* field : fields_) answers.push_back(secretOf(field->text()));
  answer_(std::move(answers));
}

void KeyboardInteractivePromptView::showEvent(QShowEvent* event) {
  PromptView::showEvent(event);
  // A window restored by the desktop keeps what was typed.
  if (event->spontaneous()) return;
  // Showing the view anew from within the application starts with blank fields, so earlier secrets
  // do not reappear.
  for (auto* field : fields_) field->clear();
  if (!fields_.empty()) fields_.front()->setFocus(Qt::OtherFocusReason);
}

// --- AgentUsePromptView ---

AgentUsePromptView::AgentUsePromptView(AgentUseRequest request, std::function<void(AgentUseChoice)> choose,
                                       QWidget* parent)
    : PromptView(parent), choose_(std::move(choose)) {
  rows()->addWidget(symbolLabel("key.horizontal", uiQText("Agent Request"), {}, 1.25, true));
  rows()->addWidget(wrappingLabel(
      uiQText("A program on %1 wants to sign in somewhere with your key %2 through agent forwarding.",
              {request.hostLabel, "\"" + request.keyName + "\""})));
  auto* advice = wrappingLabel(
      uiQText("Allow only if you just started something that needs it, such as git or ssh on that server."));
  advice->setForegroundRole(QPalette::PlaceholderText);
  rows()->addWidget(advice);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(
      addButton(uiQText("Allow for This Session"), [this] { choose_(AgentUseChoice::allowForSession); }));
  buttons->addStretch();
  buttons->addWidget(addButton(uiQText("Deny"), [this] { cancelAction(); }));
  // The click goes through defaultAction(), so it and Return cannot drift apart; Deny shares
  // cancelAction() with Escape in the same way.
  auto* once = addButton(uiQText("Allow Once"), [this] { defaultAction(); });
  once->setDefault(true);
  buttons->addWidget(once);
  rows()->addLayout(buttons);
}

// Return grants a single use only; the grant for the session is given by its own button alone.
void AgentUsePromptView::defaultAction() { choose_(AgentUseChoice::allowOnce); }
void AgentUsePromptView::cancelAction() { choose_(AgentUseChoice::deny); }

// --- PromptSheet ---

PromptSheet::PromptSheet(AppModel& model, PendingPrompt prompt, QWidget* parent)
    : QDialog(parent), model_(&model), prompt_(std::move(prompt)) {
  setWindowModality(holdsWindow() ? Qt::WindowModal : Qt::NonModal);
  setWindowTitle(QApplication::applicationDisplayName());
  // Picks the view by the type of the request, and each view's callback ends in respond(). The
  // view becomes a child of this sheet, so the captured pointer stays valid as long as the view
  // exists. The last branch takes whatever type the others leave, so a new kind of request needs
  // its own branch before it.
  content_ = std::visit(
      [this](const auto& request) -> PromptView* {
        using T = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<T, HostKeyPrompt>) {
          return new HostKeyPromptView(request, [this](HostKeyUserChoice choice) { respond(choice); });
        } else if constexpr (std::is_same_v<T, PasswordRequest>) {
          return new PasswordPromptView(request, [this](std::optional<PasswordAnswer> answer) {
            respond(std::move(answer));
          });
        } else if constexpr (std::is_same_v<T, KeyboardInteractiveRequest>) {
          return new KeyboardInteractivePromptView(
              request, [this](std::optional<std::vector<SecretBytes>> answers) { respond(std::move(answers)); });
        } else {
          return new AgentUsePromptView(request, [this](AgentUseChoice choice) { respond(choice); });
        }
      },
      prompt_.request);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_);
  setMinimumWidth(440);
  resize(500, sizeHint().height());
  // Has to follow the creation of content_, which isDismissible() asks, and to come before the
  // sheet is shown, since changing the window flags hides a visible widget.
  if (!isDismissible()) setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
}

// Covers a sheet that is deleted without being closed, as JobPromptSheets does; done() is not run
// then.
PromptSheet::~PromptSheet() { cancelIfPending(); }

bool PromptSheet::isDismissible() const { return content_->isDismissible(); }

// A program on the server asks for signatures as often as it likes: its question never holds
// the window, so that the session's tab can be closed and the application quit meanwhile.
bool PromptSheet::holdsWindow() const { return !std::holds_alternative<AgentUseRequest>(prompt_.request); }

void PromptSheet::open() {
  // QDialog::open() makes the dialog window-modal itself, whatever was set before, so a question
  // that must leave the window free is shown with show().
  if (holdsWindow()) {
    QDialog::open();
  } else {
    show();
  }
}

// A prompt that is no longer in the queue was answered or withdrawn, and nothing is sent for it,
// so repeated calls do no harm. The loop is left right after the answer, because answering may
// change the list it walks. Without a model there is nobody to answer.
void PromptSheet::cancelIfPending() {
  if (!model_) return;
  for (const auto& queued : model_->prompts()) {
    if (queued.id == prompt_.id) {
      model_->answerPrompt(prompt_, refusalResponse(prompt_.request));
      return;
    }
  }
}

void PromptSheet::respond(PendingPrompt::Response response) {
  // The answer must go out before accept(): that runs done(), whose cancelIfPending() would refuse
  // a question still in the queue.
  if (model_) model_->answerPrompt(prompt_, std::move(response));
  accept();
}

// A dismissible sheet closes here and done() sends the refusal. For a changed host key the view's
// cancel action runs instead, so the model gets an explicit Cancel through respond(), which then
// closes the sheet.
void PromptSheet::reject() {
  if (isDismissible()) {
    QDialog::reject();
  } else if (content_->hasCancelAction()) {
    content_->cancelAction();
  }
}

// Both accept() and reject() end here, which makes it the one place to catch a sheet closed
// without a choice.
void PromptSheet::done(int result) {
  QDialog::done(result);
  cancelIfPending();
}

void PromptSheet::closeEvent(QCloseEvent* event) {
  if (!isDismissible()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

JobPromptSheets::JobPromptSheets(AppModel& model, QWidget* anchor, std::optional<UUID> jobID)
    : QObject(anchor), model_(model), anchor_(anchor), jobID_(jobID) {
  // Followed after the answering call has returned, so a sheet is never deleted inside its
  // own button handler.
  connect(&model_, &AppModel::promptsChanged, this, &JobPromptSheets::follow, Qt::QueuedConnection);
  // The signal reports only later changes, so a question that is already queued is picked up here.
  follow();
}

// The sheet's parent is the anchor's window, not this object, so it would otherwise stay open.
// Deleting a null pointer does nothing.
JobPromptSheets::~JobPromptSheets() { delete sheet_; }

// Changing the job while its question is still queued deletes that sheet, and with it refuses the
// question. An empty id leaves no sheet.
void JobPromptSheets::setJobID(std::optional<UUID> jobID) {
  jobID_ = jobID;
  follow();
}

void JobPromptSheets::follow() {
  const auto prompt = jobID_ ? model_.prompt(*jobID_) : std::nullopt;
  // Deleting the sheet clears the QPointer, so the next test can open the following question in
  // the same pass: when A is answered and B is next, A's sheet goes and B's appears. A sheet for
  // the same id is left alone, with what was typed in it. If the deletion sends a refusal, the
  // queued connection keeps the resulting signal from re-entering this method.
  if (sheet_ && (!prompt || sheet_->prompt().id != prompt->id)) delete sheet_;
  if (prompt && !sheet_) {
    sheet_ = new PromptSheet(model_, *prompt, anchor_->window());
    sheet_->open();
  }
}

}  // namespace cvl
