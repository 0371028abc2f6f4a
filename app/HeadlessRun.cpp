#include "app/HeadlessRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/RememberedState.h"
#include "app/SearchWindow.h"
#include "app/StartupErrors.h"
#include "browser/MoviePlayer.h"
#include "search/SearchRun.h"
#include "support/PeakMemory.h"

namespace quire {

QElapsedTimer& ProgramClock() {
  static QElapsedTimer clock;
  return clock;
}

namespace {

// How long a headless run waits for its page, and for it to settle.
constexpr int kLoadTimeoutMs = 60000;
constexpr int kSettleTimeoutMs = 3000;
constexpr int kMovieTimeoutMs = 15000;
constexpr int kSettlePollMs = 25;

// Runs the loop until `done` or the time-out; true when done.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return false;
    QEventLoop loop;
    QTimer::singleShot(kSettlePollMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The engine paints a moment after the load has finished, into its own
// surface; a grab is taken once two grabs in a row agree and a frame has
// been drawn since the page asked for one.
QImage SettledGrab(ReaderWindow& window) {
  QWebEnginePage* page = window.View()->page();
  page->runJavaScript(QStringLiteral("window.quirePainted = false; requestAnimationFrame("
                                     "function () { requestAnimationFrame(function () {"
                                     " window.quirePainted = true; }); });"),
                      QWebEngineScript::ApplicationWorld);
  bool painted = false;
  WaitFor(
      [&] {
        page->runJavaScript(QStringLiteral("window.quirePainted === true"),
                            QWebEngineScript::ApplicationWorld,
                            [&painted](const QVariant& value) { painted = value.toBool(); });
        return painted;
      },
      kSettleTimeoutMs);
  QImage previous = window.grab().toImage();
  QImage current;
  WaitFor(
      [&] {
        current = window.grab().toImage();
        const bool same = current == previous;
        previous = current;
        return same;
      },
      kSettleTimeoutMs);
  return current;
}

// Waits until every movie of the page has drawn its first frame (at most
// kMovieTimeoutMs, then says so on standard error). Returns the program
// clock's time when they had, or -1 when the page has none or they did not.
long long WaitForFirstMovieFrames(ReaderWindow& window) {
  QWebEnginePage* page = window.View()->page();
  // Shared with the engine's answers, which may come after this returns.
  struct Query {
    QString state;
    long long drawn_at = -1;
    bool pending = false;
  };
  auto query = std::make_shared<Query>();
  const bool settled = WaitFor(
      [&] {
        if (!query->state.isEmpty() && query->state != QLatin1String("waiting")) return true;
        if (!query->pending) {
          query->pending = true;
          page->runJavaScript(MovieFramesTimingQuery(), QWebEngineScript::MainWorld,
                              [query](const QVariant& value) {
                                const QVariantList answer = value.toList();
                                query->state = answer.value(0).toString();
                                // The frames were drawn when the page says, not when this
                                // loop next looks.
                                if (query->state == QLatin1String("drawn")) {
                                  query->drawn_at =
                                      static_cast<long long>(ProgramClock().elapsed()) -
                                      std::llround(answer.value(1).toDouble());
                                }
                                query->pending = false;
                              });
        }
        return false;
      },
      kMovieTimeoutMs);
  if (!settled) {
    std::fprintf(stderr,
                 "quire: the page's movies did not draw within %d seconds; going on without "
                 "them\n",
                 kMovieTimeoutMs / 1000);
    return -1;
  }
  return query->drawn_at;
}

// --time-search: the search window's whole run for the phrase, from the
// press of "Search" until the list is drawn, offscreen. The first run reads
// the book's pages for the first time in this process, as `quire-tool
// search` does; then the search engine alone and the window again, both on
// pages already in memory, which tells the window's own share. Prints the
// three times.
int TimeSearch(ReaderWindow& window, const std::string& phrase) {
  SearchWindow* search = window.Search();
  search->show();
  QCoreApplication::processEvents();
  search->PhraseEdit()->setText(QString::fromStdString(phrase));
  const auto window_run = [search] {
    QElapsedTimer clock;
    clock.start();
    search->StartSearch();
    QCoreApplication::processEvents();  // the list drawn with every hit
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
  };
  const double first_ms = window_run();
  const std::optional<std::string> book_phrase = SearchPhraseFromUtf8(phrase);
  double engine_ms = 0;
  if (book_phrase && window.Core() != nullptr) {
    QElapsedTimer clock;
    clock.start();
    SearchBook(*window.Core(), *book_phrase);
    engine_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
  const double again_ms = window_run();
  std::printf(
      "search window: %d pages listed in %.1f ms (%s); again %.1f ms; search engine alone "
      "%.1f ms\n",
      search->ResultList()->count(), first_ms,
      search->ProgressLabel()->text().toStdString().c_str(), again_ms, engine_ms);
  return 0;
}

}  // namespace

int RunHeadless(const ReaderCommandLine& line, ReaderProfile& profile,
                const std::string& executable, const std::string& book,
                const ReaderWindow::BookOpener& open_book) {
  ReaderWindow::Options options;
  options.presentation = Presentation::kHeadless;
  options.executable_path = executable;
  ReaderWindow window(profile, options);
  window.OnTerminate = [] {};
  bool loaded = false;
  bool load_ok = false;
  // Taken when the load finishes, not when the wait below next looks.
  long long load_ms = 0;
  long long peak_kb = 0;
  QObject::connect(window.View(), &BookView::DocumentComplete, &window, [&](bool ok) {
    if (loaded) return;
    loaded = true;
    load_ok = ok;
    load_ms = static_cast<long long>(ProgramClock().elapsed());
    peak_kb = PeakMemoryKilobytes();
  });
  try {
    window.OpenBook(open_book, line.page);
  } catch (const std::exception& error) {
    ReportStartupError(error.what(), false, {});
    return 1;
  }
  // What the window reads of the remembered books at its start, for the
  // start-up benchmark; it is never saved.
  std::optional<RememberedSession> memory;
  if (!line.state_file.empty()) memory.emplace(window, book, line.state_file);
  window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
  window.show();
  if (!WaitFor([&] { return loaded; }, kLoadTimeoutMs)) {
    ReportStartupError("the page did not finish loading within 60 seconds", false, {});
    return 1;
  }
  if (!load_ok) std::fprintf(stderr, "quire: the page did not load completely\n");

  // Movies that drew before the load finished were there when it did.
  long long movie_ms = WaitForFirstMovieFrames(window);
  if (movie_ms >= 0) movie_ms = std::max(movie_ms, load_ms);

  if (line.mode == ReaderMode::kTimeSearch) return TimeSearch(window, line.phrase);
  if (line.mode == ReaderMode::kTimeLoad) {
    std::printf("load finished after %lld ms; peak memory %lld kB\n", load_ms, peak_kb);
    if (movie_ms >= 0) {
      std::printf("first movie frame after %lld ms (%lld ms after the load)\n", movie_ms,
                  movie_ms - load_ms);
    }
    return load_ok ? 0 : 1;
  }
  if (line.mode == ReaderMode::kScreenshot) {
    const QImage image = SettledGrab(window);
    if (!image.save(QString::fromStdString(line.output), "PNG")) {
      ReportStartupError("cannot write " + line.output, false, {});
      return 1;
    }
    return 0;
  }
  bool printed = false;
  bool print_ok = false;
  window.PrintToPdf(QString::fromStdString(line.output), [&](bool ok) {
    printed = true;
    print_ok = ok;
  });
  if (!WaitFor([&] { return printed; }, kLoadTimeoutMs) || !print_ok) {
    ReportStartupError("cannot print to " + line.output, false, {});
    return 1;
  }
  return 0;
}

}  // namespace quire
