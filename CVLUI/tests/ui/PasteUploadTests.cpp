#include <gtest/gtest.h>

#include <filesystem>

#include "CVLSSH/Transport/SSHSession.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/QtMainExecutor.h"
#include "CVLUI/Session/PasteUpload.h"

namespace cvl {
namespace {

// A connection that is never asked for anything: these uploads are not begun.
class IdleConnection : public SSHSession {
 public:
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override { return nullptr; }
  SSHCommandResult execute(const std::string&) override { return {}; }
  void close() override {}
};

class PasteUploadCenterTest : public ::testing::Test {
 protected:
  PasteUploadCenterTest() { QtMainExecutor::install(); }

  std::shared_ptr<TerminalSession> session(bool ssh) {
    auto made = std::make_shared<TerminalSession>("t", TerminalTheme::builtIns().front(), false);
    made->start(std::make_shared<MockShell>(), ssh ? std::make_shared<IdleConnection>() : nullptr);
    return made;
  }

  static std::vector<TerminalDroppedItem> pasted(const std::string& name) {
    return {TerminalDroppedItem::data(bytesFromString("image bytes"), name)};
  }

  PasteUploadCenter center;
};

TEST_F(PasteUploadCenterTest, OnlySSHSessionsWithItemsGetAnUpload) {
  const auto local = session(false);
  center.start(pasted("a.png"), *local);
  EXPECT_EQ(center.upload(local->id()), nullptr);
  const auto remote = session(true);
  center.start({}, *remote);
  EXPECT_EQ(center.upload(remote->id()), nullptr);
  center.start(pasted("a.png"), *remote);
  ASSERT_NE(center.upload(remote->id()), nullptr);
  EXPECT_EQ(center.upload(remote->id())->phase().kind, PasteUpload::Phase::Case::confirming);
  EXPECT_EQ(center.upload(remote->id())->directory(), "/tmp");
}

TEST_F(PasteUploadCenterTest, ADropReplacesAWaitingUploadAndRemovesItsCopies) {
  const auto remote = session(true);
  center.start(pasted("../../etc/screen shot.png"), *remote);
  const auto first = center.upload(remote->id());
  ASSERT_EQ(first->files().size(), 1u);
  const auto& file = first->files()[0];
  EXPECT_EQ(file.name, "../../etc/screen shot.png");
  EXPECT_EQ(std::filesystem::path(file.localPath).filename(), "_.._etc_screen_shot.png");
  EXPECT_EQ(file.size, 11u);
  EXPECT_TRUE(file.isTemporary);
  const auto folder = std::filesystem::path(file.localPath).parent_path();
  EXPECT_EQ(folder.parent_path().filename(), "CorvelSSH-Paste");
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_DOUBLE_EQ(first->fraction(), 0);

  center.start(pasted("b.png"), *remote);
  EXPECT_EQ(first->phase().kind, PasteUpload::Phase::Case::cancelled);
  EXPECT_FALSE(std::filesystem::exists(file.localPath));
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto second = center.upload(remote->id());
  ASSERT_NE(second, first);
  const auto secondPath = second->files()[0].localPath;
  center.dismiss(remote->id());
  EXPECT_EQ(center.upload(remote->id()), nullptr);
  EXPECT_EQ(second->phase().kind, PasteUpload::Phase::Case::cancelled);
  EXPECT_FALSE(std::filesystem::exists(secondPath));
  // Cancelling again changes nothing.
  second->cancel();
  second->begin();
  EXPECT_EQ(second->phase().kind, PasteUpload::Phase::Case::cancelled);
}

}  // namespace
}  // namespace cvl
