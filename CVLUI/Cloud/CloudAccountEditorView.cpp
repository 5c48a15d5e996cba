#include "CVLUI/Cloud/CloudAccountEditorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {
namespace {

constexpr int kScopeListHeight = 180;

QString titleOf(const CloudAccountDraft& draft) {
  return draft.id ? uiQText("Edit Cloud Account") : uiQText("New Cloud Account");
}

QCheckBox* boundToggle(QFormLayout* form, const QString& title, bool& value, QObject* owner) {
  auto* box = new QCheckBox(title);
  box->setChecked(value);
  QObject::connect(box, &QCheckBox::toggled, owner, [&value](bool on) { value = on; });
  form->addRow(box);
  return box;
}

}  // namespace

CloudAccountEditorView::CloudAccountEditorView(CloudAccountDraft draft, CloudAccountsController& controller,
                                               QWidget* parent)
    : EditorChrome(titleOf(draft), uiQText("Save"), [this] { return saveCloudAccount(); }, parent),
      draft_(std::move(draft)),
      controller_(&controller),
      name_(new QLineEdit),
      test_(new QPushButton(SymbolIcon::icon("bolt.horizontal"), uiQText("Test Connection"))),
      testProgress_(new ProgressRow),
      testLabel_(new StatusLabel("checkmark.circle.fill", StatusLabel::green())),
      scopes_(new QGroupBox) {
  auto* account = new QFormLayout;
  auto* provider = new QLabel(QString::fromStdString(std::string(displayName(draft_.provider))));
  provider->setObjectName("providerValue");
  account->addRow(uiQText("Provider"), provider);
  name_->setObjectName("accountName");
  name_->setText(QString::fromStdString(draft_.label));
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    draft_.label = text.toStdString();
    update();
  });
  account->addRow(uiQText("Name"), name_);
  content()->addLayout(account);
  content()->addWidget(makeCredentials());

  auto* testRow = new QHBoxLayout;
  test_->setObjectName("testConnection");
  test_->setAutoDefault(false);
  testRow->addWidget(test_);
  testRow->addWidget(testProgress_);
  testRow->addStretch();
  content()->addLayout(testRow);
  testLabel_->setObjectName("testResult");
  content()->addWidget(testLabel_);
  connect(test_, &QPushButton::clicked, this, &CloudAccountEditorView::runTest);

  scopes_->setObjectName("scopeSection");
  auto* scopeLayout = new QVBoxLayout(scopes_);
  // A provider can list many regions: the toggles scroll, the sheet keeps its height.
  scopeScroll_ = new QScrollArea;
  scopeScroll_->setWidgetResizable(true);
  scopeScroll_->setFrameShape(QFrame::NoFrame);
  scopeScroll_->setMaximumHeight(kScopeListHeight);
  scopeList_ = new QWidget;
  new QVBoxLayout(scopeList_);
  scopeList_->layout()->setContentsMargins(0, 0, 0, 0);
  scopeScroll_->setWidget(scopeList_);
  scopeLayout->addWidget(scopeScroll_);
  scopeLayout->addWidget(makeFootnote(uiQText("With none selected, every available one is imported.")));
  content()->addWidget(scopes_);
  content()->addWidget(makeImportOptions());
  renderScopes();
  update();
  setMinimumWidth(520);
  resize(560, 720);
}

QGroupBox* CloudAccountEditorView::makeCredentials() {
  auto* box = new QGroupBox(uiQText("Credentials"));
  auto* layout = new QVBoxLayout(box);
  auto* form = new QFormLayout;
  auto field = [&](const char* name, const QString& title, std::string& value, bool secure) {
    auto* edit = new QLineEdit(QString::fromStdString(value));
    edit->setObjectName(name);
    if (secure) {
      edit->setEchoMode(QLineEdit::Password);
    } else {
      edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    connect(edit, &QLineEdit::textChanged, this, [this, &value](const QString& text) {
      value = text.toStdString();
      update();
    });
    form->addRow(title, edit);
  };
  QString help;
  switch (draft_.provider) {
    case CloudProviderKind::aws:
      field("accessKeyID", uiQText("Access key ID"), draft_.accessKeyID, false);
      field("secretAccessKey", uiQText("Secret access key"), draft_.secretAccessKey, true);
      field("sessionToken", uiQText("Session token (optional)"), draft_.sessionToken, true);
      help = uiQText(
          "Needs ec2:DescribeRegions and ec2:DescribeInstances; ec2:DescribeImages is optional and improves OS and "
          "username detection. The AWS managed policy AmazonEC2ReadOnlyAccess covers all three. Use an IAM user or role "
          "with read-only access.");
      break;
    case CloudProviderKind::digitalOcean:
      field("token", uiQText("Personal access token"), draft_.token, true);
      help = uiQText("A read-only token is enough. With custom scopes: droplet:read, and regions:read for the region list.");
      break;
    case CloudProviderKind::azure:
      field("tenantID", uiQText("Directory (tenant) ID"), draft_.tenantID, false);
      field("clientID", uiQText("Application (client) ID"), draft_.clientID, false);
      field("clientSecret", uiQText("Client secret value"), draft_.clientSecret, true);
      help = uiQText(
          "An app registration (service principal) with a client secret, and the Reader role on the subscriptions to "
          "import.");
      break;
  }
  layout->addLayout(form);
  layout->addWidget(makeFootnote(help));
  return box;
}

QGroupBox* CloudAccountEditorView::makeImportOptions() {
  auto* box = new QGroupBox(uiQText("Import"));
  auto* layout = new QVBoxLayout(box);
  auto* form = new QFormLayout;
  CloudAccountOptions& options = draft_.options;
  address_ = new QComboBox;
  address_->setObjectName("addressPreference");
  // A droplet has no public DNS name, so for it that choice reads the same as the public IP
  // address: the picker offers only the latter and shows it for a stored DNS preference.
  const bool hasPublicNames = draft_.provider != CloudProviderKind::digitalOcean;
  if (hasPublicNames) {
    address_->addItem(uiQText("Public DNS name"), static_cast<int>(CloudAddressPreference::publicDNS));
  }
  address_->addItem(uiQText("Public IP address"), static_cast<int>(CloudAddressPreference::publicIP));
  address_->addItem(uiQText("Private IP address"), static_cast<int>(CloudAddressPreference::privateIP));
  const auto shown = !hasPublicNames && options.addressPreference == CloudAddressPreference::publicDNS
                         ? CloudAddressPreference::publicIP
                         : options.addressPreference;
  address_->setCurrentIndex(address_->findData(static_cast<int>(shown)));
  connect(address_, &QComboBox::currentIndexChanged, this, [this] {
    draft_.options.addressPreference = static_cast<CloudAddressPreference>(address_->currentData().toInt());
    update();
  });
  form->addRow(uiQText("Connect to"), address_);
  fallback_ = boundToggle(form, uiQText("Use the private address when there is no public one"),
                          options.fallbackToPrivate, this);
  fallback_->setObjectName("fallbackToPrivate");
  username_ = new QLineEdit(QString::fromStdString(options.defaultUsername.value_or("")));
  username_->setObjectName("defaultUsername");
  username_->setPlaceholderText(uiQText("Automatic"));
  connect(username_, &QLineEdit::textChanged, this,
          [this](const QString& text) { draft_.options.defaultUsername = text.toStdString(); });
  form->addRow(uiQText("Username for all hosts"), username_);
  boundToggle(form, uiQText("One subgroup per region"), options.regionSubgroups, this)->setObjectName("regionSubgroups");
  boundToggle(form, uiQText("Import tags"), options.importTags, this)->setObjectName("importTags");
  boundToggle(form, uiQText("Import stopped instances"), options.includeStopped, this)->setObjectName("includeStopped");
  boundToggle(form, uiQText("Delete hosts whose instance is gone"), options.deleteGoneHosts, this)
      ->setObjectName("deleteGoneHosts");
  layout->addLayout(form);
  layout->addWidget(makeFootnote(
      uiQText("Automatic usernames: ec2-user, ubuntu, admin and others by image on AWS, root on DigitalOcean, the VM's "
              "admin user on Azure. A refresh never changes a field you edited; hosts whose instance is gone are only "
              "marked, unless you choose to delete them.")));
  return box;
}

QString CloudAccountEditorView::scopeWord() const {
  return draft_.provider == CloudProviderKind::azure ? uiQText("subscriptions") : uiQText("regions");
}

std::vector<CloudScope> CloudAccountEditorView::shownScopes(const std::vector<CloudScope>& available,
                                                            const std::set<std::string>& chosen) {
  std::vector<CloudScope> shown = available;
  for (const std::string& id : chosen) {
    const bool listed =
        std::any_of(available.begin(), available.end(), [&](const CloudScope& scope) { return scope.id == id; });
    if (!listed) shown.push_back(CloudScope{id, id});
  }
  return shown;
}

QString CloudAccountEditorView::scopeLabel(const CloudScope& scope) {
  if (scope.name == scope.id) return QString::fromStdString(scope.id);
  return QString::fromStdString(scope.name + " · " + scope.id);
}

QLineEdit* CloudAccountEditorView::credentialField(const char* name) const { return findChild<QLineEdit*>(name); }

QCheckBox* CloudAccountEditorView::scopeToggle(const std::string& id) const {
  for (auto* box : scopes_->findChildren<QCheckBox*>("scopeToggle")) {
    if (box->property("scopeID").toString().toStdString() == id) return box;
  }
  return nullptr;
}

bool CloudAccountEditorView::saveCloudAccount() {
  if (!controller_ || saving_) return false;
  // The secret store is written off the main thread; the sheet closes once that worked.
  saving_ = true;
  update();
  controller_->save(draft_, [self = QPointer<CloudAccountEditorView>(this)](TaskResult<CloudAccount> result) {
    if (!self) return;
    self->saving_ = false;
    if (result.hasValue()) {
      self->accept();
      return;
    }
    self->setError(QString::fromStdString(ErrorText::cloudAccountMessage(result.error())));
    self->update();
  });
  return false;
}

void CloudAccountEditorView::runTest() {
  if (!controller_ || testing_ || !draft_.credentials().isComplete()) return;
  testing_ = true;
  update();
  Task::run([importer = controller_->importer, credentials = draft_.credentials()] {
              return importer.testConnection(credentials);
            },
            [self = QPointer<CloudAccountEditorView>(this)](TaskResult<std::vector<CloudScope>> result) {
              if (self) self->finishTest(std::move(result));
            });
}

void CloudAccountEditorView::finishTest(TaskResult<std::vector<CloudScope>> result) {
  if (result.hasValue()) {
    available_ = result.value();
    testFailed_ = false;
    testResult_ = uiText("Connected. %1 %2 available.", {std::to_string(available_.size()), scopeWord().toStdString()});
  } else {
    testFailed_ = true;
    testResult_ = ErrorText::cloudAccountMessage(result.error());
  }
  testing_ = false;
  renderScopes();
  update();
}

void CloudAccountEditorView::renderScopes() {
  auto* layout = scopeList_->layout();
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto shown = shownScopes(available_, draft_.scopes);
  scopes_->setTitle(draft_.provider == CloudProviderKind::azure ? uiQText("Subscriptions") : uiQText("Regions"));
  for (const CloudScope& scope : shown) {
    auto* box = new QCheckBox(scopeLabel(scope));
    box->setObjectName("scopeToggle");
    box->setProperty("scopeID", QString::fromStdString(scope.id));
    box->setChecked(draft_.scopes.contains(scope.id));
    connect(box, &QCheckBox::toggled, this, [this, id = scope.id](bool on) {
      if (on) {
        draft_.scopes.insert(id);
      } else {
        draft_.scopes.erase(id);
      }
      // A chosen id the listing lacks disappears once it is switched off.
      if (!on && std::none_of(available_.begin(), available_.end(), [&](const CloudScope& s) { return s.id == id; }))
        QMetaObject::invokeMethod(this, &CloudAccountEditorView::renderScopes, Qt::QueuedConnection);
      emit stateChanged();
    });
    layout->addWidget(box);
  }
  // The toggles are not shown yet, so the list's own size hint leaves them out.
  int listHeight = 0;
  for (auto* box : scopeList_->findChildren<QCheckBox*>()) listHeight += box->sizeHint().height() + layout->spacing();
  scopeScroll_->setMinimumHeight(std::min(listHeight, kScopeListHeight));
  scopes_->setVisible(!shown.empty());
}

void CloudAccountEditorView::update() {
  const bool complete = draft_.credentials().isComplete();
  setActionDisabled(!draft_.isValid() || saving_);
  test_->setEnabled(!testing_ && complete);
  testProgress_->setVisible(testing_);
  if (testResult_) {
    testLabel_->setLook(testFailed_ ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                        testFailed_ ? StatusLabel::red() : StatusLabel::green());
    testLabel_->setText(QString::fromStdString(*testResult_));
  }
  testLabel_->setVisible(testResult_.has_value());
  if (fallback_) fallback_->setVisible(draft_.options.addressPreference != CloudAddressPreference::privateIP);
  emit stateChanged();
}

}  // namespace cvl
