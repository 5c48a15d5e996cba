#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCloud/Import/CloudImporter.h"
#include "CVLCore/Cloud/CloudHostLink.h"
#include "CVLCore/Cloud/CloudImportPlan.h"
#include "CVLCore/Database/DatabaseObservation.h"
#include "CVLUIModel/Cloud/CloudAccountDraft.h"

namespace cvl {

// The state behind the cloud-account screens: the live accounts and their host links, which
// accounts are refreshing, and per account the last import's plan and the message to show.
// Main thread only; failures of the account operations become per-account messages.
class CloudAccountsController : public QObject {
  Q_OBJECT

 public:
  struct Preview {
    CloudListing listing;
    CloudImportPlan plan;
  };

  CloudAccountsController(AppDatabase database, std::shared_ptr<SecretStore> secrets, CloudHTTP http,
                          QObject* parent = nullptr);
  ~CloudAccountsController() override;

  const AppDatabase& database() const { return database_; }
  const std::shared_ptr<SecretStore>& secrets() const { return secrets_; }
  // Copied by the editor to test typed credentials.
  CloudImporter importer;

  const std::vector<CloudAccount>& accounts() const { return accounts_; }
  const std::map<UUID, std::vector<CloudHostLink>>& links() const { return links_; }
  const std::set<UUID>& refreshing() const { return refreshing_; }
  const std::map<UUID, std::string>& errors() const { return errors_; }
  const std::map<UUID, CloudImportPlan>& results() const { return results_; }

  // Starts the two observations unless they run; stop ends them.
  void start();
  void stop();
  std::size_t taskCount() const { return tasks_.size(); }

  std::size_t importedCount(const UUID& accountID) const;
  std::size_t goneCount(const UUID& accountID) const;

  // Throws what the store or the database throws.
  CloudAccount save(const CloudAccountDraft& draft);
  void deleteAccount(const UUID& accountID, bool deleteHosts);
  void deleteGoneHosts(const UUID& accountID);
  // Lists and imports off the main thread; `done` runs once the state is updated.
  void refresh(const CloudAccount& account, std::function<void()> done = {});
  // Every account of a known provider, one after another, in label order.
  void refreshAll(std::function<void()> done = {});
  // Lists and plans without writing; failures go to `done`.
  void preview(const CloudAccount& account, std::function<void(TaskResult<Preview>)> done);
  // Stores the exclusions the choice implies, then imports the previewed listing.
  CloudImportPlan importSelected(const CloudAccount& account, const CloudListing& listing,
                                 const std::vector<CloudImportPlan::Item>& items,
                                 const std::set<std::string>& chosen);

  // The same operations off the main thread, for a secret store that must not be called on it;
  // the state is updated on the main thread before `done` runs.
  void save(const CloudAccountDraft& draft, std::function<void(TaskResult<CloudAccount>)> done);
  void deleteAccount(const UUID& accountID, bool deleteHosts, std::function<void()> done);
  void deleteGoneHosts(const UUID& accountID, std::function<void()> done);
  void importSelected(const CloudAccount& account, const CloudListing& listing,
                      const std::vector<CloudImportPlan::Item>& items, const std::set<std::string>& chosen,
                      std::function<void(TaskResult<CloudImportPlan>)> done);
  // The stored credentials of an account; none when they cannot be read.
  void loadCredentials(const CloudAccount& account, std::function<void(std::optional<CloudCredentials>)> done);

  // Label order of the accounts list: the file browser's name order, stable for equal labels.
  static void sortByLabel(std::vector<CloudAccount>& accounts);

 signals:
  void accountsChanged();
  void linksChanged();
  void refreshingChanged();
  void errorsChanged();
  void resultsChanged();

 private:
  void setAccounts(std::vector<CloudAccount> accounts);
  void setLinks(std::map<UUID, std::vector<CloudHostLink>> links);
  void setError(const UUID& accountID, std::optional<std::string> message);
  void setResult(const UUID& accountID, std::optional<CloudImportPlan> plan);
  // The blocking halves; they hold copies only, so a task outlives the controller safely.
  static CloudAccount saveDraft(const AppDatabase& database, SecretStore& secrets, const CloudAccountDraft& draft);
  static CloudImportPlan importChoice(const CloudImporter& importer, const AppDatabase& database,
                                      const CloudAccount& account, const CloudListing& listing,
                                      const std::vector<CloudImportPlan::Item>& items,
                                      const std::set<std::string>& chosen);
  void imported(const UUID& accountID, const CloudListing& listing, CloudImportPlan plan);
  void deleted(const UUID& accountID, std::exception_ptr failure, bool clearResult);
  void refreshNext(std::shared_ptr<std::vector<CloudAccount>> queue, std::size_t index,
                   std::function<void()> done);

  AppDatabase database_;
  std::shared_ptr<SecretStore> secrets_;
  std::vector<CloudAccount> accounts_;
  std::map<UUID, std::vector<CloudHostLink>> links_;
  std::set<UUID> refreshing_;
  std::map<UUID, std::string> errors_;
  std::map<UUID, CloudImportPlan> results_;
  std::vector<std::unique_ptr<DatabaseObservation>> tasks_;
};

}  // namespace cvl
