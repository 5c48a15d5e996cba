/*
 * Tests the device list view against a scripted sync service and a scripted owner check. SetUp
 * fills the script with three devices; the fixture tests then turn sync on, build a DevicesView
 * over the model's sync screens and let the event loop deliver the rows. Clicks open message boxes
 * that are found by object name and answered by button title. The outcome is read from the visible
 * sections, the script's call counts and the number of questions put to the owner.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "CVLUI/Sync/DevicesView.h"
#include "CVLUI/Widgets/SettingsForm.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/SyncViewsWorld.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;
using namespace std::chrono_literals;

// Leaving out the last argument gives a device that is not revoked. With seen = now - 30s, the
// date passed before it lies 24 hours and 30 seconds back, so the two dates stay in order.
SyncDevice device(const std::string& name, const std::string& platform, Date seen,
                  std::optional<Date> revoked = {}) {
  return {UUID(), name, platform, seen - 24h, seen, revoked};
}

class DevicesViewTest : public testing::SyncViewsWorld {
 protected:
  // thisID has to equal the id of one listed device, as that match marks the row of this computer.
  // The list is deliberately not in display order: last seen 48 hours, 10 seconds and 30 seconds
  // ago, which the view must show as 10 seconds, 30 seconds, 48 hours.
  void SetUp() override {
    SyncViewsWorld::SetUp();
    const Date now = Date::clock::now();
    auto self = device("Work \"Laptop\"", "Linux", now - 10s);
    script->thisID = self.id;
    script->deviceList = {device("Old iPad", "iPadOS", now - 48h, now - 24h), self,
                          device("Studio", "macOS", now - 30s)};
    makeModel();
  }
  // The row's child by object name.
  template <class W>
  static W* part(QWidget* row, const char* name) {
    // Null when the row has no such child, which is how the tests check that a badge or button is
    // absent.
    return row->findChild<W*>(name);
  }
  // Lets pending events run before the search, so a box that opens after the click is found. Null
  // if there is none.
  QMessageBox* openDialog(DevicesView& view, const char* name) {
    testing::MainWindowFixture::settle();
    return view.findChild<QMessageBox*>(name);
  }
  // Clicks the first button with exactly this title and returns. A title that is not found records
  // a failure without stopping the test. The box is dereferenced at once and must not be null.
  static void press(QMessageBox* box, const QString& title) {
    for (auto* button : box->buttons())
      if (button->text() == title) return button->click();
    ADD_FAILURE() << "no button " << title.toStdString();
  }
};

TEST(DevicesViewTexts, IconsDetailsAndTheRevokeTitle) {
  // Matching is exact: "macos" and "IOS" differ from the known names only in case and still get
  // the fallback symbol, as do an unknown platform and an empty one.
  const std::vector<std::pair<std::string, std::string_view>> icons{
      {"macOS", "laptopcomputer"},    {"iPadOS", "ipad"},           {"iOS", "iphone"},
      {"Linux", "desktopcomputer"},   {"macos", "desktopcomputer"}, {"IOS", "desktopcomputer"},
      {"Windows", "desktopcomputer"}, {"", "desktopcomputer"}};
  for (const auto& [platform, symbol] : icons)
    EXPECT_EQ(DevicesView::platformSymbol(platform), symbol) << platform;

  // The same now goes into the devices and into detailText, so the ages are exact: 30 seconds
  // reads "just now" and 2 hours reads "2 hours ago". For the revoked device the revocation
  // replaces the age.
  const Date now = Date::clock::now();
  EXPECT_EQ(DevicesView::detailText(device("a", "macOS", now - 30s), now), "macOS · last seen just now");
  EXPECT_EQ(DevicesView::detailText(device("a", "Linux", now - 2h), now), "Linux · last seen 2 hours ago");
  EXPECT_EQ(DevicesView::detailText(device("a", "iOS", now - 2h, now - 1h), now), "iOS · revoked");
  // Quotes inside a name are kept as they are, and a missing device yields an empty name instead
  // of an error.
  EXPECT_EQ(DevicesView::revokeTitle(device("Work \"Laptop\"", "Linux", now)), "Revoke \"Work \"Laptop\"\"?");
  EXPECT_EQ(DevicesView::revokeTitle(std::nullopt), "Revoke \"\"?");
}

TEST_F(DevicesViewTest, ListsTheDevicesNewestFirstAndMarksThisOneAndTheRevoked) {
  turnOn();
  DevicesView view(model->syncScreens());
  view.resize(560, 560);
  view.show();
  ASSERT_TRUE(waitFor([&] { return view.rows().size() == 3; }));
  EXPECT_EQ(view.title(), "Devices");
  // isVisibleTo asks whether the widget would show whenever the view does, so hiding by the view
  // itself is what gets tested.
  EXPECT_FALSE(view.loadingLabel()->isVisibleTo(&view));
  EXPECT_TRUE(view.advancedSection()->isVisibleTo(&view));
  struct Expected {
    const char* name;
    bool thisDevice;
    bool revokeButton;
    bool struck;
  };
  // In display order. The revoke button is missing in two cases, on this device and on one already
  // revoked; a struck-out name marks the latter.
  const std::vector<Expected> expected{{"Work \"Laptop\"", true, false, false},
                                       {"Studio", false, true, false},
                                       {"Old iPad", false, false, true}};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    auto* row = view.rows()[index];
    SCOPED_TRACE(expected[index].name);
    EXPECT_EQ(part<QLabel>(row, "deviceName")->text(), expected[index].name);
    EXPECT_EQ(part<QLabel>(row, "thisDevice") != nullptr, expected[index].thisDevice);
    EXPECT_EQ(part<QPushButton>(row, "revokeDevice") != nullptr, expected[index].revokeButton);
    EXPECT_EQ(part<QLabel>(row, "deviceName")->font().strikeOut(), expected[index].struck);
  }
  EXPECT_EQ(part<QLabel>(view.rows()[1], "deviceDetail")->text(), "macOS · last seen just now");
  EXPECT_EQ(part<QLabel>(view.rows()[2], "deviceDetail")->text(), "iPadOS · revoked");
  // The icon carries its symbol name as a property, so the choice can be checked without comparing
  // pixels.
  EXPECT_EQ(part<QLabel>(view.rows()[0], "platformIcon")->property("symbol").toString(), "desktopcomputer");
  snapshot(view, "devices-view");
}

TEST_F(DevicesViewTest, CancelCallsNothingAndRevokeAsksTheOwnerThenRevokesThePresentedDevice) {
  turnOn();
  DevicesView view(model->syncScreens());
  view.show();
  ASSERT_TRUE(waitFor([&] { return view.rows().size() == 3; }));
  // Index 1 in the controller's list is the same device as row 1 of the view. This is a copy, so
  // its id is still at hand after the revocation has changed the list.
  const auto studio = sync().devices()[1];

  // Cancel in each dialog: no operation, no question to the owner.
  part<QPushButton>(view.rows()[1], "revokeDevice")->click();
  auto* revoke = openDialog(view, "revokeConfirmation");
  ASSERT_NE(revoke, nullptr);
  EXPECT_EQ(revoke->text(), "Revoke \"Studio\"?");
  // The view holds the device in question while the box is open, and cancelling clears it.
  EXPECT_EQ(view.revoking(), studio);
  snapshot(*revoke, "devices-revoke-confirmation");
  press(revoke, "Cancel");
  EXPECT_EQ(view.revoking(), std::nullopt);
  view.deleteButton()->click();
  EXPECT_TRUE(view.confirmingDelete());
  press(openDialog(view, "deleteConfirmation"), "Cancel");
  EXPECT_FALSE(view.confirmingDelete());
  view.rotateButton()->click();
  press(openDialog(view, "rotateConfirmation"), "Cancel");
  EXPECT_FALSE(view.confirmingRotate());
  // Gives an operation started by mistake the time to reach the script before the counts are
  // compared with zero.
  testing::MainWindowFixture::settle();
  EXPECT_EQ(owner->asked, 0);
  for (const char* call : {"revokeDevice", "rotateVaultKey", "deleteAllSyncedData"})
    EXPECT_EQ(script->count(call), 0);

  // The owner declines: nothing happens.
  owner->result = DeviceAuthResult::cancelled();
  // The owner is asked between the confirmation and the operation: asked rises to 1 while the
  // rotation count stays 0.
  view.rotateButton()->click();
  press(openDialog(view, "rotateConfirmation"), "Rotate Vault Key");
  testing::MainWindowFixture::settle();
  EXPECT_EQ(owner->asked, 1);
  EXPECT_EQ(script->count("rotateVaultKey"), 0);

  // Confirmed: busy while the service works, then the list shows the device revoked.
  owner->result = DeviceAuthResult::success();
  // Closed before the click, so the operation is held and the busy state lasts long enough to be
  // observed. With the gate open it could finish before the wait sees it.
  gate->close();
  part<QPushButton>(view.rows()[1], "revokeDevice")->click();
  press(openDialog(view, "revokeConfirmation"), "Revoke");
  EXPECT_EQ(view.revoking(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return sync().isBusy(); }));
  EXPECT_TRUE(view.workingRow()->isVisibleTo(&view));
  EXPECT_FALSE(view.deleteButton()->isEnabled());
  EXPECT_FALSE(view.rotateButton()->isEnabled());
  snapshot(view, "devices-view-working");
  gate->open();
  ASSERT_TRUE(waitFor([&] { return !sync().isBusy(); }));
  // One for the declined rotation and one for this revocation; the cancelled boxes added none.
  EXPECT_EQ(owner->asked, 2);
  // Searched by id, because the revocation changes the record and may move it in the list.
  const auto revoked = std::find_if(sync().devices().begin(), sync().devices().end(),
                                    [&](const SyncDevice& d) { return d.id == studio.id; });
  ASSERT_NE(revoked, sync().devices().end());
  EXPECT_TRUE(revoked->isRevoked());
  EXPECT_FALSE(view.workingRow()->isVisibleTo(&view));
}

TEST_F(DevicesViewTest, OutsideOnOnlyTheDeleteSectionShowsAndDeleteAllEndsThere) {
  // Paused: "Synced Data", the delete section and the error alone.
  makeModel(SyncProviderChoice::iCloud);
  {
    // The view is built on the current model's screens, so the block ends its life before
    // makeModel runs again.
    DevicesView paused(model->syncScreens());
    paused.show();
    testing::MainWindowFixture::settle();
    EXPECT_EQ(paused.title(), "Synced Data");
    EXPECT_FALSE(paused.devicesSection()->isVisibleTo(&paused));
    EXPECT_FALSE(paused.advancedSection()->isVisibleTo(&paused));
    EXPECT_TRUE(paused.deleteButton()->isVisibleTo(&paused));
  }

  {
    makeModel();
    turnOn();
    // Emptied after sync is on and before the view exists, so the view has no device to list and
    // stays at its loading label.
    script->deviceList.clear();
    DevicesView view(model->syncScreens());
    view.resize(560, 420);
    view.show();
    testing::MainWindowFixture::settle();
    EXPECT_TRUE(view.loadingLabel()->isVisibleTo(&view)) << "an empty list shows only Loading…";
    EXPECT_TRUE(view.advancedSection()->isVisibleTo(&view));
    snapshot(view, "devices-view-loading");

    view.deleteButton()->click();
    press(openDialog(view, "deleteConfirmation"), "Delete All Synced Data");
    // The view is not rebuilt: the change of phase alone must switch its title and hide the two
    // sections, while the delete button becomes usable again.
    ASSERT_TRUE(waitFor([&] { return sync().phase().is(Case::off); }));
    EXPECT_EQ(script->count("deleteAllSyncedData"), 1);
    EXPECT_EQ(view.title(), "Synced Data");
    EXPECT_EQ(view.heading()->text(), "Synced Data");
    EXPECT_FALSE(view.devicesSection()->isVisibleTo(&view));
    EXPECT_FALSE(view.advancedSection()->isVisibleTo(&view));
    EXPECT_TRUE(view.deleteButton()->isEnabled());
  }

  // A failed operation shows its sentence in red.
  makeModel();
  turnOn();
  // Failures are keyed by operation name, the same names that count takes.
  script->failures["rotateVaultKey"] = synctest::error(SyncError::wrongRecoveryCode());
  DevicesView failing(model->syncScreens());
  failing.resize(560, 420);
  failing.show();
  failing.rotateButton()->click();
  press(openDialog(failing, "rotateConfirmation"), "Rotate Vault Key");
  // Both conditions are needed: the error text and the end of the busy state need not arrive
  // together.
  ASSERT_TRUE(waitFor([&] { return sync().lastError().has_value() && !sync().isBusy(); }));
  EXPECT_TRUE(failing.errorLabel()->isVisibleTo(&failing));
  EXPECT_EQ(failing.errorLabel()->text().toStdString(), *sync().lastError());
  snapshot(failing, "devices-view-error");
}

}  // namespace
}  // namespace cvl
