/*
 * Holds the observable state of the cloud accounts and runs the operations that change it. Two
 * database observations feed the accounts and links, while imports and deletions report through
 * per-account results and errors. Blocking work runs in tasks on copies of the importer, database
 * and secret store; the completions go back through a QPointer, because the controller may be gone
 * by then. State changes pass through small setters that emit the matching signal, and the
 * blocking and asynchronous variants of an operation share the same helpers.
 */
#include "CVLUIModel/Cloud/CloudAccountsController.h"

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Cloud/CloudAccountDatabase.h"
#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {

namespace {

Date now() { return std::chrono::system_clock::now(); }

}  // namespace

// `importer` is declared before `database_` and `secrets_` and so is initialised first. It must
// take copies; the parameters may be moved from only afterwards.
CloudAccountsController::CloudAccountsController(AppDatabase database, std::shared_ptr<SecretStore> secrets,
                                                 CloudHTTP http, QObject* parent)
    : QObject(parent),
      importer(database, secrets, std::move(http)),
      database_(std::move(database)),
      secrets_(std::move(secrets)) {}

CloudAccountsController::~CloudAccountsController() = default;

void CloudAccountsController::sortByLabel(std::vector<CloudAccount>& accounts) {
  std::stable_sort(accounts.begin(), accounts.end(), [](const CloudAccount& a, const CloudAccount& b) {
    return Text::localizedStandardCompare(a.label, b.label) < 0;
  });
}

void CloudAccountsController::start() {
  assertMainThread();
  // Running observations are recognised by their handles, so a second start does nothing, while a
  // start after stop observes again.
  if (!tasks_.empty()) return;
  QPointer<CloudAccountsController> self(this);
  tasks_.push_back(database_.observeRecords<CloudAccount>(MainExecutor::shared(),
                                                          [self](std::vector<CloudAccount> accounts) {
                                                            if (!self) return;
                                                            sortByLabel(accounts);
                                                            self->setAccounts(std::move(accounts));
                                                          }));
  tasks_.push_back(database_.observeRecords<CloudHostLink>(
      MainExecutor::shared(), [self](std::vector<CloudHostLink> links) {
        if (!self) return;
        std::map<UUID, std::vector<CloudHostLink>> grouped;
        // Accounts without links get no entry in the map, which is why the counting methods treat
        // a missing key as zero.
        for (CloudHostLink& link : links) grouped[link.accountID].push_back(std::move(link));
        self->setLinks(std::move(grouped));
      }));
}

// Dropping the handles leaves the last accounts and links in place.
void CloudAccountsController::stop() { tasks_.clear(); }

std::size_t CloudAccountsController::importedCount(const UUID& accountID) const {
  const auto found = links_.find(accountID);
  return found == links_.end() ? 0 : found->second.size();
}

std::size_t CloudAccountsController::goneCount(const UUID& accountID) const {
  const auto found = links_.find(accountID);
  if (found == links_.end()) return 0;
  return std::count_if(found->second.begin(), found->second.end(),
                       [](const CloudHostLink& link) { return link.goneSince.has_value(); });
}

CloudAccount CloudAccountsController::saveDraft(const AppDatabase& database, SecretStore& secrets,
                                              const CloudAccountDraft& draft) {
  CloudAccount account = draft.makeAccount();
  const CloudCredentials credentials = draft.credentials();
  // Both sides are trimmed, so a stored token "abc " and a typed "abc" count as equal. The account
  // must also already refer to a stored secret; otherwise the credentials are written even when
  // they match. When unchanged, only the account record is saved and the secret store is not
  // touched.
  const bool unchanged = draft.originalCredentials && draft.originalCredentials->trimmed() == credentials &&
                         account.credentialsSecretRef;
  if (unchanged) return saveCloudAccount(database, account, now());
  return CloudCredentialStore::save(account, credentials, database, secrets);
}

CloudAccount CloudAccountsController::save(const CloudAccountDraft& draft) {
  return saveDraft(database_, *secrets_, draft);
}

void CloudAccountsController::save(const CloudAccountDraft& draft, std::function<void(TaskResult<CloudAccount>)> done) {
  // The task needs nothing from the controller, so there is no QPointer here and no state to
  // update; a running observation brings the saved account into the list.
  Task::run([database = database_, secrets = secrets_, draft] { return saveDraft(database, *secrets, draft); },
            std::move(done));
}

// Common end of both kinds of deletion. A failure becomes the account's message and leaves its
// last result alone. On success the message and result are dropped only if `clearResult` is set,
// which is the case when the account itself was deleted.
void CloudAccountsController::deleted(const UUID& accountID, std::exception_ptr failure, bool clearResult) {
  if (failure) {
    try {
      // An exception_ptr cannot be inspected directly; rethrowing it gives access to the exception
      // that ErrorText needs.
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      setError(accountID, ErrorText::cloudAccountMessage(error));
    }
    return;
  }
  if (!clearResult) return;
  setError(accountID, std::nullopt);
  setResult(accountID, std::nullopt);
}

void CloudAccountsController::deleteAccount(const UUID& accountID, bool deleteHosts) {
  std::exception_ptr failure;
  // The exception is caught and passed on as a value, so that this variant reports through the
  // same helper as the asynchronous one.
  try {
    CloudImporter(importer).deleteAccount(accountID, deleteHosts);
  } catch (...) {
    failure = std::current_exception();
  }
  deleted(accountID, failure, true);
}

void CloudAccountsController::deleteAccount(const UUID& accountID, bool deleteHosts, std::function<void()> done) {
  QPointer<CloudAccountsController> self(this);
  Task::run([copy = importer, accountID, deleteHosts] { copy.deleteAccount(accountID, deleteHosts); },
            [self, accountID, done = std::move(done)](TaskResult<void> result) {
              // The state is updated before `done` runs, and `done` runs even when the controller
              // no longer exists.
              if (self) self->deleted(accountID, result.error(), true);
              if (done) done();
            });
}

void CloudAccountsController::deleteGoneHosts(const UUID& accountID) {
  std::exception_ptr failure;
  try {
    CloudImporter(importer).deleteGoneHosts(accountID);
  } catch (...) {
    failure = std::current_exception();
  }
  // The account still exists, so its last plan and message are kept on success.
  deleted(accountID, failure, false);
}

void CloudAccountsController::deleteGoneHosts(const UUID& accountID, std::function<void()> done) {
  QPointer<CloudAccountsController> self(this);
  Task::run([copy = importer, accountID] { copy.deleteGoneHosts(accountID); },
            [self, accountID, done = std::move(done)](TaskResult<void> result) {
              if (self) self->deleted(accountID, result.error(), false);
              if (done) done();
            });
}

void CloudAccountsController::loadCredentials(const CloudAccount& account,
                                              std::function<void(std::optional<CloudCredentials>)> done) {
  // `done` is called without a test for an empty function, so callers must pass a callable one.
  Task::run([secrets = secrets_, account] { return CloudCredentialStore::load(account, *secrets); },
            [done = std::move(done)](TaskResult<std::optional<CloudCredentials>> result) {
              // An unreadable item counts as no credentials.
              done(result.hasValue() ? result.value() : std::nullopt);
            });
}

void CloudAccountsController::refresh(const CloudAccount& account, std::function<void()> done) {
  assertMainThread();
  // The insertion fails when this account is already refreshing. `done` still runs at once,
  // without waiting for the running refresh, so a chain such as refreshAll does not stall on it.
  if (!refreshing_.insert(account.id).second) {
    if (done) done();
    return;
  }
  emit refreshingChanged();
  // The old message goes away at the start, so it is not shown while the new refresh runs.
  setError(account.id, std::nullopt);
  QPointer<CloudAccountsController> self(this);
  // The date is taken when the refresh is requested, not when the listing arrives.
  Task::run([copy = importer, account, date = now()] { return copy.refresh(account, date); },
            [self, id = account.id,
             done = std::move(done)](TaskResult<std::pair<CloudImportPlan, CloudListing>> result) {
              if (self) {
                if (result.hasValue()) {
                  auto& [plan, listing] = result.value();
                  self->setResult(id, std::move(plan));
                  // A listing can succeed as a whole while single scopes failed, so the message is
                  // set from the scope errors beside the result.
                  self->setError(id, ErrorText::cloudImportMessage(listing.scopeErrors));
                } else {
                  self->setError(id, ErrorText::cloudAccountMessage(result.error()));
                }
                // The id is removed before `done` runs; otherwise a refresh of the same account
                // started from `done` would be turned away as already running.
                self->refreshing_.erase(id);
                emit self->refreshingChanged();
              }
              if (done) done();
            });
}

void CloudAccountsController::refreshAll(std::function<void()> done) {
  // The queue is a snapshot, because an observation may replace `accounts_` between two refreshes.
  // Accounts added later are not included.
  auto queue = std::make_shared<std::vector<CloudAccount>>();
  for (const CloudAccount& account : accounts_) {
    if (fromRawValue<CloudProviderKind>(account.provider)) queue->push_back(account);
  }
  refreshNext(std::move(queue), 0, std::move(done));
}

// Refreshes one account and continues with the next index from its completion, so the accounts
// follow one another. With three accounts the indexes 0, 1 and 2 refresh and index 3 calls `done`.
// A failed refresh also completes, so it does not end the chain.
void CloudAccountsController::refreshNext(std::shared_ptr<std::vector<CloudAccount>> queue, std::size_t index,
                                          std::function<void()> done) {
  if (index >= queue->size()) {
    if (done) done();
    return;
  }
  QPointer<CloudAccountsController> self(this);
  refresh((*queue)[index], [self, queue, index, done = std::move(done)]() mutable {
    // If the controller was destroyed, the rest of the queue is abandoned but the caller is still
    // told.
    if (self) {
      self->refreshNext(std::move(queue), index + 1, std::move(done));
    } else if (done) {
      done();
    }
  });
}

void CloudAccountsController::preview(const CloudAccount& account,
                                      std::function<void(TaskResult<Preview>)> done) {
  Task::run([copy = importer, account] { return copy.listing(account); },
            [copy = importer, account, done = std::move(done)](TaskResult<CloudListing> listed) {
              if (!listed.hasValue()) {
                done(TaskResult<Preview>::failure(listed.error()));
                return;
              }
              try {
                CloudListing listing = listed.value();
                // The plan reads the listing, so it is made before the listing is moved into the
                // preview. The completion uses its own importer copy and does not need the
                // controller.
                CloudImportPlan plan = copy.plan(account, listing, now());
                done(TaskResult<Preview>::success(Preview{std::move(listing), std::move(plan)}));
              } catch (...) {
                done(TaskResult<Preview>::failure(std::current_exception()));
              }
            });
}

CloudImportPlan CloudAccountsController::importChoice(const CloudImporter& importer, const AppDatabase& database,
                                                      const CloudAccount& account, const CloudListing& listing,
                                                      const std::vector<CloudImportPlan::Item>& items,
                                                      const std::set<std::string>& chosen) {
  // The account is read again so that the current stored options are extended, not those in the
  // caller's possibly older copy. An account deleted meanwhile ends the import with an exception.
  auto stored = database.fetchRecord<CloudAccount>(account.id);
  if (!stored) throw CloudImportError::accountNotFound();
  std::set<std::string> excluded(stored->options.excludedInstanceIDs.begin(),
                                 stored->options.excludedInstanceIDs.end());
  for (const CloudImportPlan::Item& item : items) {
    using Case = CloudImportPlan::Action::Case;
    // Only items that would be created or are excluded express a choice. With "i-1" to create,
    // "i-2" excluded and only "i-2" chosen, "i-1" is added to the exclusions and "i-2" removed.
    // Stored exclusions for instances not among the items stay as they were.
    if (item.action.kind != Case::create && item.action.kind != Case::excluded) continue;
    if (chosen.contains(item.instanceID)) {
      excluded.erase(item.instanceID);
    } else {
      excluded.insert(item.instanceID);
    }
  }
  stored->options.excludedInstanceIDs = std::vector<std::string>(excluded.begin(), excluded.end());
  // Saved before the import, so that apply works with an account that already carries the new
  // exclusions.
  const CloudAccount saved = saveCloudAccount(database, *stored, now());
  return importer.apply(saved, listing, now());
}

void CloudAccountsController::imported(const UUID& accountID, const CloudListing& listing, CloudImportPlan plan) {
  setResult(accountID, std::move(plan));
  setError(accountID, ErrorText::cloudImportMessage(listing.scopeErrors));
}

CloudImportPlan CloudAccountsController::importSelected(const CloudAccount& account,
                                                        const CloudListing& listing,
                                                        const std::vector<CloudImportPlan::Item>& items,
                                                        const std::set<std::string>& chosen) {
  // If this throws, the exception reaches the caller and neither the result nor the message
  // changes.
  CloudImportPlan plan = importChoice(importer, database_, account, listing, items, chosen);
  imported(account.id, listing, plan);
  return plan;
}

void CloudAccountsController::importSelected(const CloudAccount& account, const CloudListing& listing,
                                             const std::vector<CloudImportPlan::Item>& items,
                                             const std::set<std::string>& chosen,
                                             std::function<void(TaskResult<CloudImportPlan>)> done) {
  QPointer<CloudAccountsController> self(this);
  Task::run([copy = importer, database = database_, account, listing, items, chosen] {
              return importChoice(copy, database, account, listing, items, chosen);
            },
            [guard = self, id = account.id, listing, done = std::move(done)](TaskResult<CloudImportPlan> result) {
              // The state is updated first because the next line moves the result away. A failure
              // sets no message here; it is left to `done`.
              if (guard && result.hasValue()) guard->imported(id, listing, result.value());
              if (done) done(std::move(result));
            });
}

void CloudAccountsController::setAccounts(std::vector<CloudAccount> accounts) {
  // An observation may deliver an equal list; returning early spares listeners a needless signal.
  if (accounts == accounts_) return;
  accounts_ = std::move(accounts);
  emit accountsChanged();
}

void CloudAccountsController::setLinks(std::map<UUID, std::vector<CloudHostLink>> links) {
  if (links == links_) return;
  links_ = std::move(links);
  emit linksChanged();
}

// No message removes the entry, so a key in `errors_` means there is something to show. Unlike
// setAccounts, this emits even when nothing changed.
void CloudAccountsController::setError(const UUID& accountID, std::optional<std::string> message) {
  if (message) {
    errors_[accountID] = std::move(*message);
  } else {
    errors_.erase(accountID);
  }
  emit errorsChanged();
}

// Works like setError: no plan removes the account's entry, and the signal is emitted either way.
void CloudAccountsController::setResult(const UUID& accountID, std::optional<CloudImportPlan> plan) {
  if (plan) {
    results_[accountID] = std::move(*plan);
  } else {
    results_.erase(accountID);
  }
  emit resultsChanged();
}

}  // namespace cvl
