// The yardstick of the reader's start-up benchmark: the same web engine
// showing a page from disk, with nothing else. It loads FILE, then prints
// the milliseconds from program start to the load's end and its peak
// memory, in the reader's --time-load format, and ends.
//   quire_minimal_viewer FILE
#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

#include "support/PeakMemory.h"

using quire::PeakMemoryKilobytes;

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  if (argc != 2) {
    std::fputs("usage: quire_minimal_viewer FILE\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QWebEngineView view;
  view.resize(800, 600);
  int status = 1;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
    std::printf("load finished after %lld ms; peak memory %lld kB\n",
                static_cast<long long>(clock.elapsed()), PeakMemoryKilobytes());
    status = ok ? 0 : 1;
    QApplication::quit();
  });
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  view.show();
  QApplication::exec();
  return status;
}
