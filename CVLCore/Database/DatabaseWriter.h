#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLCore/Database/Database.h"
#include "CVLCore/Database/DatabaseObservation.h"

namespace cvl {

// The read and write accesses of one database, shared by the pool on a file and the
// single-connection in-memory database.
class DatabaseWriter {
 public:
  virtual ~DatabaseWriter() = default;

  // Runs the body in a read transaction that sees one committed state.
  template <class Body>
  auto read(Body&& body) {
    return withResult(body, [this](const std::function<void(Database&)>& erased) { readAccess(erased); });
  }

  // Runs the body in one write transaction: it commits when the body returns and rolls
  // back when it throws. Observations concerned by the commit refresh after it.
  template <class Body>
  auto write(Body&& body) {
    return withResult(body, [this](const std::function<void(Database&)>& erased) { writeAccess(erased); });
  }

  // Runs the fetch now and again after every commit that changed a table it read;
  // each value (also one equal to the previous) goes to onChange on the executor, in
  // commit order. A failing fetch ends the observation with onError.
  template <class Value>
  std::unique_ptr<DatabaseObservation> observe(std::function<Value(Database&)> fetch,
                                               std::shared_ptr<Executor> executor,
                                               std::function<void(Value)> onChange,
                                               std::function<void(std::exception_ptr)> onError = {}) {
    auto typedFetch = [fetch = std::move(fetch), onChange = std::move(onChange)](Database& database) {
      auto value = std::make_shared<Value>(fetch(database));
      return std::function<void()>([onChange, value] { onChange(std::move(*value)); });
    };
    auto deliver = [executor = std::move(executor)](std::function<void()> job) {
      executor->post(std::move(job));
    };
    auto state =
        std::make_shared<ObservationState>(std::move(typedFetch), std::move(deliver), std::move(onError));
    startObservation(state);
    return std::make_unique<DatabaseObservation>(std::move(state));
  }

 protected:
  virtual void readAccess(const std::function<void(Database&)>& body) = 0;
  virtual void writeAccess(const std::function<void(Database&)>& body) = 0;
  // Registers the observation and runs its first fetch.
  virtual void startObservation(const std::shared_ptr<ObservationState>& state) = 0;
  // The same on another handle, for one that hands its accesses on.
  static void startObservationOn(DatabaseWriter& writer, const std::shared_ptr<ObservationState>& state) {
    writer.startObservation(state);
  }

  // Runs the body in an open read transaction of the connection.
  static void inReadTransaction(Database& database, const std::function<void(Database&)>& body);
  // Runs the body in a write transaction of the connection; returns the changed tables.
  static std::set<std::string> inWriteTransaction(Database& database,
                                                  const std::function<void(Database&)>& body);

 private:
  template <class Body, class Access>
  static auto withResult(Body& body, Access access) {
    using Result = std::invoke_result_t<Body&, Database&>;
    if constexpr (std::is_void_v<Result>) {
      access([&](Database& database) { body(database); });
    } else {
      std::optional<Result> result;
      access([&](Database& database) { result.emplace(body(database)); });
      return std::move(*result);
    }
  }
};

}  // namespace cvl
