// A bare Qt Widgets window with one line of text: what any Qt application's start stands on.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window("CorvelSSH");
  window.resize(800, 600);
  window.show();
  return QApplication::exec();
}
