/*
 * Builds the host sheet and the smaller sheet for one port forward, both of which edit a draft
 * rather than the stored record. The host constructor builds every section once, and refresh()
 * then decides from the connection kind, the group's inherited values and the library which
 * sections show and what their pickers hold. User edits write to draft_ and call the refresh
 * function that covers what they affect. refreshing_ marks the time when check boxes are set by
 * code, so that their signals are not taken for clicks. Saving runs on a worker with copies and
 * returns the host's id and error.
 */
#include "CVLUI/Hosts/HostEditorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "CVLBase/Date/Date.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Records/Tag.h"
#include "CVLSSH/Serial/SerialPortDirectory.h"
#include "CVLSSH/Serial/SerialPortError.h"
#include "CVLSSH/Serial/SerialShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Hosts/HostPickers.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/Widgets/AccessibleComboBox.h"
#include "CVLUI/Widgets/ScrollWheelGuard.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Hosts/DraftText.h"
#include "CVLUIModel/Hosts/HostEditorSave.h"
#include "CVLUIModel/Hosts/Inheritance.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Widgets/LegibleColor.h"

namespace cvl {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

QLabel* footerLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The window colour as the style shades it inside a section's frame, where the notes stand.
QColor sectionFill(const QPalette& palette) {
  // The shade depends on the style, so a real group box is drawn off screen and its middle pixel,
  // (32, 32) of 64 by 64, is read. The image is first filled with the window colour, which is what
  // remains if the style paints nothing inside the frame.
  QGroupBox box;
  box.setPalette(palette);
  box.resize(64, 64);
  QImage image(box.size(), QImage::Format_RGB32);
  image.fill(palette.color(QPalette::Window));
  box.render(&image);
  return image.pixelColor(box.width() / 2, box.height() / 2);
}

// The form's warnings are orange, darkened or lightened just enough to be read on the form,
// inside its sections as well as outside them.
void showAsWarning(QLabel* label, bool warning) {
  // The same label can switch back and forth, as the connection type's note does. Only the role is
  // put back here; the orange stays in the label's palette but is unused while the role is
  // PlaceholderText.
  if (!warning) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return;
  }
  QPalette palette = label->palette();
  // Both backgrounds are passed because a warning may stand directly on the window or within a
  // section, and the orange has to be readable on either.
  palette.setColor(QPalette::WindowText, legibleOn(QColor(0xff, 0x95, 0x00),
                                                   {palette.color(QPalette::Window), sectionFill(palette)}));
  label->setPalette(palette);
  label->setForegroundRole(QPalette::WindowText);
}

QLineEdit* lineEdit(const std::string& text, const QString& name) {
  auto* field = new QLineEdit(q(text));
  field->setObjectName(name);
  return field;
}

// A value that no entry carries gives index -1, which leaves the box without a choice. Callers
// that must show such a value add an entry for it first.
void selectData(QComboBox* box, const QVariant& value) { box->setCurrentIndex(box->findData(value)); }

// No id becomes an empty string, the same data the first entry of the id pickers carries, so
// selectData() lands on "None" or "Inherited".
QString idText(const std::optional<UUID>& id) { return id ? q(id->uuidString()) : QString(); }

// The order here is the order of the entries in the connection type picker.
const std::vector<HostConnectionKind> kAvailableKinds = {HostConnectionKind::ssh, HostConnectionKind::mosh,
                                                         HostConnectionKind::telnet, HostConnectionKind::serial,
                                                         HostConnectionKind::local};

}  // namespace

// Works on its own draft and hands the finished rule to done_, so the caller's list changes only
// on a successful Save. The base class is initialised before existing is moved, which is why the
// title can still test it.
PortForwardEditorView::PortForwardEditorView(PortForwardDraft draft, std::optional<PortForwardRule> existing,
                                             std::function<void(PortForwardRule)> done, QWidget* parent)
    : EditorChrome(existing ? uiQText("Edit Port Forward") : uiQText("New Port Forward"), uiQText("Save"),
                   [this] { return saveRule(); }, parent),
      draft_(std::move(draft)),
      existing_(std::move(existing)),
      done_(std::move(done)),
      exposure_(new QLabel) {
  auto* form = new QFormLayout;
  auto* kind = new QComboBox;
  kind->addItem(uiQText("Local"), static_cast<int>(PortForwardKind::local));
  kind->addItem(uiQText("Remote"), static_cast<int>(PortForwardKind::remote));
  kind->addItem(uiQText("Dynamic (SOCKS)"), static_cast<int>(PortForwardKind::dynamic));
  // Selected before the signal is connected further down, so setting the starting value does not
  // run the handler.
  selectData(kind, static_cast<int>(draft_.kind));
  auto* label = lineEdit(draft_.label, "forwardLabel");
  auto* bindAddress = lineEdit(draft_.bindAddress, "forwardBindAddress");
  auto* bindPort = lineEdit(draft_.bindPort, "forwardBindPort");
  auto* destination = lineEdit(draft_.destinationHost, "forwardDestination");
  auto* destinationPort = lineEdit(draft_.destinationPort, "forwardDestinationPort");
  auto* autoStart = new QCheckBox(uiQText("Start when connected"));
  autoStart->setChecked(draft_.autoStart);
  exposure_->setText(uiQText("This listener can be reached from other devices on the network."));
  showAsWarning(exposure_, true);
  exposure_->setWordWrap(true);
  form->addRow(uiQText("Type"), kind);
  form->addRow(uiQText("Label"), label);
  form->addRow(uiQText("Listen Address"), bindAddress);
  form->addRow(uiQText("Listen Port"), bindPort);
  form->addRow(uiQText("Destination"), destination);
  form->addRow(uiQText("Destination Port"), destinationPort);
  form->addRow(autoStart);
  form->addRow(exposure_);
  content()->addLayout(form);
  // Copied into each slot that needs it, so it holds only pointers and `this`. A dynamic forward
  // has no fixed destination, so both destination rows go, labels included; the text in them stays
  // in the draft and is back when the type is changed again. The exposure warning depends on the
  // draft as a whole, so the listen address runs this too.
  auto update = [this, form, destination, destinationPort] {
    const bool dynamic = draft_.kind == PortForwardKind::dynamic;
    form->setRowVisible(destination, !dynamic);
    form->setRowVisible(destinationPort, !dynamic);
    exposure_->setVisible(draft_.exposesToNetwork());
  };
  connect(kind, &QComboBox::currentIndexChanged, this, [this, kind, update] {
    draft_.kind = static_cast<PortForwardKind>(kind->currentData().toInt());
    update();
  });
  connect(label, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.label = s(text); });
  connect(bindAddress, &QLineEdit::textEdited, this, [this, update](const QString& text) {
    draft_.bindAddress = s(text);
    update();
  });
  connect(bindPort, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.bindPort = s(text); });
  connect(destination, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.destinationHost = s(text); });
  connect(destinationPort, &QLineEdit::textEdited, this,
          [this](const QString& text) { draft_.destinationPort = s(text); });
  connect(autoStart, &QCheckBox::toggled, this, [this](bool on) { draft_.autoStart = on; });
  update();
}

bool PortForwardEditorView::saveRule() {
  try {
    // makeRule() runs before done_ is entered, so a draft it rejects by throwing does not reach
    // the caller. An exception from either lands in the error row. A new rule has no host to take
    // over and passes a default-constructed UUID.
    done_(draft_.makeRule(existing_ ? existing_->hostID : UUID(), existing_));
    return true;
  } catch (const std::exception& error) {
    setError(q(ErrorText::message(error)));
    return false;
  }
}

// The order matters: every section is built before refresh() runs, because refresh() uses widgets
// from all of them without testing for null. For the same reason each build function sets its
// starting values before it connects the signals that would call refresh(). The base class reads
// draft.id for the title before the draft is moved into draft_.
HostEditorView::HostEditorView(AppModel& model, HostDraft draft, QWidget* parent)
    : EditorChrome(draft.id ? uiQText("Edit Host") : uiQText("New Host"), uiQText("Save"),
                   AsyncAction([this](std::function<void(bool)> finish) { saveHost(std::move(finish)); }),
                   parent),
      model_(model),
      draft_(std::move(draft)) {
  setObjectName("hostEditor");
  AccessibleComboBox::install();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  form_ = new QVBoxLayout(body);
  scroll->setWidget(body);
  content()->addWidget(scroll, 1);
  // Gives the content area the spare height of the sheet, so that the scroll area grows with the
  // window. If the outer layout is not a box layout, nothing is changed.
  if (auto* frame = qobject_cast<QBoxLayout*>(layout())) frame->setStretchFactor(content(), 1);

  buildKindSection();
  buildConnectionSection();
  buildKindSettings();
  buildAuthentication();
  buildTags();
  buildSecurity();
  buildEnvironment();
  buildSessionLog();
  buildRoute();
  buildAppearance();
  QFormLayout* notesForm = nullptr;
  addSection(uiQText("Notes"), notesForm);
  notes_ = new QPlainTextEdit(q(draft_.notes));
  notes_->setMinimumHeight(60);
  notes_->setObjectName("hostNotes");
  notesForm->addRow(notes_);
  // QPlainTextEdit has no signal for user edits alone; textChanged also fires for text set by
  // code. The first text is set before this connection and so does not come through here.
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] { draft_.notes = s(notes_->toPlainText()); });
  form_->addStretch();

  connect(&model_, &AppModel::libraryChanged, this, &HostEditorView::refresh);
  refresh();
}


// Creates a titled box with a form and hands the form back through the reference. The footer, if
// given, is added at once as the first row; sections with a footer must therefore place their
// fields with insertRow(), since addRow() would put them below it.
QGroupBox* HostEditorView::addSection(const QString& header, QFormLayout*& form, const QString& footer) {
  // The connection type's section has no header of its own; it goes by its picker's name.
  auto* box = new QGroupBox(header == uiQText("Connection Type") ? QString() : header);
  // The header doubles as the section's key: section() and visibleSections() compare or return
  // this name. A lookup must use the same text as here, and refresh() uses most results without a
  // null test, so a renamed header has to be changed in both places.
  box->setObjectName(header);
  form = new QFormLayout(box);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  if (!footer.isEmpty()) form->addRow(footerLabel(footer));
  form_->addWidget(box);
  sections_.push_back(box);
  return box;
}

// Null means the section was not built, as with the session log of a host that has not been
// stored.
QGroupBox* HostEditorView::section(const QString& header) const {
  for (auto* box : sections_) {
    if (box->objectName() == header) return box;
  }
  return nullptr;
}

QStringList HostEditorView::visibleSections() const {
  QStringList titles;
  for (auto* box : sections_) {
    // isHidden() tells whether the box itself was hidden, whereas isVisible() is also false while
    // the sheet has not been shown, so this gives the right list before the first show.
    if (!box->isHidden()) titles << box->objectName();
  }
  return titles;
}

void HostEditorView::buildKindSection() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Connection Type"), form);
  kind_ = new QComboBox;
  kind_->setObjectName("connectionType");
  for (auto kind : kAvailableKinds) kind_->addItem(q(title(kind)), q(std::string(rawValue(kind))));
  if (!connectionKind(draft_.connectionKind)) {
    // The host holds a kind this build cannot connect with; the picker still shows it.
    const auto name = uiText("Unknown (%1)", {Text::prefixCharacters(draft_.connectionKind, 32)});
    // The shown name is cut to 32 characters, but the data holds the kind whole, so choosing the
    // entry again puts the host's own value back into the draft.
    kind_->addItem(uiQText("%1 (not available here)", {name}), q(draft_.connectionKind));
  }
  // Must come before the connection below: its handler calls refresh(), which needs sections that
  // are not built at this point.
  selectData(kind_, q(draft_.connectionKind));
  kindNote_ = footerLabel({});
  kindNote_->setObjectName("connectionTypeNote");
  form->addRow(uiQText("Connection Type"), kind_);
  form->addRow(kindNote_);
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
    draft_.connectionKind = s(kind_->currentData().toString());
    // The device list is read again whenever the serial section comes on screen.
    if (draft_.connectionKind == "serial") devices_ = SerialPortDirectory::availablePorts();
    refresh();
  });
}

void HostEditorView::buildConnectionSection() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Connection"), form);
  label_ = lineEdit(draft_.label, "hostLabel");
  address_ = lineEdit(draft_.address, "hostAddress");
  port_ = lineEdit(draft_.port, "hostPort");
  username_ = lineEdit(draft_.username, "hostUsername");
  group_ = new GroupPicker;
  group_->setObjectName("hostGroup");
  form->addRow(uiQText("Label"), label_);
  form->addRow(uiQText("Address"), address_);
  form->addRow(uiQText("Port"), port_);
  form->addRow(uiQText("Username"), username_);
  form->addRow(uiQText("Group"), group_);
  address_->setPlaceholderText(QStringLiteral("example.com"));
  connect(label_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.label = s(text); });
  // refresh() shows the address as the placeholder of an empty label and asks again whether the
  // draft can be saved, so each keystroke runs it.
  connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.address = s(text);
    refresh();
  });
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.port = s(text); });
  connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.username = s(text); });
  // Another group can bring another inherited username, port, identity and theme, so the
  // placeholders and the "Inherited" entries have to be worked out again.
  connect(group_, &GroupPicker::selectionEdited, this, [this](const std::optional<UUID>& id) {
    draft_.groupID = id;
    refresh();
  });
}

// Builds the serial, local and Mosh sections whatever the host's kind is; refresh() shows the one
// that applies. The device path and the shell are both kept in draft_.address, the same field the
// Address row edits, so switching kinds carries the text along and refresh() copies it into the
// field then on screen.
void HostEditorView::buildKindSettings() {
  QFormLayout* serial = nullptr;
  addSection(uiQText("Serial Port"), serial,
             uiQText("Usually 115200 8N1 without flow control. The port is opened for this session only."));
  device_ = new QComboBox;
  device_->setObjectName("serialDevice");
  auto* refreshButton = new QToolButton;
  refreshButton->setIcon(SymbolIcon::icon("arrow.clockwise"));
  refreshButton->setToolTip(uiQText("Refresh"));
  refreshButton->setAutoRaise(true);
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(device_, 1);
  deviceRow->addWidget(refreshButton);
  serial->insertRow(0, uiQText("Device"), deviceRow);
  // A device the list does not show (a by-id link, a Bluetooth port) is typed as a path.
  devicePath_ = lineEdit(draft_.address, "serialDevicePath");
  devicePath_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
  serial->insertRow(1, uiQText("Device Path"), devicePath_);
  deviceProblem_ = footerLabel({});
  deviceProblem_->setObjectName("serialDeviceProblem");
  deviceProblem_->setForegroundRole(QPalette::NoRole);
  deviceProblem_->setStyleSheet("color: #d02020");
  serial->insertRow(2, deviceProblem_);
  // Reads the ports again but leaves the chosen address alone; refreshDevices() then marks it as
  // connected or not.
  connect(refreshButton, &QToolButton::clicked, this, [this] {
    devices_ = SerialPortDirectory::availablePorts();
    refreshDevices();
  });
  connect(device_, &QComboBox::activated, this, [this] {
    draft_.address = s(device_->currentData().toString());
    refresh();
  });
  // Typing a path and picking a device write the same draft field, and refresh() brings the other
  // widget into line.
  connect(devicePath_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.address = s(text);
    refresh();
  });
  baud_ = new QComboBox;
  baud_->setObjectName("serialBaudRate");
  std::vector<std::int64_t> rates(SerialSettings::commonBaudRates.begin(), SerialSettings::commonBaudRates.end());
  // A stored rate missing from the common ones would leave the picker without a choice, so it is
  // added and the list sorted again. If 12345 is stored and not common, it appears between its
  // neighbours by size.
  if (std::find(rates.begin(), rates.end(), draft_.serialSettings.baudRate) == rates.end()) {
    rates.push_back(draft_.serialSettings.baudRate);
    std::sort(rates.begin(), rates.end());
  }
  for (auto rate : rates) baud_->addItem(QString::number(rate), QVariant::fromValue<qlonglong>(rate));
  selectData(baud_, QVariant::fromValue<qlonglong>(draft_.serialSettings.baudRate));
  dataBits_ = new QComboBox;
  for (int bits : {8, 7, 6, 5}) dataBits_->addItem(QString::number(bits), QVariant::fromValue<qlonglong>(bits));
  selectData(dataBits_, QVariant::fromValue<qlonglong>(draft_.serialSettings.dataBits));
  parity_ = new QComboBox;
  parity_->addItem(uiQText("None"), "none");
  parity_->addItem(uiQText("Even"), "even");
  parity_->addItem(uiQText("Odd"), "odd");
  selectData(parity_, q(draft_.serialSettings.parity));
  stopBits_ = new QComboBox;
  for (int bits : {1, 2}) stopBits_->addItem(QString::number(bits), QVariant::fromValue<qlonglong>(bits));
  selectData(stopBits_, QVariant::fromValue<qlonglong>(draft_.serialSettings.stopBits));
  flow_ = new QComboBox;
  flow_->addItem(uiQText("None"), "none");
  flow_->addItem(uiQText("Hardware (RTS/CTS)"), "rtsCts");
  flow_->addItem(uiQText("Software (XON/XOFF)"), "xonXoff");
  selectData(flow_, q(draft_.serialSettings.flowControl));
  serial->insertRow(3, uiQText("Baud Rate"), baud_);
  serial->insertRow(4, uiQText("Data Bits"), dataBits_);
  serial->insertRow(5, uiQText("Parity"), parity_);
  serial->insertRow(6, uiQText("Stop Bits"), stopBits_);
  serial->insertRow(7, uiQText("Flow Control"), flow_);
  serialChangeNote_ =
      footerLabel(uiQText("The open session keeps its line settings; the change applies at the next "
                          "connection."));
  serialChangeNote_->setObjectName("serialChangeNote");
  showAsWarning(serialChangeNote_, true);
  serial->insertRow(8, serialChangeNote_);
  // Kept as the mark that refreshSerialNotes() compares with, so changing a setting and then
  // changing it back makes the note disappear.
  openedSerialSettings_ = draft_.serialSettings;
  auto number = [](QComboBox* box) { return static_cast<std::int64_t>(box->currentData().toLongLong()); };
  // Wraps a change to the line settings into a slot that applies it and then updates the notes.
  // `change` is captured by value because the returned slot lives on in the connection after this
  // function has ended. The `auto` parameter lets each picker pass its own lambda.
  const auto edited = [this](auto change) {
    return [this, change] {
      change(draft_.serialSettings);
      refreshSerialNotes();
    };
  };
  connect(baud_, &QComboBox::activated, this,
          edited([this, number](auto& line) { line.baudRate = number(baud_); }));
  connect(dataBits_, &QComboBox::activated, this,
          edited([this, number](auto& line) { line.dataBits = number(dataBits_); }));
  connect(stopBits_, &QComboBox::activated, this,
          edited([this, number](auto& line) { line.stopBits = number(stopBits_); }));
  connect(parity_, &QComboBox::activated, this,
          edited([this](auto& line) { line.parity = s(parity_->currentData().toString()); }));
  connect(flow_, &QComboBox::activated, this,
          edited([this](auto& line) { line.flowControl = s(flow_->currentData().toString()); }));
  // The change note depends on whether a session of this host is connected, so it also has to
  // follow sessions that start or end while the sheet is open.
  connect(&model_, &AppModel::sessionsChanged, this, &HostEditorView::refreshSerialNotes);

  QFormLayout* local = nullptr;
  addSection(uiQText("Local Terminal"), local,
                              uiQText("Leave empty to use your login shell. The shell starts in your home folder."));
  // An empty address is a meaningful value for this kind: it stands for the login shell, as the
  // placeholder says.
  shell_ = lineEdit(draft_.address, "localShell");
  shell_->setPlaceholderText(uiQText("Login shell"));
  local->insertRow(0, uiQText("Shell"), shell_);
  connect(shell_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.address = s(text);
    refresh();
  });

  QFormLayout* mosh = nullptr;
  addSection(uiQText("Mosh"), mosh);
  moshServer_ = lineEdit(draft_.moshSettings.serverPath.value_or(""), "moshServerPath");
  moshServer_->setPlaceholderText(QStringLiteral("mosh-server"));
  moshPorts_ = lineEdit(draft_.moshSettings.portRange.value_or(""), "moshPortRange");
  moshPorts_->setPlaceholderText(QStringLiteral("60000:61000"));
  mosh->addRow(uiQText("Server Path"), moshServer_);
  mosh->addRow(uiQText("UDP Ports"), moshPorts_);
  // An emptied field is stored as no value instead of an empty string, so "not set" has a single
  // form in the draft. The port range below is treated alike.
  connect(moshServer_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.moshSettings.serverPath = text.isEmpty() ? std::nullopt : std::optional(s(text));
  });
  connect(moshPorts_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.moshSettings.portRange = text.isEmpty() ? std::nullopt : std::optional(s(text));
  });
}

void HostEditorView::buildAuthentication() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Authentication"), form,
             uiQText("Order tried: this host's key, the identity's key, this host's password, the identity's password. "
                     "If none works you are asked for a password."));
  identity_ = new QComboBox;
  identity_->setObjectName("hostIdentity");
  key_ = new QComboBox;
  key_->setObjectName("hostKey");
  password_ = new QLineEdit(q(draft_.newPassword.value_or("")));
  password_->setEchoMode(QLineEdit::Password);
  password_->setObjectName("hostPassword");
  forgetPassword_ = new QCheckBox(uiQText("Forget saved password"));
  forgetPassword_->setChecked(draft_.removePassword);
  keyElsewhereNote_ =
      footerLabel(uiQText("This host's key is a TPM or device-only key of another computer: it stays "
                          "there and is not on this one. Choose a key of this computer to log in "
                          "from here."));
  keyElsewhereNote_->setObjectName("hostKeyElsewhere");
  // Rows 0 to 4 are inserted above the footer, which addSection() has already put in the form.
  form->insertRow(0, uiQText("Identity"), identity_);
  form->insertRow(1, uiQText("Key"), key_);
  form->insertRow(2, QString(), keyElsewhereNote_);
  form->insertRow(3, uiQText("Password"), password_);
  form->insertRow(4, QString(), forgetPassword_);
  connect(identity_, &QComboBox::activated, this, [this] {
    draft_.identityID = UUID::fromString(s(identity_->currentData().toString()));
    refresh();
  });
  connect(key_, &QComboBox::activated, this, [this] {
    draft_.keyID = UUID::fromString(s(key_->currentData().toString()));
    refresh();
  });
  // Typing a password cancels a pending removal, so the draft does not ask for both at once.
  // Clearing the field again gives no new password, and the removal stays off.
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.newPassword = text.isEmpty() ? std::nullopt : std::optional(s(text));
    draft_.removePassword = false;
    refresh();
  });
  connect(forgetPassword_, &QCheckBox::toggled, this, [this](bool on) {
    // refresh() sets this box from the draft, and that emits toggled as well. With removal ticked,
    // typing a password turns removePassword off, refresh() unticks the box, and the signal ends
    // here instead of starting refresh() inside itself.
    if (refreshing_) return;
    draft_.removePassword = on;
    refresh();
  });
}

void HostEditorView::buildTags() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Tags"), form);
  // The toggles get a widget and layout of their own, so refreshTags() can empty and refill them
  // without touching the new-tag row below.
  auto* toggles = new QWidget;
  tagToggles_ = new QVBoxLayout(toggles);
  tagToggles_->setContentsMargins(0, 0, 0, 0);
  form->addRow(toggles);
  newTag_ = new QLineEdit;
  newTag_->setPlaceholderText(uiQText("New tag"));
  newTag_->setObjectName("newTag");
  addTag_ = new QPushButton(uiQText("Add"));
  auto* row = new QHBoxLayout;
  row->addWidget(newTag_, 1);
  row->addWidget(addTag_);
  form->addRow(row);
  // A name of spaces alone keeps Add disabled. The event filter asks the same button, so Return
  // follows the same rule.
  connect(newTag_, &QLineEdit::textChanged, this,
          [this] { addTag_->setEnabled(!DraftText::spaceTrimmed(s(newTag_->text())).empty()); });
  connect(addTag_, &QPushButton::clicked, this, &HostEditorView::addTag);
  addTag_->setEnabled(false);
  // Return in the field adds the tag instead of reaching the dialog's Save.
  newTag_->installEventFilter(this);
}

bool HostEditorView::eventFilter(QObject* watched, QEvent* event) {
  // The key is swallowed even when Add is disabled; otherwise Return in an empty tag field would
  // go on to the dialog. Key_Enter is the one on the numeric keypad. Other events go to the base
  // class.
  if (watched == newTag_ && event->type() == QEvent::KeyPress) {
    const auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (addTag_->isEnabled()) addTag();
      return true;
    }
  }
  return EditorChrome::eventFilter(watched, event);
}

void HostEditorView::buildSecurity() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Security"), form);
  legacy_ = new QCheckBox(uiQText("Allow legacy algorithms"));
  legacy_->setChecked(draft_.allowLegacyAlgorithms);
  legacyFooter_ = footerLabel({});
  form->addRow(legacy_);
  form->addRow(legacyFooter_);
  // refresh() swaps the footer text, which explains whichever state the box is in.
  connect(legacy_, &QCheckBox::toggled, this, [this](bool on) {
    draft_.allowLegacyAlgorithms = on;
    refresh();
  });

  QFormLayout* startup = nullptr;
  addSection(uiQText("Start-up"), startup, uiQText("The snippet runs in the shell once the session has connected."));
  startupSnippet_ = new QComboBox;
  startupSnippet_->setObjectName("startupSnippet");
  startup->insertRow(0, uiQText("Snippet"), startupSnippet_);
  connect(startupSnippet_, &QComboBox::activated, this,
          [this] { draft_.startupSnippetID = UUID::fromString(s(startupSnippet_->currentData().toString())); });
}

// When this returns early the section does not exist, which is why refresh() tests the result of
// section() for this group of headers before using it.
void HostEditorView::buildSessionLog() {
  // Only a stored host has recording choices of its own.
  if (!draft_.id || !model_.services.sessionLogs) return;
  QFormLayout* form = nullptr;
  addSection(uiQText("Session log"), form);
  form->addRow(new HostSessionLogSection(*model_.services.sessionLogs, *draft_.id));
}

void HostEditorView::buildEnvironment() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Environment"), form,
             uiQText("Variables set in the shell of every session of this host."));
  auto* rows = new QWidget;
  environmentRows_ = new QVBoxLayout(rows);
  environmentRows_->setContentsMargins(0, 0, 0, 0);
  form->insertRow(0, rows);
  auto* add = new QPushButton(SymbolIcon::icon("plus"), uiQText("Add Variable"));
  add->setObjectName("addVariable");
  form->insertRow(1, add);
  connect(add, &QPushButton::clicked, this, &HostEditorView::addEnvironmentRow);
  // Called directly because refresh() only shows or hides this section; its rows are rebuilt here,
  // on adding and on removing.
  refreshEnvironment();
}

void HostEditorView::addEnvironmentRow() {
  // The new entry gets its own id at once, since the row's slots find their entry by id.
  draft_.environment.push_back({UUID(), {}, {}});
  refreshEnvironment();
}

// Throws all rows away and builds them again from the draft. takeAt() hands over the layout item
// but not its widget, so both are deleted. Editing a name or value does not come through here, as
// a rebuild would destroy the field being typed in.
void HostEditorView::refreshEnvironment() {
  while (auto* item = environmentRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t index = 0; index < draft_.environment.size(); ++index) {
    // The slots remember the id and not the index: after the first of three variables is removed,
    // the others move down by one and an index would point at the wrong entry.
    const auto id = draft_.environment[index].id;
    auto* row = new QWidget;
    auto* layout = new QGridLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = lineEdit(draft_.environment[index].name, "variableName");
    name->setPlaceholderText(uiQText("Name"));
    auto* value = lineEdit(draft_.environment[index].value, "variableValue");
    value->setPlaceholderText(uiQText("Value"));
    auto* remove = new QToolButton;
    remove->setIcon(SymbolIcon::icon("trash"));
    remove->setToolTip(uiQText("Remove"));
    auto* problem = new QLabel;
    problem->setStyleSheet("color: #d70015");
    problem->setWordWrap(true);
    layout->addWidget(name, 0, 0);
    layout->addWidget(value, 0, 1);
    layout->addWidget(remove, 0, 2);
    layout->addWidget(problem, 1, 0, 1, 3);
    // Looks the entry up on each use. A stored pointer would dangle once push_back() or erase_if()
    // moves the vector's elements, and null covers an entry that has already been removed.
    auto entry = [this, id]() -> EnvironmentEntry* {
      for (auto& candidate : draft_.environment) {
        if (candidate.id == id) return &candidate;
      }
      return nullptr;
    };
    // Shows the entry's problem beneath its own row and hides the label when there is none. It is
    // also run once for each new row, so stored entries with a problem are marked from the start.
    auto showProblem = [entry, problem] {
      const auto* current = entry();
      const auto found = current ? current->problem() : std::nullopt;
      problem->setText(found ? q(ErrorText::environmentMessage(*found)) : QString());
      problem->setVisible(found.has_value());
    };
    connect(name, &QLineEdit::textEdited, this, [entry, showProblem](const QString& text) {
      if (auto* current = entry()) current->name = s(text);
      showProblem();
    });
    connect(value, &QLineEdit::textEdited, this, [entry, showProblem](const QString& text) {
      if (auto* current = entry()) current->value = s(text);
      showProblem();
    });
    connect(remove, &QToolButton::clicked, this, [this, id] {
      std::erase_if(draft_.environment, [&](const EnvironmentEntry& e) { return e.id == id; });
      // The rebuild deletes the very button whose clicked signal is being handled, so it is queued
      // until that signal has finished. The entry itself is already gone from the draft, and edits
      // in the meantime find null for it.
      QMetaObject::invokeMethod(this, [this] { refreshEnvironment(); }, Qt::QueuedConnection);
    });
    showProblem();
    environmentRows_->addWidget(row);
  }
}

void HostEditorView::buildRoute() {
  QFormLayout* jumps = nullptr;
  addSection(uiQText("Jump Hosts and Proxy"), jumps);
  jumpHosts_ = new QListWidget;
  jumpHosts_->setObjectName("jumpHosts");
  jumpHosts_->setAccessibleName(uiQText("Jump Hosts"));
  jumpHosts_->setMaximumHeight(90);
  addJumpHost_ = new QComboBox;
  addJumpHost_->setObjectName("addJumpHost");
  addJumpHost_->setAccessibleName(uiQText("Add Jump Host"));
  ScrollWheelGuard::guardActingPicker(addJumpHost_);
  auto* removeJump = new QPushButton(uiQText("Remove Jump Host"));
  removeJump->setObjectName("removeJumpHost");
  auto* jumpButtons = new QHBoxLayout;
  jumpButtons->addWidget(addJumpHost_, 1);
  jumpButtons->addWidget(removeJump);
  jumps->addRow(uiQText("Jump Hosts"), jumpHosts_);
  jumps->addRow(QString(), jumpButtons);
  connect(addJumpHost_, &QComboBox::activated, this, [this](int index) {
    // Entry 0 is the caption "Add Jump Host…", not a host. After a host is added, refreshRoute()
    // refills the box, which puts the caption back in front, ready for the next choice.
    if (index <= 0) return;
    if (auto id = UUID::fromString(s(addJumpHost_->itemData(index).toString()))) draft_.route.jumpHostIDs.push_back(*id);
    refreshRoute();
  });
  connect(removeJump, &QPushButton::clicked, this, [this] {
    const int row = jumpHosts_->currentRow();
    // currentRow() is -1 with nothing selected. A row number is also the index into jumpHostIDs,
    // because refreshRoute() adds one row for each id, even when the host is missing.
    if (row < 0 || row >= static_cast<int>(draft_.route.jumpHostIDs.size())) return;
    draft_.route.jumpHostIDs.erase(draft_.route.jumpHostIDs.begin() + row);
    refreshRoute();
  });

  proxyType_ = new QComboBox;
  proxyType_->setObjectName("proxyType");
  proxyType_->addItem(uiQText("None"), QString());
  proxyType_->addItem(QStringLiteral("HTTP"), "http");
  proxyType_->addItem(QStringLiteral("SOCKS5"), "socks5");
  selectData(proxyType_, draft_.route.proxyType ? q(std::string(rawValue(*draft_.route.proxyType))) : QString());
  proxyHost_ = lineEdit(draft_.route.proxyHost, "proxyHost");
  proxyPort_ = lineEdit(draft_.route.proxyPort, "proxyPort");
  proxyUser_ = lineEdit(draft_.route.proxyUsername, "proxyUsername");
  proxyPassword_ = new QLineEdit;
  proxyPassword_->setEchoMode(QLineEdit::Password);
  proxyPassword_->setObjectName("proxyPassword");
  removeProxyPassword_ = new QCheckBox(uiQText("Forget saved proxy password"));
  agentForwarding_ = new QCheckBox(uiQText("Forward the SSH agent"));
  agentForwarding_->setChecked(draft_.route.agentForwarding);
  jumps->addRow(uiQText("Proxy"), proxyType_);
  jumps->addRow(uiQText("Proxy Address"), proxyHost_);
  jumps->addRow(uiQText("Proxy Port"), proxyPort_);
  jumps->addRow(uiQText("Proxy Username"), proxyUser_);
  jumps->addRow(uiQText("Proxy Password"), proxyPassword_);
  jumps->addRow(QString(), removeProxyPassword_);
  jumps->addRow(agentForwarding_);
  connect(proxyType_, &QComboBox::activated, this, [this] {
    const auto text = s(proxyType_->currentData().toString());
    draft_.route.proxyType = text.empty() ? std::nullopt : fromRawValue<HostProxyType>(text);
    refreshRoute();
  });
  connect(proxyHost_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.route.proxyHost = s(text); });
  connect(proxyPort_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.route.proxyPort = s(text); });
  connect(proxyUser_, &QLineEdit::textEdited, this,
          [this](const QString& text) { draft_.route.proxyUsername = s(text); });
  // As with the host's own password, a typed one cancels the removal and an emptied field means no
  // new password.
  connect(proxyPassword_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.route.newProxyPassword = text.isEmpty() ? std::nullopt : std::optional(s(text));
    draft_.route.removeProxyPassword = false;
    refreshRoute();
  });
  connect(removeProxyPassword_, &QCheckBox::toggled, this, [this](bool on) {
    // refreshRoute() sets this box while refreshing_ is on; without the test the signal would call
    // refreshRoute() again from within itself.
    if (refreshing_) return;
    draft_.route.removeProxyPassword = on;
    refreshRoute();
  });
  connect(agentForwarding_, &QCheckBox::toggled, this, [this](bool on) { draft_.route.agentForwarding = on; });

  QFormLayout* forwards = nullptr;
  addSection(uiQText("Port Forwarding"), forwards);
  forwards_ = new QListWidget;
  forwards_->setObjectName("forwardRules");
  forwards_->setAccessibleName(uiQText("Port Forwarding"));
  forwards_->setMaximumHeight(110);
  forwards->addRow(forwards_);
  auto* buttons = new QHBoxLayout;
  const std::vector<std::pair<QString, PortForwardKind>> kinds = {{uiQText("Add Local"), PortForwardKind::local},
                                                                  {uiQText("Add Remote"), PortForwardKind::remote},
                                                                  {uiQText("Add Dynamic"), PortForwardKind::dynamic}};
  // The three buttons differ only in the kind a new rule starts with; no index means that a rule
  // is added and not edited.
  for (const auto& [title, kind] : kinds) {
    auto* button = new QPushButton(title);
    connect(button, &QPushButton::clicked, this, [this, kind = kind] { editForward(std::nullopt, kind); });
    buttons->addWidget(button);
  }
  auto* removeForward = new QPushButton(uiQText("Remove Forward"));
  removeForward->setObjectName("removeForward");
  buttons->addWidget(removeForward);
  forwards->addRow(buttons);
  // Should there be no current row, -1 turns into the largest std::size_t, which editForward()
  // rejects as out of range.
  connect(forwards_, &QListWidget::itemDoubleClicked, this,
          [this] { editForward(static_cast<std::size_t>(forwards_->currentRow())); });
  connect(removeForward, &QPushButton::clicked, this, [this] {
    const int row = forwards_->currentRow();
    // The list mirrors draft_.route.forwards row by row, so the row serves as the index. Removal
    // changes only the draft until the host is saved.
    if (row < 0 || row >= static_cast<int>(draft_.route.forwards.size())) return;
    draft_.route.forwards.erase(draft_.route.forwards.begin() + row);
    refreshRoute();
  });
}

// With an index it edits that rule and takes the kind from it, ignoring the parameter; without one
// it starts a new rule of the given kind. Nothing is written to draft_ until the sheet's Save
// calls the function below.
void HostEditorView::editForward(std::optional<std::size_t> index, PortForwardKind kind) {
  if (index && *index >= draft_.route.forwards.size()) return;
  std::optional<PortForwardRule> existing;
  if (index) existing = draft_.route.forwards[*index];
  auto draft = existing ? PortForwardDraft(*existing) : PortForwardDraft(kind);
  delete forwardEditor_;
  forwardEditor_ = new PortForwardEditorView(
      draft, existing,
      [this, index](PortForwardRule rule) {
        // The index decides between replacing and appending: 1 overwrites the second rule in place
        // and keeps the order, none puts the rule at the end. The list is rebuilt afterwards
        // because its rows are plain text made from the rules.
        if (index) {
          draft_.route.forwards[*index] = std::move(rule);
        } else {
          draft_.route.forwards.push_back(std::move(rule));
        }
        refreshRoute();
      },
      this);
  forwardEditor_->setAttribute(Qt::WA_DeleteOnClose);
  // open() makes the sheet window-modal and returns at once. The user therefore cannot add or
  // remove rules in the host sheet below while the captured index waits for Save.
  forwardEditor_->open();
}

void HostEditorView::buildAppearance() {
  QFormLayout* form = nullptr;
  addSection(uiQText("Appearance"), form);
  theme_ = new ThemePicker(model_);
  theme_->setObjectName("hostTheme");
  theme_->setSelection(draft_.themeName);
  form->addRow(uiQText("Theme"), theme_);
  connect(theme_, &ThemePicker::selectionEdited, this,
          [this](const std::optional<std::string>& reference) { draft_.themeName = reference; });
}

// Ports are read when the sheet appears and not in the constructor, so a sheet built earlier still
// starts with the devices present now. This can run more than once for a sheet; loadForwards()
// guards itself against that.
void HostEditorView::showEvent(QShowEvent* event) {
  EditorChrome::showEvent(event);
  devices_ = SerialPortDirectory::availablePorts();
  refreshDevices();
  loadForwards();
}

void HostEditorView::loadForwards() {
  // Loads the stored rules once. The list is cleared below, so a second load after the sheet is
  // hidden and shown again would throw away the user's unsaved changes. A draft without an id has
  // no stored rules to load.
  if (loadedForwards_ || !draft_.id) return;
  loadedForwards_ = true;
  draft_.route.forwards.clear();
  for (const auto& rule : model_.library().portForwards) {
    if (rule.hostID == *draft_.id) draft_.route.forwards.push_back(rule);
  }
  refreshRoute();
}

void HostEditorView::addTag() {
  const auto name = DraftText::trimmed(s(newTag_->text()));
  if (name.empty()) return;
  // An existing tag with the same name apart from case is used instead of creating another: typing
  // "prod" when "Prod" exists ticks "Prod". The id is added only if the host does not have it yet.
  for (const auto& tag : model_.library().tags) {
    if (Text::caseInsensitiveEquals(tag.name, name)) {
      if (std::find(draft_.tagIDs.begin(), draft_.tagIDs.end(), tag.id) == draft_.tagIDs.end())
        draft_.tagIDs.push_back(tag.id);
      newTag_->clear();
      refreshTags();
      return;
    }
  }
  try {
    Tag tag;
    tag.name = name;
    tag.updatedAt = Date::clock::now();
    // The tag is stored right away, not with the host, so it remains in the library even if the
    // host sheet is cancelled. Its id is taken from the saved record.
    auto saved = model_.database().saveRecord(std::move(tag), Date::clock::now());
    draft_.tagIDs.push_back(saved.id);
    // Reached only after a successful save; on an error the field keeps its text for another try.
    newTag_->clear();
    refreshTags();
  } catch (const std::exception& error) {
    model_.reportError(ErrorText::message(error));
  }
}

// The worker gets copies of the draft and the library, so the user can go on in the sheet without
// the two threads sharing them. Its lambda is mutable because save() changes the copied draft,
// whose id is then read back. `done` receives true only if no exception was caught.
void HostEditorView::saveHost(std::function<void(bool)> done) {
  struct Saved {
    std::optional<UUID> id;
    std::exception_ptr error;
  };
  // The passwords go to the secret store, so the whole save runs on a worker. Once the host row
  // is written the draft keeps its id, even when a password failed after it.
  Task::run(
      [draft = draft_, database = model_.database(), secrets = model_.secrets().workerStore(),
       library = model_.library()]() mutable {
        Saved saved;
        try {
          HostEditorSave::save(draft, database, *secrets, library);
        } catch (...) {
          saved.error = std::current_exception();
        }
        // Read after the try block on purpose, so the id is returned for a failed save too, if one
        // was given before the failure.
        saved.id = draft.id;
        return saved;
      },
      [self = QPointer<HostEditorView>(this), done = std::move(done)](TaskResult<Saved> result) {
        // The sheet may have been destroyed while the worker ran. The QPointer is then null, and
        // neither the widgets nor `done` are touched.
        if (!self) return;
        auto saved = std::move(result.value());
        // Only the id comes back into the live draft, not the worker's whole copy, so anything
        // typed in the meantime is kept. The next Save then carries this id.
        if (saved.id) self->draft_.id = saved.id;
        if (saved.error) self->setError(q(ErrorText::message(saved.error)));
        done(!saved.error);
      });
}

// Rebuilds one check box for each tag in the library. The tick is set before the signal is
// connected, so filling the list does not alter the draft.
void HostEditorView::refreshTags() {
  while (auto* item = tagToggles_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& tag : model_.library().tags) {
    auto* toggle = new QCheckBox(q(tag.name));
    toggle->setChecked(std::find(draft_.tagIDs.begin(), draft_.tagIDs.end(), tag.id) != draft_.tagIDs.end());
    connect(toggle, &QCheckBox::toggled, this, [this, id = tag.id](bool on) {
      // Removing first and then adding keeps an id from appearing twice. The slot does not call
      // refreshTags(), which would delete the check box that is sending the signal.
      std::erase(draft_.tagIDs, id);
      if (on) draft_.tagIDs.push_back(id);
    });
    tagToggles_->addWidget(toggle);
  }
}

// Refills the device picker from devices_, the list read last, without asking the system again. An
// address that the list lacks gets an entry of its own, so the final selection finds something: a
// typed /dev/ttyUSB7 with no such file shows as "/dev/ttyUSB7 (not connected)". An empty address
// selects "Choose…".
void HostEditorView::refreshDevices() {
  device_->clear();
  device_->addItem(uiQText("Choose…"), QString());
  const auto current = std::string(DraftText::spaceTrimmed(draft_.address));
  if (!current.empty() && std::find(devices_.begin(), devices_.end(), current) == devices_.end()) {
    // A typed path the list misses may well be there (a by-id link, a pseudo-terminal).
    std::error_code error;
    // The path form is tested first, so other text does not reach the file system. With the
    // error_code overload a lookup that fails gives false instead of an exception.
    const bool present = SerialShell::isDevicePath(current) && std::filesystem::exists(current, error);
    device_->addItem(present ? q(current) : uiQText("%1 (not connected)", {current}), q(current));
  }
  for (const auto& path : devices_) device_->addItem(q(path), q(path));
  selectData(device_, q(current));
  refreshSerialNotes();
}

void HostEditorView::refreshSerialNotes() {
  const auto path = DraftText::spaceTrimmed(draft_.address);
  // Despite its name this is also true for other connection kinds and for an empty path, so the
  // problem shows only for a serial host with text that is not a device path.
  const bool devicePath =
      draft_.connectionKind != "serial" || path.empty() || SerialShell::isDevicePath(path);
  deviceProblem_->setText(devicePath ? QString()
                                     : q(ErrorText::message(SerialPortError::notADevicePath(path))));
  deviceProblem_->setVisible(!devicePath);
  // A line's settings are made when it opens, so an open session goes on as it was.
  bool connected = false;
  for (const auto& session : model_.sessions()) {
    // A host that has not been stored has no id and so no session of its own. One connected
    // session of this host is enough, and later ones cannot reset the flag.
    connected =
        connected || (session->isConnected() && draft_.id && model_.hostIDForSession(*session) == draft_.id);
  }
  // Both conditions are needed: without an open session the change applies anyway at the next
  // connection, and with unchanged settings there is nothing to announce.
  serialChangeNote_->setVisible(connected && draft_.serialSettings != openedSerialSettings_);
}

// Redraws the jump hosts, proxy fields and forwards from the draft. The text fields of the proxy
// are only enabled or disabled, not rewritten, so the cursor stays put while a password is typed.
void HostEditorView::refreshRoute() {
  refreshing_ = true;
  const auto& library = model_.library();
  jumpHosts_->clear();
  for (const auto& id : draft_.route.jumpHostIDs) {
    // A jump host that is no longer in the library keeps its row under this name. Leaving it out
    // would shift the rows below against jumpHostIDs, and the remove button would take the wrong
    // one.
    QString name = uiQText("Missing host");
    for (const auto& host : library.hosts) {
      if (host.id == id) name = q(host.label.empty() ? host.address : host.label);
    }
    jumpHosts_->addItem(name);
  }
  addJumpHost_->clear();
  addJumpHost_->addItem(uiQText("Add Jump Host…"), QString());
  for (const auto& host : library.hosts) {
    // A host cannot be its own jump host, and those that canBeJumpHost() turns down are left out
    // as well.
    if ((draft_.id && host.id == *draft_.id) || !canBeJumpHost(host)) continue;
    addJumpHost_->addItem(q(host.label.empty() ? host.address : host.label), q(host.id.uuidString()));
  }
  const bool proxy = draft_.route.proxyType.has_value();
  for (auto* field : {proxyHost_, proxyPort_, proxyUser_, proxyPassword_}) field->setEnabled(proxy);
  // "Saved" means that the stored password will stay. Ticking the forget box turns it into "None"
  // at once, although nothing is deleted before Save.
  proxyPassword_->setPlaceholderText(draft_.route.hasSavedProxyPassword && !draft_.route.removeProxyPassword
                                         ? uiQText("Saved")
                                         : uiQText("None"));
  removeProxyPassword_->setChecked(draft_.route.removeProxyPassword);
  // Forgetting is offered only when there is something to forget: a proxy is chosen, a password is
  // stored and no new one is being typed to replace it.
  removeProxyPassword_->setVisible(proxy && draft_.route.hasSavedProxyPassword && !draft_.route.newProxyPassword);
  forwards_->clear();
  // One row for each rule, in draft order; editing and removing depend on this match. A rule with
  // a label shows it before the summary.
  for (const auto& rule : draft_.route.forwards) {
    auto text = rule.summary();
    if (!rule.label.empty()) text = rule.label + "  " + text;
    forwards_->addItem(q(text));
  }
  refreshing_ = false;
}

// Brings all widgets into line with the draft, the library and the group's inherited values. It
// can run at any time, as it reads the user's choices from draft_ and not from the pickers it
// empties. It ends by setting whether the sheet's action is enabled.
void HostEditorView::refresh() {
  refreshing_ = true;
  const auto& library = model_.library();
  // An unknown kind gives an empty optional. sshBased is then false, and each comparison of kind
  // with a particular value fails, so such a host shows its address but none of the SSH sections.
  const auto kind = connectionKind(draft_.connectionKind);
  const bool sshBased = kind && usesSSH(*kind);
  const auto inherited = Inheritance::inheritedSettings(draft_.groupID, library.groups);
  const auto* inheritedIdentity = library.identity(inherited.identityID);

  // Kind note.
  showAsWarning(kindNote_, kind == HostConnectionKind::telnet);
  if (!kind) {
    kindNote_->setText(uiQText("This host uses a connection type from a newer version of CorvelSSH. Update the app to connect."));
  } else if (*kind == HostConnectionKind::mosh) {
    kindNote_->setText(uiQText(
        "Mosh signs in with SSH (the authentication, jump hosts and proxy below), starts mosh-server, then talks to "
        "the server directly over UDP. The session survives network changes and sleep. Files (SFTP) open a separate "
        "SSH connection; port forwarding and agent forwarding are not available in Mosh sessions."));
  } else if (*kind == HostConnectionKind::telnet) {
    kindNote_->setText(
        QStringLiteral("⚠ ") +
        uiQText("Telnet is not encrypted: everything you type, passwords included, can be read on the network."));
  } else if (*kind == HostConnectionKind::serial || *kind == HostConnectionKind::local) {
    kindNote_->setText(uiQText("Files (SFTP), port forwarding, jump hosts, running snippets on hosts and installing keys "
                               "need SSH, so they are not available for this host."));
  } else {
    kindNote_->clear();
  }
  // The note takes no room when the kind has nothing to say, as with plain SSH.
  kindNote_->setVisible(!kindNote_->text().isEmpty());

  // Connection fields.
  auto* connection = qobject_cast<QFormLayout*>(section(uiQText("Connection"))->layout());
  // Serial and local hosts use the address for a device path or shell and have fields of their own
  // for it, so the Address and Port rows are hidden for them.
  const bool addressShown = kind != HostConnectionKind::serial && kind != HostConnectionKind::local;
  connection->setRowVisible(address_, addressShown);
  connection->setRowVisible(port_, addressShown);
  connection->setRowVisible(username_, sshBased);
  label_->setPlaceholderText(draft_.address.empty() ? uiQText("My server") : q(draft_.address));
  // Telnet shows its standard port 23 and ignores the group's; the other kinds show the port
  // inherited from the group.
  port_->setPlaceholderText(QString::number(kind == HostConnectionKind::telnet ? 23 : inherited.port));
  // The placeholder follows the order of inheritance: the group's username first, then that of the
  // inherited identity. With neither, it says that a username is required.
  if (inherited.username) {
    username_->setPlaceholderText(q(*inherited.username));
  } else if (!inheritedIdentity) {
    username_->setPlaceholderText(uiQText("Required"));
  } else {
    username_->setPlaceholderText(q(inheritedIdentity->username));
  }
  group_->setGroups(library.groups);
  group_->setSelection(draft_.groupID);
  // Only the field of the current kind is updated, and only when its text differs: setText() moves
  // the cursor to the end, which would disturb typing in the middle of an address. It does not
  // emit textEdited, so the draft is not written back.
  if (shell_->text() != q(draft_.address) && kind == HostConnectionKind::local) shell_->setText(q(draft_.address));
  if (address_->text() != q(draft_.address) && addressShown) address_->setText(q(draft_.address));
  if (devicePath_->text() != q(draft_.address) && kind == HostConnectionKind::serial) {
    devicePath_->setText(q(draft_.address));
  }

  section(uiQText("Serial Port"))->setVisible(kind == HostConnectionKind::serial);
  section(uiQText("Local Terminal"))->setVisible(kind == HostConnectionKind::local);
  section(uiQText("Mosh"))->setVisible(kind == HostConnectionKind::mosh);
  if (kind == HostConnectionKind::serial) refreshDevices();

  // Authentication.
  section(uiQText("Authentication"))->setVisible(sshBased);
  identity_->clear();
  identity_->addItem(uiQText("Inherited: %1", {inheritedIdentity ? inheritedIdentity->name : uiText("None")}), QString());
  for (const auto& identity : library.identities) identity_->addItem(q(identity.name), q(identity.id.uuidString()));
  selectData(identity_, idText(draft_.identityID));
  // An unset identity, or one the library does not have, falls back to the group's. Its key is
  // what the host uses when it names none itself, so the first entry of the key picker shows that
  // key's name.
  const auto* chosenIdentity = library.identity(draft_.identityID);
  if (!chosenIdentity) chosenIdentity = inheritedIdentity;
  const auto* identityKey = chosenIdentity ? library.key(chosenIdentity->keyID) : nullptr;
  key_->clear();
  key_->addItem(identityKey ? uiQText("From identity: %1", {identityKey->name}) : uiQText("None"), QString());
  for (const auto& key : library.keys) {
    key_->addItem(q(key.name + " (" + std::string(rawValue(key.keyType)) + ")"), q(key.id.uuidString()));
  }
  // A TPM or device-only key stays on the computer that made it, and its record with it: the
  // host's choice is kept and said for what it is, not shown as no key.
  const bool keyElsewhere = draft_.keyID && !library.key(draft_.keyID);
  if (keyElsewhere) key_->addItem(uiQText("A key on another computer"), q(draft_.keyID->uuidString()));
  qobject_cast<QFormLayout*>(section(uiQText("Authentication"))->layout())
      ->setRowVisible(keyElsewhereNote_, keyElsewhere);
  // Has to follow the entry for a key held elsewhere; without that entry the lookup would find
  // nothing and the picker would go blank.
  selectData(key_, idText(draft_.keyID));
  password_->setPlaceholderText(draft_.hasSavedPassword && !draft_.removePassword ? uiQText("Saved")
                                                                                 : uiQText("Ask when connecting"));
  forgetPassword_->setChecked(draft_.removePassword);
  // The box to forget a password appears only while one is stored and no new one has been typed,
  // the same rule that the proxy password follows.
  qobject_cast<QFormLayout*>(section(uiQText("Authentication"))->layout())
      ->setRowVisible(forgetPassword_, draft_.hasSavedPassword && !draft_.newPassword);

  refreshTags();

  // Security, start-up, environment and route.
  for (const auto& header : {uiQText("Security"), uiQText("Start-up"), uiQText("Session log"),
                             uiQText("Jump Hosts and Proxy"), uiQText("Port Forwarding")}) {
    if (auto* box = section(header)) box->setVisible(sshBased);
  }
  // Variables are set in a shell, so local terminals have this section too, unlike the SSH-only
  // ones above.
  section(uiQText("Environment"))->setVisible(sshBased || kind == HostConnectionKind::local);
  legacyFooter_->setText(draft_.allowLegacyAlgorithms
                             ? uiQText("Weak algorithms (SHA-1, CBC ciphers, ssh-rsa, DSA) are offered after the modern "
                                       "ones. Use only for old servers or network devices you trust.")
                             : uiQText("Only modern algorithms are used. Turn this on only if an old server cannot "
                                       "connect otherwise."));
  startupSnippet_->clear();
  startupSnippet_->addItem(uiQText("None"), QString());
  for (const auto& snippet : library.snippets) startupSnippet_->addItem(q(snippet.name), q(snippet.id.uuidString()));
  selectData(startupSnippet_, idText(draft_.startupSnippetID));
  // refreshRoute() turns refreshing_ off when it ends, so check boxes whose slots test that flag
  // must be set before this call, as forgetPassword_ is.
  refreshRoute();

  theme_->setInheritedName(inherited.themeName);
  // Asked on each refresh, so edits that can make the draft valid or invalid have to end in
  // refresh() to update the button.
  setActionDisabled(!draft_.isValid());
  refreshing_ = false;
}

}  // namespace cvl
