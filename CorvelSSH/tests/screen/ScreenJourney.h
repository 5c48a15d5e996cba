#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl {
class SessionsView;
class TerminalSession;
}

namespace cvl::testing {

// What the X server shows of a window against what its widgets paint.
struct ScreenComparison {
  QImage shown;
  QImage painted;
  QRect differing;  // empty when they agree

  bool agrees() const { return differing.isEmpty() && shown.size() == painted.size(); }
};

// The bounding box of the pixels that differ; the whole area when the sizes differ.
QRect differingRegion(const QImage& shown, const QImage& painted);
ScreenComparison compareWithServer(QWidget& window);

// The application as the entry assembles it (the journeys' graph, profile and keyring), its
// window shown on the private X server with the pointer away from it.
class ScreenJourney : public Journey {
 protected:
  void SetUp() override;
  void TearDown() override;

  SessionsView& sessions();
  // A session over a mock shell, already connected.
  std::shared_ptr<TerminalSession> connectedSession(const std::string& title);
  // Saves hosts straight into the profile's database and waits until the library shows them.
  void fillProfile();

  // Lets the window's events settle and expects the server to show what the widgets paint; on a
  // difference both pictures are saved under the artifact folder.
  void expectShownAsPainted(QWidget& window, const QString& step);
};

}  // namespace cvl::testing
