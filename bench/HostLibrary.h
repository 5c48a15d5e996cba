#pragma once

#include <string>

#include "CVLCore/Database/AppDatabase.h"

// A library of `count` hosts written in one transaction, as the start-up benchmarks load it.
inline void fillHostLibrary(cvl::AppDatabase& database, int count) {
  database.writer().write([count](cvl::Database& db) {
    for (int i = 0; i < count; ++i) {
      cvl::SSHHost host;
      host.label = "host-" + std::to_string(i);
      host.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
      cvl::AppDatabase::saveRecordInDatabase(db, std::move(host), cvl::Date::clock::now());
    }
  });
}
