/*
 * Follows pasted or dropped files from the moment they reach a terminal session to the sheet that
 * asks about their upload. The first fixture checks the upload centre alone: which drops become an
 * upload, and how long their temporary copies live. The second builds uploads whose connection
 * step blocks on a promise and then throws, so a test can hold the uploading phase for as long as
 * it needs and then let it fail. The last test joins model, centre and presenter, where a change
 * in the centre decides which sheet is open.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <future>

#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/Session/PasteUploadSheet.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/Session/PasteUpload.h"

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
  // Runs before a test body creates its first session, so the executor is in place by then.
  PasteUploadCenterTest() { QtMainExecutor::install(); }

  // The second argument of `start` makes the difference: with a connection the session counts as
  // SSH, with null it is a local one. The idle connection only has to be present.
  std::shared_ptr<TerminalSession> session(bool ssh) {
    auto made = std::make_shared<TerminalSession>("t", TerminalTheme::builtIns().front(), false);
    made->start(std::make_shared<MockShell>(), ssh ? std::make_shared<IdleConnection>() : nullptr);
    return made;
  }

  // The content is 11 bytes long, which the size check below relies on.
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
  // An empty drop is ignored even on an SSH session, so no empty question is shown.
  center.start({}, *remote);
  EXPECT_EQ(center.upload(remote->id()), nullptr);
  center.start(pasted("a.png"), *remote);
  ASSERT_NE(center.upload(remote->id()), nullptr);
  // Starting in the centre only prepares the upload. It waits in the confirming phase until
  // `begin()` is called.
  EXPECT_EQ(center.upload(remote->id())->phase().kind, PasteUpload::Phase::Case::confirming);
  EXPECT_EQ(center.upload(remote->id())->directory(), "/tmp");
}

TEST_F(PasteUploadCenterTest, ADropReplacesAWaitingUploadAndRemovesItsCopies) {
  const auto remote = session(true);
  center.start(pasted("../../etc/screen shot.png"), *remote);
  // Read again after the centre has let go of the upload, so the object has to outlive its place
  // there.
  const auto first = center.upload(remote->id());
  ASSERT_EQ(first->files().size(), 1u);
  const auto& file = first->files()[0];
  EXPECT_EQ(file.name, "../../etc/screen shot.png");
  // The slashes and the space become underscores and the two leading dots are dropped, so
  // "../../etc/screen shot.png" turns into the single file name "_.._etc_screen_shot.png". The
  // name kept for display stays as it was given.
  EXPECT_EQ(std::filesystem::path(file.localPath).filename(), "_.._etc_screen_shot.png");
  EXPECT_EQ(file.size, 11u);
  EXPECT_TRUE(file.isTemporary);
  const auto folder = std::filesystem::path(file.localPath).parent_path();
  EXPECT_EQ(folder.parent_path().filename(), "CorvelSSH-Paste");
  // The mask removes the file type bits. Equality then demands read, write and search for the
  // owner and nothing for group or others.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_DOUBLE_EQ(first->fraction(), 0);

  // A second drop on the same session cancels the waiting upload and deletes its copy together
  // with the folder around it.
  center.start(pasted("b.png"), *remote);
  EXPECT_EQ(first->phase().kind, PasteUpload::Phase::Case::cancelled);
  EXPECT_FALSE(std::filesystem::exists(file.localPath));
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto second = center.upload(remote->id());
  ASSERT_NE(second, first);
  // Taken before the dismissal, because the centre returns null for this session afterwards.
  const auto secondPath = second->files()[0].localPath;
  center.dismiss(remote->id());
  EXPECT_EQ(center.upload(remote->id()), nullptr);
  EXPECT_EQ(second->phase().kind, PasteUpload::Phase::Case::cancelled);
  EXPECT_FALSE(std::filesystem::exists(secondPath));
  // Cancelling again changes nothing.
  second->cancel();
  // Cancelled is final: a late `begin()` must not start an upload whose local copy is already
  // gone.
  second->begin();
  EXPECT_EQ(second->phase().kind, PasteUpload::Phase::Case::cancelled);
}

using namespace cvl::testing;
using Case = PasteUpload::Phase::Case;

// Each item holds 2600 bytes, which the sheet shows rounded as "3 KB".
std::vector<TerminalDroppedItem> pasted(std::initializer_list<const char*> names) {
  std::vector<TerminalDroppedItem> items;
  for (const auto* name : names) items.push_back(TerminalDroppedItem::data(Bytes(2600, 'x'), name));
  return items;
}

class PasteUploadSheetTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  // An upload whose SFTP connection fails once `release` is set.
  std::shared_ptr<PasteUpload> upload(std::initializer_list<const char*> names) {
    // Each upload has its own gate. The fixture keeps the promise and the upload's connection step
    // waits on the future.
    auto gate = std::make_shared<std::promise<void>>();
    gates.push_back(gate);
    auto made = std::make_shared<PasteUpload>(
        pasted(names), "/tmp",
        [future = gate->get_future().share()]() -> std::shared_ptr<SFTPClient> {
          // Once the gate is open the future stays ready, so a second run after "Try Again" passes
          // straight through and throws again.
          future.wait();
          throw SFTPError::permissionDenied("/tmp");
        },
        nullptr);
    uploads.push_back(made);
    return made;
  }
  // A promise can be set only once and throws the second time. Clearing the list makes the call
  // repeatable, which matters because `TearDown` releases again after a test has already done so.
  void release() {
    for (auto& gate : gates) gate->set_value();
    gates.clear();
  }
  void TearDown() override {
    // Iterates over a copy, since closing a session changes the model's own list.
    for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
    settle();
    // Has to come before the wait below: a run still blocked on its gate could not end, and the
    // wait would time out.
    release();
    for (auto& made : uploads) {
      made->cancel();
      // Runs the event loop while waiting, so that results queued for the main thread can be
      // delivered.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !made->isRunning(); }));
    }
  }

  std::vector<std::shared_ptr<std::promise<void>>> gates;
  std::vector<std::shared_ptr<PasteUpload>> uploads;
  // Counts calls of the sheet's close callback, so a test sees both a missing and a doubled close.
  int closes = 0;
};

TEST_F(PasteUploadSheetTest, HeadingButtonsAndKeysFollowThePhase) {
  const auto one = upload({"screen shot.png"});
  EXPECT_EQ(PasteUploadSheet::heading(*one), "Upload File to Server?");
  // The fixture keeps a reference to this upload too, so it survives the end of the statement.
  EXPECT_EQ(PasteUploadSheet::heading(*upload({"a", "b", "c"})), "Upload 3 Files to Server?");

  PasteUploadSheet sheet(one, [this] { ++closes; });
  sheet.show();
  EXPECT_EQ(sheet.buttonTitles(), (QStringList{"Cancel", "Upload"}));
  EXPECT_EQ(sheet.escapeTitle(), "Cancel");
  EXPECT_EQ(sheet.returnTitle(), "Upload");
  ASSERT_EQ(sheet.rows().size(), 1u);
  EXPECT_EQ(sheet.rows()[0].name, "screen shot.png");
  // No remote path is shown while the upload still waits for confirmation.
  EXPECT_TRUE(sheet.rows()[0].remotePath.isEmpty());
  EXPECT_EQ(sheet.rows()[0].size, "3 KB");
  EXPECT_FALSE(sheet.progress()->isVisible());
  EXPECT_TRUE(sheet.errorText().isEmpty());
  settle();
  saveScreenshot(sheet, "PasteUploadSheetConfirming");

  // Return is "Upload": the sheet stays, now uploading, and Escape reaches only "Cancel".
  QTest::keyClick(&sheet, Qt::Key_Return);
  // The gate is still closed, so the run stays blocked and the phase cannot move on during these
  // checks.
  EXPECT_EQ(one->phase().kind, Case::uploading);
  EXPECT_EQ(sheet.headingText(), "Uploading…");
  EXPECT_EQ(sheet.buttonTitles(), QStringList{"Cancel"});
  EXPECT_TRUE(sheet.progress()->isVisible());
  EXPECT_EQ(sheet.progress()->value(), 0);
  EXPECT_EQ(closes, 0);
  // The phase changes at once, although the run behind it is still blocked until `release()`
  // below.
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(one->phase().kind, Case::cancelled);
  EXPECT_EQ(closes, 1);
  // A cancelled upload goes back to the question's heading, but offers only "Close", and Escape no
  // longer has a button to press.
  EXPECT_EQ(sheet.headingText(), "Upload File to Server?");
  EXPECT_EQ(sheet.buttonTitles(), QStringList{"Close"});
  EXPECT_TRUE(sheet.escapeTitle().isEmpty());
  // Now the blocked run throws. Its late error must not turn the cancelled phase into a failed
  // one.
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !one->isRunning(); }));
  EXPECT_EQ(one->phase().kind, Case::cancelled) << "a cancelled run stays cancelled";
}

TEST_F(PasteUploadSheetTest, AFailureStaysWithItsMessageAndTryAgainRunsAgain) {
  const auto failing = upload({"a.txt", "b.txt"});
  // Opened before the upload begins, so each run fails without waiting.
  release();
  PasteUploadSheet sheet(failing, [this] { ++closes; });
  sheet.show();
  sheet.press("Upload");
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->phase().kind == Case::failed; }));
  EXPECT_EQ(sheet.headingText(), "Upload Failed");
  // The path in the message comes from the error thrown by the connection step.
  EXPECT_EQ(sheet.errorText(), "Permission denied for “/tmp”.");
  EXPECT_EQ(sheet.buttonTitles(), (QStringList{"Close", "Try Again"}));
  EXPECT_EQ(sheet.escapeTitle(), "Close");
  EXPECT_EQ(sheet.returnTitle(), "Try Again");
  EXPECT_EQ(sheet.rows().size(), 2u);
  EXPECT_EQ(closes, 0) << "only a finished upload closes its sheet by itself";
  settle();
  saveScreenshot(sheet, "PasteUploadSheetFailed");

  // The two checks that follow run before the event loop does, so they see the new run even though
  // it is bound to fail again.
  sheet.press("Try Again");
  EXPECT_EQ(sheet.headingText(), "Uploading…");
  EXPECT_EQ(sheet.progress()->value(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->phase().kind == Case::failed; }));
  sheet.press("Upload");  // not offered while failed
  EXPECT_EQ(failing->phase().kind, Case::failed);
  // In the failed phase Escape presses "Close", which makes this the first and only close.
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
}

TEST_F(PasteUploadSheetTest, ThePresenterShowsEachUploadOfItsSessionUntilItLeavesTheCentre) {
  auto session = addSession("web");
  session->start(std::make_shared<MockShell>(), std::make_shared<IdleConnection>());
  auto other = addSession("db");
  other->start(std::make_shared<MockShell>(), std::make_shared<IdleConnection>());
  QWidget content;
  content.resize(600, 400);
  content.show();
  // Bound to one session's identifier; uploads of other sessions must not open a sheet here.
  PasteUploadPresenter presenter(*model, session->id(), &content);
  EXPECT_EQ(presenter.sheet(), nullptr);

  // Left waiting on purpose until the end, to show that nothing done to the first session's
  // uploads touches it.
  model->uploads().start(pasted({"other.png"}), *other);
  EXPECT_EQ(presenter.sheet(), nullptr) << "another session's upload";
  model->uploads().start(pasted({"a.png"}), *session);
  ASSERT_NE(presenter.sheet(), nullptr);
  // A QPointer becomes null when its object is destroyed, which lets the test check that the
  // replaced sheet is really deleted.
  const QPointer<PasteUploadSheet> first = presenter.sheet();
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->upload(), model->uploads().upload(session->id()));

  // A new drop replaces the waiting upload, and its sheet.
  model->uploads().start(pasted({"a.png", "b.png"}), *session);
  ASSERT_NE(presenter.sheet(), nullptr);
  EXPECT_NE(presenter.sheet(), first.data());
  EXPECT_EQ(presenter.sheet()->headingText(), "Upload 2 Files to Server?");
  // The old sheet is checked only after pending events have run, as its deletion need not happen
  // within `start`.
  settle();
  EXPECT_TRUE(first.isNull());

  // "Cancel" cancels and closes: the upload leaves the centre.
  const auto waiting = model->uploads().upload(session->id());
  presenter.sheet()->press("Cancel");
  EXPECT_EQ(waiting->phase().kind, Case::cancelled);
  EXPECT_EQ(model->uploads().upload(session->id()), nullptr);
  EXPECT_EQ(presenter.sheet(), nullptr);

  // A cancelled upload's sheet is dismissed in the ordinary way, which removes the upload.
  model->uploads().start(pasted({"c.png"}), *session);
  // Cancelled directly and not through the sheet: the upload stays in the centre and its sheet
  // stays open until rejected.
  model->uploads().upload(session->id())->cancel();
  ASSERT_NE(presenter.sheet(), nullptr);
  presenter.sheet()->reject();
  EXPECT_EQ(model->uploads().upload(session->id()), nullptr);
  EXPECT_NE(model->uploads().upload(other->id()), nullptr);
  // Takes the remaining upload out of the centre, which also cancels it and removes its temporary
  // copy.
  model->uploads().dismiss(other->id());
}

}  // namespace
}  // namespace cvl
