#pragma once

#include <optional>
#include <thread>

#include "CVLUIModel/App/AppModel.h"

namespace cvl {

// Moves a sandbox container's library in and opens the profile's database on a thread of its own,
// while the application object and the window system's connection are made: a first start
// creates the file, switches it to write-ahead logging and runs the migrations, each waiting for
// the disk. The start-up then takes the open database (or the failure it reports) as it is.
class DatabasePreparation {
 public:
  explicit DatabasePreparation(AppModel::Startup startup);
  // Returns once the preparation is done, with what it opened; once.
  AppModel::OpenedDatabase take();

 private:
  std::optional<AppModel::OpenedDatabase> opened_;
  std::jthread thread_;
};

}  // namespace cvl
