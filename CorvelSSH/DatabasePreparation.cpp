#include "CorvelSSH/DatabasePreparation.h"

#include <exception>
#include <utility>

#include "CVLCore/Database/Database.h"

namespace cvl {

namespace {

// Leaves a reader connection open in the pool with the schema read, for the start's first reads on
// the main thread. One that fails leaves those reads to open their own.
void openFirstReader(const AppDatabase& database) {
  try {
    database.writer().read(
        [](Database& connection) { connection.fetchOne("SELECT 1 FROM sqlite_master LIMIT 1"); });
  } catch (const std::exception&) {
  }
}

}  // namespace

DatabasePreparation::DatabasePreparation(AppModel::Startup startup)
    : thread_([this, startup = std::move(startup)] {
        opened_ = AppModel::OpenedDatabase::open(startup);
        if (opened_->database) openFirstReader(*opened_->database);
      }) {}

AppModel::OpenedDatabase DatabasePreparation::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(opened_).value_or(AppModel::OpenedDatabase{});
}

}  // namespace cvl
