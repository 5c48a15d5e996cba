#include "CVLUIModel/App/UpdateChecker.h"

#include <cstdlib>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"

namespace cvl {

namespace {

constexpr std::size_t maximumFeedBytes = 1 << 20;

UpdateFeed fetchFeed(const UpdateChecker::Environment& environment) {
  CurlTransfer::Request request;
  request.url = environment.feedURL;
  request.noCache = true;
  request.options = environment.transport;
  request.maxBodyBytes = maximumFeedBytes;
  request.idleTimeoutSeconds = 30;
  const auto result = environment.fetch(request);
  // The transfer is cut off at the cap, which curl reports as a failed write.
  if (result.tooLarge) throw UpdateError::feedTooLarge();
  if (result.code != 0) throw UpdateError::unreachable(result.code);
  if (result.status != 200) throw UpdateError::serverError(result.status);
  return UpdateFeed::parse(result.body, Ed25519PublicKey::fromRaw(environment.publicKey));
}

bool reachedNoServer(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const UpdateError& failure) {
    return failure.kind() == UpdateError::Case::network;
  } catch (...) {
    return false;
  }
}

}  // namespace

UpdateChecker::Environment UpdateChecker::Environment::standard(const nlohmann::json& info) {
  Environment environment;
  environment.feedURL = info.value(std::string(SoftwareUpdateConfiguration::feedURLKey), "");
  environment.publicKey =
      base64Decode(info.value(std::string(SoftwareUpdateConfiguration::publicKeyKey), "")).value_or(Bytes{});
#ifdef CVL_APP_VERSION
  environment.currentVersion = CVL_APP_VERSION;
#endif
  environment.architecture = currentArchitecture();
  // The certificate authorities the curl tool takes from the environment, for a private feed.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) environment.transport.caFile = file;
  if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
    environment.transport.caFolder = folder;
  environment.defaults = UserDefaults::standard();
  environment.executor = MainExecutor::shared();
  return environment;
}

UpdateChecker::UpdateChecker(Environment environment) : environment_(std::move(environment)) {
  // Hourly is often enough to notice that a day has passed, also across a suspend.
  timer_.setInterval(std::chrono::hours(1));
  QObject::connect(&timer_, &QTimer::timeout, [this] { checkIfDue(); });
}

UpdateChecker::~UpdateChecker() { alive_.reset(); }

void UpdateChecker::start() {
  timer_.start();
  checkIfDue();
}

void UpdateChecker::observeCanCheckForUpdates(std::function<void(bool)> handler) {
  observer_ = std::move(handler);
  if (observer_) observer_(canCheckForUpdates());
}

void UpdateChecker::checkForUpdates() { check(true); }

void UpdateChecker::checkIfDue() {
  if (checking_) return;
  const auto now = environment_.now();
  if (auto last = environment_.defaults->object(lastCheckKey); last && last->is_number_integer()) {
    const auto lastCheck = DateCoding::fromMillisecondsSince1970(last->get<std::int64_t>());
    // A clock set back leaves a last check in the future; a day from now on counts again.
    if (lastCheck <= now && now - lastCheck < checkInterval) return;
  }
  check(false);
}

void UpdateChecker::check(bool userInitiated) {
  if (checking_) return;
  setChecking(true);
  Task::run([environment = environment_] { return fetchFeed(environment); },
            [this, alive = std::weak_ptr<bool>(alive_), userInitiated](TaskResult<UpdateFeed> result) {
              if (alive.expired()) return;
              setChecking(false);
              Outcome outcome;
              outcome.userInitiated = userInitiated;
              if (result.hasValue()) {
                auto feed = result.value();
                if (compareVersions(feed.version, environment_.currentVersion) > 0)
                  outcome.newer = std::move(feed);
              } else {
                outcome.error = result.error();
              }
              // A check counts once the server answered; an unreachable one is tried again within the hour.
              if (!reachedNoServer(outcome.error))
                environment_.defaults->setObject(DateCoding::millisecondsSince1970(environment_.now()),
                                                 lastCheckKey);
              // Automatic checks stay quiet unless they found something.
              if (onOutcome && (userInitiated || outcome.newer)) onOutcome(outcome);
            },
            environment_.executor);
}

void UpdateChecker::setChecking(bool value) {
  if (checking_ == value) return;
  checking_ = value;
  if (observer_) observer_(canCheckForUpdates());
}

}  // namespace cvl
