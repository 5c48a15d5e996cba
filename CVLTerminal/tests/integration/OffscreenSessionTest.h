#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTestSupport/Main/CoreApplication.h"

namespace cvl {

// One local terminal session per test, without a view, with the Qt main executor on an event
// loop of the suite's own.
class OffscreenSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::CoreApplication::start(); }
  static void TearDownTestSuite() {
    if (testing::CoreApplication::started()) QtMainExecutor::closeAll();
    testing::CoreApplication::stop();
  }
  void SetUp() override {
    QtMainExecutor::install();
    session_ = std::make_unique<TerminalSession>("Local", TerminalTheme::clearDark(), false);
  }
  void TearDown() override {
    session_.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  std::unique_ptr<TerminalSession> session_;
};

}  // namespace cvl
