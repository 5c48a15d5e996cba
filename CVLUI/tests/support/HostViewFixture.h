#pragma once

#include <memory>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl::testing {

// A model with a secret store that follows its database, as the host views expect.
struct HostViewFixture : MainWindowFixture {
  HostViewFixture() {
    model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), secrets, nullptr, nullptr);
    model->startObserving();
  }

  // Stores the record and lets the library follow.
  template <class T>
  T save(T record) {
    auto saved = model->database().saveRecord(std::move(record), Date::clock::now());
    settle();
    return saved;
  }

  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

}  // namespace cvl::testing
