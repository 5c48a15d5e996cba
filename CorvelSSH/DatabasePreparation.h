#pragma once

#include <thread>

#include "CVLUI/App/AppModel.h"

namespace cvl {

// Moves a sandbox container's library in and opens the profile's database on a thread of its own,
// while the application object and the window system's connection are made: a first start
// creates the file, switches it to write-ahead logging and runs the migrations, each waiting for
// the disk. The start-up's own open then finds the database ready. A failure is left for that
// open to report.
class DatabasePreparation {
 public:
  explicit DatabasePreparation(AppModel::Startup startup);
  // Returns once the preparation is done; the start-up calls it before it opens the database.
  void wait();

 private:
  std::jthread thread_;
};

}  // namespace cvl
