/*
 * Checks what Qt's accessibility interface reports for single widgets: their name, whether they
 * are hidden, and whether a compound widget is read as one. A table pairs each expected result
 * with a function that builds the widget under a parent. The loop gives every case a new parent,
 * shows it, lets the event loop settle and only then queries the widget.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QToolButton>
#include <functional>
#include <memory>

#include "CVLCore/Remote/ServerOS.h"
#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Commands/ShortcutEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Themes/ThemePreview.h"
#include "CVLUI/Widgets/HostBadges.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Hosts/HostRowText.h"
#include "CVLUIModel/Library/Library.h"

namespace cvl {
namespace {

class AccessibilityLabelsTest : public ::testing::Test, public testing::MainWindowFixture {};

TEST_F(AccessibilityLabelsTest, LabelsAsTheViewsGiveThem) {
  // An element is visible and may have accessible children. With oneElement it must have none, so
  // it is read as a whole, and hidden must be both invisible and childless.
  enum class Shape { element, oneElement, hidden };
  struct Case {
    const char* what;
    // Returns the widget to query, which may be just a part of what it builds, such as the dot in
    // a pane header. The parent owns the result, so nothing is deleted by hand.
    std::function<QWidget*(QWidget& parent)> make;
    QString name;
    Shape shape;
  };
  const auto session = addSession("router");
  SSHHost host;
  host.label = "web";
  host.address = "web.example.net";
  const Library library;
  // A single pane, which gives the "Workspace with 1 panes" expected below.
  const Workspace workspace(UUID(), PaneNode::pane(UUID()));
  // A changed shortcut shows its marker.
  ASSERT_FALSE(model->navigation().setShortcut(KeyShortcut::verbatim("j", {KeyShortcut::Modifier::command}),
                                               AppAction::quickConnect, false));
  const std::vector<Case> cases = {
      {"pane state dot",
       [&](QWidget& parent) -> QWidget* { return (new PaneHeader(*model, session, &parent))->dot(); },
       QStringLiteral("Connecting"), Shape::element},
      {"pane close button",
       [&](QWidget& parent) -> QWidget* { return (new PaneHeader(*model, session, &parent))->closeButton(); },
       QStringLiteral("Close Pane"), Shape::element},
      {"detected system badge",
       [](QWidget& parent) -> QWidget* { return new OSBadge(ServerOS::linux, 30, &parent); },
       QStringLiteral("Linux"), Shape::element},
      {"undetected system badge",
       [](QWidget& parent) -> QWidget* { return new OSBadge(ServerOS::unknown, 30, &parent); },
       QStringLiteral("Operating system not detected yet"), Shape::element},
      {"workspace badge",
       [&](QWidget& parent) -> QWidget* { return new WorkspaceTabBadge(workspace, &parent); },
       QStringLiteral("Workspace with 1 panes"), Shape::oneElement},
      {"theme preview",
       [](QWidget& parent) -> QWidget* { return new ThemePreview(TerminalTheme::clearDark(), &parent); },
       QStringLiteral("Theme preview"), Shape::element},
      {"host row", [&](QWidget& parent) -> QWidget* { return new HostRow(host, library, &parent); },
       QString::fromStdString("web " + hostRowSubtitle(host, library)), Shape::oneElement},
      {"shortcut recorder",
       [&](QWidget& parent) -> QWidget* {
         auto* editor = new ShortcutEditorView(*model, AppAction::newHost, &parent);
         // Shown by its own call, as the case expects the recorder to be visible.
         editor->show();
         return editor->recorder();
       },
       QStringLiteral("Shortcut"), Shape::element},
      {"changed shortcut marker",
       [&](QWidget& parent) -> QWidget* {
         // The marker is for the action whose shortcut was changed above.
         return (new KeyboardShortcutsView(*model, &parent))->changedMarker(AppAction::quickConnect);
       },
       QStringLiteral("Changed"), Shape::element},
      {"pane divider",
       [&](QWidget& parent) -> QWidget* {
         // A divider carries no information for a screen reader, so it must be left out and needs
         // no name.
         return new PaneDividerView(*model, PaneDivider{}, UUID(), &parent);
       },
       QString(), Shape::hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Destroyed at the end of each round together with the widgets made under it, so cases cannot
    // affect one another.
    QWidget parent;
    parent.resize(400, 300);
    QWidget* widget = c.make(parent);
    parent.show();
    settle(0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    // Compared both ways: a hidden case that shows fails, and so does a visible one that is
    // hidden.
    EXPECT_EQ(accessible->state().invisible, c.shape == Shape::hidden);
    if (c.shape != Shape::element) {
      EXPECT_EQ(accessible->childCount(), 0) << "its parts are not read apart";
    }
  }
}

}  // namespace
}  // namespace cvl
