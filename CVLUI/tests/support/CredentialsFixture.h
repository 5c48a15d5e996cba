#pragma once

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"

namespace cvl::testing {

// A model over an in-memory library and secret store with the real SSH transport, its library
// following the database on the Qt event loop, and ssh-keygen in a scratch folder.
struct CredentialsFixture : LibraryFixture {
  CredentialsFixture() {
    QtMainExecutor::install();
    model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
    model->startObserving();
    settle();
  }

  // Runs posted work until the condition holds; the limit only guards against a hang.
  static bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Settles until the library holds that many keys.
  bool waitForKeys(std::size_t count) {
    return pumpUntil([&] { return model->library().keys.size() == count; });
  }

  static void saveScreenshot(QWidget& widget, const QString& name) {
    const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath());
    EXPECT_TRUE(widget.grab().save(directory + "/" + name + ".png"));
  }

  // ssh-keygen with the arguments; the test fails when it does.
  CommandResult keygen(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ssh-keygen");
    auto result = runCommand(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return result;
  }
  // A new key file in the folder, with its .pub beside it.
  std::filesystem::path makeKey(const std::string& name, const std::string& type, const std::string& passphrase = "",
                                const std::string& format = "") {
    const auto path = folder / name;
    std::vector<std::string> arguments = {"-q", "-t", type, "-N", passphrase, "-C", name + "@test", "-f", path.string()};
    if (type == "rsa") arguments.insert(arguments.end(), {"-b", "3072"});
    if (!format.empty()) arguments.insert(arguments.end(), {"-m", format});
    keygen(arguments);
    return path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
  // Signs the key's .pub with the CA and returns the certificate line.
  std::string certify(const std::filesystem::path& key, const std::filesystem::path& ca,
                      std::vector<std::string> options) {
    std::vector<std::string> arguments = {"-q", "-s", ca.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(key.string() + ".pub");
    keygen(arguments);
    return firstLine(read(key.string() + "-cert.pub"));
  }
  // The stored key of an ssh-keygen file, its private part in the secret store.
  SSHKeyRecord storeKeyFile(const std::filesystem::path& key, const std::string& name) {
    const auto count = model->library().keys.size();
    auto record = addKey(name, read(key), firstLine(read(key.string() + ".pub")));
    EXPECT_TRUE(waitForKeys(count + 1));
    return record;
  }

  static QString labelText(QWidget* row) {
    auto* label = row ? row->findChild<QLabel*>("text") : nullptr;
    return label ? label->text() : QString();
  }

  TemporaryDirectory folder{"cvl-credentials"};
  std::unique_ptr<AppModel> model;
  MainWindowState state;
};

}  // namespace cvl::testing
