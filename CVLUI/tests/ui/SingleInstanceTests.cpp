#include <gtest/gtest.h>

#include <QSignalSpy>
#include <future>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/App/SingleInstance.h"

namespace cvl {
namespace {

TEST(SingleInstance, ASecondStartHandsItsURLsToTheFirst) {
  TemporaryDirectory folder;
  const auto path = QString::fromStdString((folder / "instance").string());
  SingleInstance first(path);
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &SingleInstance::urlsReceived);

  // The later start runs in a process of its own; here a thread stands in for it.
  auto handedOver = std::async(std::launch::async, [path] {
    SingleInstance second(path);
    return !second.listen() && second.forward({"com.example.app:/oauth2redirect?code=1", "other:x"});
  });
  while (received.count() == 0) ASSERT_TRUE(received.wait(30000));
  EXPECT_TRUE(handedOver.get());
  EXPECT_EQ(received.at(0).at(0).toStringList(),
            (QStringList{"com.example.app:/oauth2redirect?code=1", "other:x"}));
}

TEST(SingleInstance, TakesOverASocketLeftBehind) {
  TemporaryDirectory folder;
  const auto path = QString::fromStdString((folder / "instance").string());
  {
    SingleInstance ended(path);
    ASSERT_TRUE(ended.listen());
  }
  folder.writeFile("instance", "");
  SingleInstance next(path);
  EXPECT_TRUE(next.listen());
  EXPECT_FALSE(SingleInstance(QString::fromStdString((folder / "nobody").string())).forward({}));
}

}  // namespace
}  // namespace cvl
