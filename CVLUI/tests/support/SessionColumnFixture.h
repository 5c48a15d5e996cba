#pragma once

#include <gtest/gtest.h>

#include <QMainWindow>

#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl::testing {

// A shown window holding only the session column; every session is closed at the end.
class SessionColumnTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    window.resize(1000, 640);
    window.setCentralWidget(column = new SessionColumn(*model));
    window.show();
  }
  void TearDown() override {
    for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
    settle();
  }

  SessionsView& view() const { return *column->sessionsView(); }

  QMainWindow window;
  SessionColumn* column = nullptr;
};

}  // namespace cvl::testing
