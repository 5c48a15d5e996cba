#include "CorvelSSH/CorvelSSHApp.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <vector>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/App/UpdateCommands.h"
#include "CVLUI/Commands/KeyFilter.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/MainWindow/CommandPresenter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Settings/DevicePasswordDialog.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Widgets/ScrollWheelGuard.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Text/UIText.h"
#include "CorvelSSH/BusConnections.h"

namespace cvl {

void CorvelSSHApp::prepareApplication() {
  QApplication::setApplicationName("CorvelSSH");
  QApplication::setApplicationDisplayName("CorvelSSH");
  QApplication::setDesktopFileName(QString::fromStdString(AppIdentifier::bundleIdentifier()));
  QtMainExecutor::install();
  ScrollWheelGuard::install();
}

CorvelSSHApp::CorvelSSHApp() : CorvelSSHApp(AppModel::start()) {}

namespace {

// The main window's frame and maximized state as the window system last had them.
constexpr std::string_view windowGeometryKey = "mainWindowGeometry";

AppServices::Parts standardParts(const AppModel& model, BusConnections* buses) {
  auto parts = AppServices::Parts::standard(UserDefaults::standard(), model.startupError().has_value());
  if (buses) {
    parts.afterBusesConnected = [buses](std::function<void()> work) {
      buses->whenConnected(std::move(work));
    };
  }
  return parts;
}

}  // namespace

CorvelSSHApp::CorvelSSHApp(std::unique_ptr<AppModel> model, BusConnections* buses)
    : model_(std::move(model)),
      services_(std::make_unique<AppServices>(*model_, standardParts(*model_, buses))) {
  services_->setWindow(&window_);
  window_.setWindowTitle(QApplication::applicationDisplayName());
  window_.resize(defaultWidth, defaultHeight);
  QPointer<QMainWindow> window(&window_);
  if (auto local = std::dynamic_pointer_cast<LocalDeviceAuthenticator>(model_->authenticator())) {
    local->askPassword = [window](const OwnerPasswordRequest& request, auto answer) {
      DevicePasswordDialog::askPassword(window, request, std::move(answer));
    };
  }
  model_->askConfirmation = [window](const std::string& reason, std::function<void(bool)> answer) {
    DevicePasswordDialog::confirm(window, reason, std::move(answer));
  };
  auto& lock = model_->lock();
  LockScreen::install(lock);
  model_->commandServices.lockEnabled = [&lock] { return lock.isEnabled(); };
  model_->commandServices.lockNow = [&lock] { lock.lockNow(); };
  model_->commandServices.syncOn = [model = model_.get()] {
    return model->sync().phase().is(SyncController::Phase::Case::on);
  };
  model_->commandServices.syncNow = [model = model_.get()] { model->sync().requestSync(); };
  lock.askConfirmation = model_->askConfirmation;
  lock.confirmTPMKeyUse();
  lock.askPIN = [window](const std::string& reason, std::function<void(std::optional<std::string>)> answer) {
    DevicePasswordDialog::askPIN(window, reason, [answer = std::move(answer)](std::optional<SecretBytes> pin) {
      answer(pin ? std::optional<std::string>(pin->text()) : std::nullopt);
    });
  };
  SettingsView::attach(*model_, &window_,
                       [services = services_.get()](SettingsView& view) { services->addSettingsSections(view); });
}

CorvelSSHApp::~CorvelSSHApp() {
  // Only a window that was shown has a frame of the user's to keep.
  if (window_.centralWidget()) {
    const QByteArray geometry = window_.saveGeometry();
    UserDefaults::standard()->setData(Bytes(geometry.begin(), geometry.end()), windowGeometryKey);
  }
  for (const auto& session : model_->sessions()) session->close();
  delete window_.takeCentralWidget();
  services_.reset();
}

SoftwareUpdater& CorvelSSHApp::updater() {
  if (!updater_) {
    updater_ = std::make_unique<SoftwareUpdater>(SoftwareUpdateConfiguration::applicationInfo(),
                                                 SoftwareUpdater::platformController());
  }
  return *updater_;
}

QAction* CorvelSSHApp::buildMenus() {
  auto* menu = window_.menuBar()->addMenu(QApplication::applicationDisplayName());
  UpdateCommands::install(*menu, updater());
  menu->addSeparator();
  auto* quit = menu->addAction(uiQText("Quit CorvelSSH"));
  quit->setShortcut(standardMenuKeys("q"));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  // No window is asked to close first: a question that only a choice ends (a changed host key)
  // or a dialog's own event loop would hold the quit back. The questions still open are refused
  // first, so no connection waits on them while the dialogs' loops end.
  QObject::connect(quit, &QAction::triggered, qApp, [model = model_.get()] {
    std::vector<UUID> asking;
    for (const auto& prompt : model->prompts()) asking.push_back(prompt.sessionID);
    for (const auto& sessionID : asking) model->removePrompts(sessionID);
    QCoreApplication::exit(0);
  });
  auto* windowMenu = window_.menuBar()->addMenu(uiQText("Window"));
  auto* minimize = windowMenu->addAction(uiQText("Minimize"));
  minimize->setShortcut(standardMenuKeys("m"));
  QObject::connect(minimize, &QAction::triggered, &window_, &QWidget::showMinimized);
  return quit;
}

// The window opens on the host library; sessions are opened from it.
bool CorvelSSHApp::show() {
  auto* root = new RootView(*model_);
  root->setLock(&model_->lock());
  auto* sessions = root->sessionColumn()->sessionsView();
  sessions->addPrimaryTools([services = services_.get()](QToolBar& toolbar) {
    services->assistant().addToolbarButton(toolbar);
  });
  QObject::connect(&services_->assistant(), &AICommandSupport::toolbarChanged, sessions,
                   &SessionsView::refreshToolbar);
  services_->attachSessionWindow(*sessions);
  window_.setCentralWidget(root);
  // The menu bar asks the session bus whether menus are exported: made last, that bus is most
  // likely connected by then.
  QAction* quit = buildMenus();
  installCommands(window_, *root);
  // Quit's keys work in every window and dialog, as the application's own commands do.
  if (auto* keys = KeyFilter::installed()) keys->addEveryWindowAction(quit);
  // A frame off every screen now (a monitor unplugged since) is moved onto the nearest one.
  if (const auto saved = UserDefaults::standard()->data(windowGeometryKey)) {
    window_.restoreGeometry(
        QByteArray(reinterpret_cast<const char*>(saved->data()), static_cast<qsizetype>(saved->size())));
  }
  window_.show();
  return true;
}

void CorvelSSHApp::openURLs(const QStringList& urls) {
  // The one URL the application takes is the redirect of a Google sign-in in progress.
  for (const auto& url : urls) GoogleSignIn::handleRedirect(url.toStdString());
  window_.raise();
  window_.activateWindow();
}

}  // namespace cvl
