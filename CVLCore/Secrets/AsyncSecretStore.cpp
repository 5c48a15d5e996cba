/*
 * Puts two layers over a blocking secret store. AsyncSecretStore packs each operation and its
 * arguments into a job for a worker; the job calls MainThreadGuardedSecretStore, which checks the
 * thread and then forwards to the wrapped store. Errors thrown on the way end up in the
 * completion's result.
 */
#include "CVLCore/Secrets/AsyncSecretStore.h"

#include "CVLCore/Secrets/MainThreadRefusal.h"

namespace cvl {

void MainThreadGuardedSecretStore::write(ByteView data, std::string_view reference, SecretOptions options) {
  refuseMainThread();
  store_->write(data, reference, options);
}

void MainThreadGuardedSecretStore::writeLabelled(ByteView data, std::string_view reference,
                                                 SecretOptions options, const std::string& label) {
  refuseMainThread();
  store_->writeLabelled(data, reference, options, label);
}

std::optional<SecretBytes> MainThreadGuardedSecretStore::read(std::string_view reference) {
  refuseMainThread();
  return store_->read(reference);
}

void MainThreadGuardedSecretStore::remove(std::string_view reference) {
  refuseMainThread();
  store_->remove(reference);
}

std::optional<SecretOptions> MainThreadGuardedSecretStore::options(std::string_view reference) {
  refuseMainThread();
  // A plain SecretStore need not offer options, so the cast finds out at run time; a null result
  // becomes none.
  auto* reading = dynamic_cast<SecretOptionsReading*>(store_.get());
  return reading ? reading->options(reference) : std::nullopt;
}

Task AsyncSecretStore::read(std::string reference, Completion<std::optional<SecretBytes>> completion) const {
  // The job owns the reference string, because the caller's argument is gone by the time the
  // worker runs.
  return run([reference = std::move(reference)](SecretStore& store) { return store.read(reference); },
             std::move(completion));
}

Task AsyncSecretStore::write(SecretBytes data, std::string reference, SecretOptions options,
                             Completion<void> completion) const {
  // The secret is moved into the job and its view is taken only on the worker, while the job still
  // holds the bytes.
  return run([data = std::move(data), reference = std::move(reference),
              options](SecretStore& store) { store.write(data.view(), reference, options); },
             std::move(completion));
}

Task AsyncSecretStore::remove(std::string reference, Completion<void> completion) const {
  return run([reference = std::move(reference)](SecretStore& store) { store.remove(reference); },
             std::move(completion));
}

}  // namespace cvl
