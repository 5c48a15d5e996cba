#include "CorvelSSH/DatabasePreparation.h"

#include <exception>

namespace cvl {

DatabasePreparation::DatabasePreparation(AppModel::Startup startup)
    : thread_([startup = std::move(startup)] {
        // The migration first: it moves a container's database in only where none exists yet.
        SandboxMigration::migrateFromSandboxContainer(startup.migration, *startup.defaults);
        try {
          AppDatabase::openDatabase(startup.databaseURL());
        } catch (const std::exception&) {
        }
      }) {}

void DatabasePreparation::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace cvl
