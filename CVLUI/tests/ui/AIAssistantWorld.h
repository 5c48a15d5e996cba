#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include "CVLUI/tests/integration/AIFakeEndpoint.h"
#include "CVLUI/tests/support/WaitForDone.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/AnthropicProvider.h"
#include "CVLUIModel/Assistant/AppModelAI.h"

namespace cvl::aitest {

// Providers that answer from the endpoint in one attempt.
inline AICommandController::ProviderFactory endpointProviders(const AIFakeEndpoint& endpoint) {
  return [&endpoint](AIProviderID) {
    return std::make_shared<AnthropicProvider>(endpoint.session(), endpoint.baseURL(), 1,
                                               [](int, std::stop_token) {});
  };
}

// Saved as the test's artifact, to be looked at.
inline bool saveScreenshot(QWidget& widget, const QString& name) {
  // Shown rows are laid out on the next turns of the event loop.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath() + "/artifacts");
  QDir().mkpath(directory);
  return widget.grab().save(directory + "/" + name);
}

// The stored key, read off the main thread as the views read it.
inline std::optional<std::string> loadKey(const AppModelAI& ai) {
  auto key = std::make_shared<std::optional<std::string>>();
  testing::waitForDone([&](auto done) {
    ai.loadAIKey([key, done](std::optional<std::string> loaded) {
      *key = std::move(loaded);
      done(true);
    });
  });
  return *key;
}

inline bool saveKey(const AppModelAI& ai, const std::string& typed) {
  return testing::waitForDone([&](auto done) { ai.saveAIKey(typed, std::move(done)); });
}

}  // namespace cvl::aitest
