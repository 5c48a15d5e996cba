#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("CorvelSSH");
  QMainWindow window;
  window.setWindowTitle("CorvelSSH");
  window.resize(1100, 680);
  window.show();
  return QApplication::exec();
}
