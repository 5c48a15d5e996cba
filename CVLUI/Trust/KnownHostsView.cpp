/*
 * Shows trusted CAs, revoked keys and known host keys in three sections, with a dialog that adds a
 * CA or a revoked key. While the page is shown, two database observations deliver the record
 * lists; each callback sorts its list, stores it and calls render, which rebuilds all sections.
 * Adding and removing write to the database and leave the stored lists alone, so the rows follow
 * the observations. The headers, sections_ and the markers in render share one order: 0 for CAs, 1
 * for revoked keys, 2 for known hosts.
 */
#include "CVLUI/Trust/KnownHostsView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLCore/Database/DatabaseObservation.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Trust/HostAuthorityEntry.h"

namespace cvl {
namespace {

QLabel* footer(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  auto font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// A headline is bold at full size; other text shrinks to 85 percent, so 10 points become 8.5. A
// monospaced line starts from the system's fixed font instead of the label's.
QLabel* line(const std::string& text, bool headline, bool monospaced, bool secondary) {
  auto* label = new QLabel(QString::fromStdString(text));
  // Patterns and comments can come from pasted lines, so markup in them has to show as plain
  // characters.
  label->setTextFormat(Qt::PlainText);
  auto font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
  if (headline) font.setBold(true);
  if (!headline) font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// "algorithm  fingerprint" on one line, cut in the middle when narrow.
class KeyLine : public QLabel {
 public:
  explicit KeyLine(std::string text) : text_(QString::fromStdString(text)) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    setFont(font);
    setForegroundRole(QPalette::PlaceholderText);
    // The tooltip keeps the uncut text, since the label itself may show only part of it.
    setToolTip(text_);
    setMinimumWidth(80);
    // Ignored keeps the text's own width out of the layout, so a long fingerprint cannot push the
    // page wider. The label takes the room that is left, with 80 as its minimum.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text_);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cuts from the full text_ each time and not from the text now shown, so a label that grows
    // again gets its characters back. Cutting in the middle keeps the start of the algorithm and
    // the end of the fingerprint readable.
    setText(fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
  }

 private:
  QString text_;
};

QToolButton* removeButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName("remove");
  button->setIcon(SymbolIcon::icon("trash"));
  button->setToolTip(uiQText("Remove"));
  // The button shows only an icon, so assistive tools need a name for it.
  button->setAccessibleName(uiQText("Remove"));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// --- HostAuthorityEditorView ---

HostAuthorityEditorView::HostAuthorityEditorView(AppModel& model, HostKeyAuthority::Marker marker, QWidget* parent)
    : EditorChrome(marker == HostKeyAuthority::Marker::certAuthority ? uiQText("Add Trusted CA")
                                                                      : uiQText("Add Revoked Key"),
                   uiQText("Add"), [this] { return saveAuthority(); }, parent),
      model_(model),
      marker_(marker),
      patterns_(new QLineEdit),
      keyLine_(new QPlainTextEdit) {
  // The marker only changes the wording in this constructor. It takes effect in saveAuthority,
  // which passes it on with the pasted text.
  auto* hosts = new QGroupBox;
  auto* hostsLayout = new QFormLayout(hosts);
  patterns_->setPlaceholderText("*.example.com");
  hostsLayout->addRow(uiQText("Hosts"), patterns_);
  hostsLayout->addRow(footer(uiQText("Comma-separated patterns with * and ?; ! excludes, e.g. "
                                     "*.example.com,!test.example.com. Use * for all hosts.")));
  // Unlike OpenSSH, a bare name also stands for the host on its other ports.
  hostsLayout->addRow(
      footer(uiQText("On a port other than 22 a pattern also matches the bare host name: "
                     "example.com applies to example.com on port 2222 too, and !example.com "
                     "excludes it there. Write [example.com]:2222 for that port alone.")));
  content()->addWidget(hosts);
  auto* key = new QGroupBox(marker == HostKeyAuthority::Marker::certAuthority ? uiQText("CA Public Key")
                                                                               : uiQText("Public Key"));
  auto* keyLayout = new QVBoxLayout(key);
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(font.pointSizeF() * 0.85);
  keyLine_->setFont(font);
  keyLine_->setMinimumHeight(90);
  keyLayout->addWidget(keyLine_);
  keyLayout->addWidget(footer(uiQText("Paste a public key line (e.g. the CA's .pub file) or a full known_hosts "
                                      "line starting with @cert-authority or @revoked.")));
  content()->addWidget(key);
  // The empty field sends no textChanged at the start, so the action is disabled by hand once.
  // From then on the handler decides, and text of only spaces or line breaks counts as empty. The
  // patterns field has no part in this.
  setActionDisabled(true);
  connect(keyLine_, &QPlainTextEdit::textChanged, this,
          [this] { setActionDisabled(keyLine_->toPlainText().trimmed().isEmpty()); });
}

// Hands both fields to addAuthorityLine as typed, without a check of its own. A std::exception
// becomes the dialog's error text and the result false, with the input left as it was; true means
// the call returned normally.
bool HostAuthorityEditorView::saveAuthority() {
  try {
    addAuthorityLine(model_.database(), keyLine_->toPlainText().toStdString(), marker_,
                     patterns_->text().toStdString(), Date::clock::now());
  } catch (const std::exception& error) {
    setError(QString::fromStdString(ErrorText::message(error)));
    return false;
  }
  return true;
}

// --- KnownHostsView ---

KnownHostsView::KnownHostsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(uiQText("Known Hosts"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  const QString headers[3] = {uiQText("Trusted Host CAs"), uiQText("Revoked Keys"), uiQText("Known Hosts")};
  const QString footers[3] = {
      uiQText("Servers presenting a host certificate signed by one of these CAs, valid for their name, are accepted "
              "without asking. Note: the SSH library in this version (libssh2 1.11.1) cannot receive host "
              "certificates yet, so servers are still checked by their plain host key."),
      uiQText("These keys (host keys or CA keys) are always refused for matching hosts, even if trusted before."),
      uiQText("Removing a host key makes CorvelSSH ask again on the next connection."),
  };
  // render reaches the sections by these indexes. Each footer goes into the page's layout and not
  // into the box, so it stays when render empties the boxes.
  for (int i = 0; i < 3; ++i) {
    auto* box = new QGroupBox(headers[i]);
    box->setObjectName(QString("section%1").arg(i));
    sections_[i] = new QVBoxLayout(box);
    layout->addWidget(box);
    layout->addWidget(footer(footers[i]));
  }
  layout->addStretch();
  scroll->setWidget(page);
  outer->addWidget(scroll);
  // No records have been delivered yet, so this first pass shows the two add buttons and the hint
  // for an empty list.
  render();
}

KnownHostsView::~KnownHostsView() = default;

// Orders by host, then port, then algorithm, so the keys of one endpoint stand together:
// example.com on port 22 comes before example.com on 2222. Equal records give false in both
// directions, as std::stable_sort requires.
bool KnownHostsView::knownHostOrder(const KnownHost& a, const KnownHost& b) {
  if (a.host != b.host) return a.host < b.host;
  if (a.port != b.port) return a.port < b.port;
  if (a.algorithm == b.algorithm) return false;
  return a.algorithm < b.algorithm;
}

// Orders by pattern text, then by fingerprint, with false for equal records. The marker plays no
// part, since render separates the two kinds itself.
bool KnownHostsView::authorityOrder(const HostKeyAuthority& a, const HostKeyAuthority& b) {
  if (a.hostPatterns != b.hostPatterns) return a.hostPatterns < b.hostPatterns;
  if (a.fingerprint == b.fingerprint) return false;
  return a.fingerprint < b.fingerprint;
}

void KnownHostsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event can come again without a hide event handled here. One check covers both
  // observations, as they are started and dropped together.
  if (knownHostsObservation_) return;
  // The callbacks hold a QPointer instead of this, because a delivery may run after the view is
  // gone.
  QPointer<KnownHostsView> self(this);
  // Shared by both observations: a failure goes to the model's last error, and the rows shown so
  // far stay.
  auto report = [self](std::exception_ptr error) {
    if (self) self->model_.setLastError(ErrorText::message(error));
  };
  knownHostsObservation_ = model_.database().observeRecords<KnownHost>(
      MainExecutor::shared(),
      [self](std::vector<KnownHost> hosts) {
        if (!self) return;
        // Being stable, the sort keeps records that compare equal in the order they were
        // delivered, so they do not swap places.
        std::stable_sort(hosts.begin(), hosts.end(), &KnownHostsView::knownHostOrder);
        self->knownHosts_ = std::move(hosts);
        self->render();
      },
      report);
  authoritiesObservation_ = model_.database().observeRecords<HostKeyAuthority>(
      MainExecutor::shared(),
      [self](std::vector<HostKeyAuthority> authorities) {
        if (!self) return;
        std::stable_sort(authorities.begin(), authorities.end(), &KnownHostsView::authorityOrder);
        self->authorities_ = std::move(authorities);
        self->render();
      },
      report);
}

void KnownHostsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Without this reset the next showEvent would return early and start nothing. The stored lists
  // and rows are kept, so the page shows its last state until new records arrive.
  knownHostsObservation_.reset();
  authoritiesObservation_.reset();
}

void KnownHostsView::render() {
  for (auto* section : sections_) {
    // takeAt gives up only the layout item, so the widget inside is deleted on its own. The add
    // buttons and the hint go too and are made again below.
    while (auto* item = section->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
  // The position in this array is also the section index, so the two must be changed together.
  const HostKeyAuthority::Marker markers[2] = {HostKeyAuthority::Marker::certAuthority,
                                               HostKeyAuthority::Marker::revoked};
  for (int i = 0; i < 2; ++i) {
    for (const auto& authority : authorities_) {
      // authorities_ holds both kinds in one sorted list, so each pass picks out its own and keeps
      // the order.
      if (authority.markerKind() != markers[i]) continue;
      auto* row = new QWidget;
      row->setObjectName("authorityRow");
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 2, 0, 2);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(2);
      lines->addWidget(line(authority.hostPatterns, true, true, false));
      lines->addWidget(new KeyLine(authority.algorithm + "  " + authority.fingerprint));
      if (!authority.comment.empty()) lines->addWidget(line(authority.comment, false, false, true));
      rowLayout->addLayout(lines, 1);
      auto* remove = removeButton(row);
      // The handler owns a copy of the record, since authorities_ is replaced with each delivery.
      connect(remove, &QToolButton::clicked, this, [this, authority] { removeAuthority(authority); });
      rowLayout->addWidget(remove);
      row->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(row, &QWidget::customContextMenuRequested, this, [this, row, authority](const QPoint& point) {
        QMenu menu;
        menu.addAction(uiQText("Copy known_hosts Line"), this, [this, authority] { copyKnownHostsLine(authority); });
        menu.exec(row->mapToGlobal(point));
      });
      sections_[i]->addWidget(row);
    }
    auto* addButton = new QPushButton(i == 0 ? uiQText("Add Trusted CA…") : uiQText("Add Revoked Key…"));
    addButton->setObjectName(i == 0 ? "addTrustedCA" : "addRevokedKey");
    addButton->setFlat(true);
    // The marker is copied into the handler, as the local array is gone by the time of a click.
    connect(addButton, &QPushButton::clicked, this, [this, marker = markers[i]] { add(marker); });
    // Added after the rows, so the button stands last in its section and is there even when the
    // section has no records.
    sections_[i]->addWidget(addButton, 0, Qt::AlignLeft);
  }
  if (knownHosts_.empty()) {
    auto* empty = line(uiQText("No trusted host keys yet. They are added when you trust a server on first connection.")
                           .toStdString(),
                       false, false, true);
    empty->setObjectName("emptyKnownHosts");
    // line makes labels of a single line, so this longer sentence needs wrapping turned on.
    empty->setWordWrap(true);
    sections_[2]->addWidget(empty);
  }
  for (const auto& host : knownHosts_) {
    auto* row = new QWidget;
    row->setObjectName("knownHostRow");
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(line(host.endpointText(), true, false, false));
    lines->addWidget(new KeyLine(host.algorithm + "  " + host.fingerprint));
    rowLayout->addLayout(lines, 1);
    auto* remove = removeButton(row);
    connect(remove, &QToolButton::clicked, this, [this, host] { removeKnownHost(host); });
    rowLayout->addWidget(remove);
    sections_[2]->addWidget(row);
  }
}

// Runs a user's action and turns a std::exception into the model's last error. The removals start
// in Qt slots, and an exception must not pass from there into the event loop.
void KnownHostsView::performReportingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    model_.setLastError(ErrorText::message(error));
  }
}

void KnownHostsView::removeKnownHost(const KnownHost& host) {
  // Capturing by reference is enough, since the action runs before performReportingErrors returns.
  // knownHosts_ is not touched, so after a failure the row is still there.
  performReportingErrors([&] { model_.database().softDeleteRecord<KnownHost>(host.id, Date::clock::now()); });
}

void KnownHostsView::removeAuthority(const HostKeyAuthority& authority) {
  performReportingErrors(
      [&] { model_.database().softDeleteRecord<HostKeyAuthority>(authority.id, Date::clock::now()); });
}

// A known_hosts line is public data: written plainly and never cleared.
void KnownHostsView::copyKnownHostsLine(const HostKeyAuthority& authority) {
  QApplication::clipboard()->setText(QString::fromStdString(authority.knownHostsLine()));
}

void KnownHostsView::add(HostKeyAuthority::Marker marker) {
  // While an editor is open a second request is ignored, whichever marker it asks for, so text
  // already typed is not lost.
  if (editor_) return;
  // The parent is the view and not the clicked button, which a render can delete while the dialog
  // is open.
  editor_ = new HostAuthorityEditorView(model_, marker, this);
  editor_->setAttribute(Qt::WA_DeleteOnClose);
  connect(editor_, &QDialog::finished, editor_, &QWidget::close);
  editor_->open();
}

}  // namespace cvl
