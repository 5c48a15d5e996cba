#include "CorvelSSH/DatabasePreparation.h"

#include <utility>

namespace cvl {

DatabasePreparation::DatabasePreparation(AppModel::Startup startup)
    : thread_([this, startup = std::move(startup)] { opened_ = AppModel::OpenedDatabase::open(startup); }) {}

AppModel::OpenedDatabase DatabasePreparation::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(opened_).value_or(AppModel::OpenedDatabase{});
}

}  // namespace cvl
