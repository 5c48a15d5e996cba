// Claims the single-instance socket given as its argument the way the application's start does,
// says on its standard output which way it went, and runs until another start supersedes it.
#include <QCoreApplication>
#include <cstdio>

#include "CVLUIModel/App/SingleInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  cvl::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
  if (instance.listen()) {
    std::puts("listening");
  } else if (instance.forward({})) {
    std::puts("forwarded");
    return 0;
  } else if (instance.takeOver()) {
    std::puts("took over");
  } else {
    return 3;
  }
  std::fflush(stdout);
  QObject::connect(&instance, &cvl::SingleInstance::superseded, &app, &QCoreApplication::quit);
  const int code = QCoreApplication::exec();
  std::puts("superseded");
  return code;
}
