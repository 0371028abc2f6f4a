#include "app/ReaderProgram.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/ReaderLayout.h"
#include "app/RememberedState.h"
#include "app/StartWindow.h"
#include "browser/BrowserSchemes.h"
#include "browser/MoviePlayer.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "search/SearchRun.h"
#include "support/ErrorBox.h"
#include "support/Status.h"
#include "support/mdCONTROLS.h"
#include "support/mdTHEMES.h"

namespace quire {
namespace {

// The socket the signal handler writes to; set once, before any handler.
int g_signal_socket = -1;

extern "C" void WriteSignalNumber(int signal) {
  const char byte = static_cast<char>(signal);
  (void)!write(g_signal_socket, &byte, 1);  // async-signal-safe, and nothing else
}

// SIGTERM, SIGINT and SIGHUP end the reader as closing it does: the handler
// only writes to a socket, the event loop reads it and quits, and the normal
// shutdown removes the book's temporary folder.
class QuitOnSignals {
 public:
  QuitOnSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
    g_signal_socket = sockets_[0];
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char byte = 0;
      (void)!read(sockets_[1], &byte, 1);
      requested_status_ = 128 + byte;
      QCoreApplication::exit(*requested_status_);
    });
    struct sigaction action {};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
  }
  ~QuitOnSignals() {
    if (!notifier_) return;
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    notifier_.reset();
    close(sockets_[0]);
    close(sockets_[1]);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // The exit status asked for by a signal, once one came. A signal that
  // comes while a box runs its own loop before the program's loop started
  // (the book's start message) ends only that box's loop, so the start
  // asks here before it goes on.
  std::optional<int> RequestedStatus() const { return requested_status_; }

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<int> requested_status_;
};

// How long a headless run waits for its page, and for it to settle.
constexpr int kLoadTimeoutMs = 60000;
constexpr int kSettleTimeoutMs = 3000;
constexpr int kMovieTimeoutMs = 15000;
constexpr int kSettlePollMs = 25;

// Runs from the first moment of RunReaderProgram, for --time-load.
QElapsedTimer& ProgramClock() {
  static QElapsedTimer clock;
  return clock;
}

// The peak resident set of this process (VmHWM), in kB; -1 when unknown.
long long PeakMemoryKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long long kilobytes = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

std::string OwnExecutable(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (length > 0) return std::string(buffer.data(), static_cast<std::size_t>(length));
  return argv0 != nullptr ? argv0 : "quire";
}

void ReportStartupError(const std::string& message, bool show_box, const std::string& title) {
  std::fprintf(stderr, "quire: %s\n", message.c_str());
  if (show_box && PlatformShowsMessageBoxes()) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
  }
}

// The book could not be opened: standard error keeps the technical line;
// the box says it in plain words.
void ReportOpenFailure(const PlainMessage& message, const std::string& title) {
  std::fprintf(stderr, "quire: %s\n", message.detail.c_str());
  if (PlatformShowsMessageBoxes()) OpenFailureBox(title, message)->exec();
}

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
QImage SettledGrab(TForm3& window) {
  QWebEnginePage* page = window.APPWebBrowser1()->page();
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
long long WaitForFirstMovieFrames(TForm3& window) {
  QWebEnginePage* page = window.APPWebBrowser1()->page();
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
int TimeSearch(TForm3& window, const std::string& phrase) {
  TForm6* search = window.Search();
  search->show();
  QCoreApplication::processEvents();
  search->Edit1->setText(QString::fromStdString(phrase));
  const auto window_run = [search] {
    QElapsedTimer clock;
    clock.start();
    search->Button1Click();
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
      search->ListBox1->count(), first_ms, search->Label1->text().toStdString().c_str(), again_ms,
      engine_ms);
  return 0;
}

int RunHeadless(const ReaderCommandLine& line, ReaderProfile& profile,
                const std::string& executable, const std::string& book,
                const TForm3::BookOpener& open_book) {
  TForm3::Options options;
  options.presentation = Presentation::kHeadless;
  options.executable_path = executable;
  TForm3 window(profile, options);
  window.OnTerminate = [] {};
  bool loaded = false;
  bool load_ok = false;
  // Taken when the load finishes, not when the wait below next looks.
  long long load_ms = 0;
  long long peak_kb = 0;
  QObject::connect(window.APPWebBrowser1(), &TAPPWebBrowser::DocumentComplete, &window,
                   [&](bool ok) {
                     if (loaded) return;
                     loaded = true;
                     load_ok = ok;
                     load_ms = static_cast<long long>(ProgramClock().elapsed());
                     peak_kb = PeakMemoryKilobytes();
                   });
  try {
    window.FormCreate(open_book, line.page);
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

// The start window, for a program started without a book; runs until it
// closes.
int RunStartWindow(const std::string& executable) {
  const std::string state_file = BookMemory::DefaultFile();
  BookMemory::Loaded loaded = BookMemory::Load(state_file);
  if (!loaded.problem.ok()) {
    std::fprintf(stderr, "quire: %s; the remembered books are not used\n",
                 loaded.problem.message().c_str());
  }
  StartWindow start(std::move(loaded.memory), state_file, DesktopBookOpening(executable));
  start.show();
  return QApplication::exec();
}

int RunWindow(ReaderProfile& profile, const std::string& executable, const std::string& book,
              const TForm3::BookOpener& open_book, const std::function<PlainMessage()>& failure,
              const std::function<bool()>& no_book_given, const QuitOnSignals& quit) {
  TForm3::Options options;
  options.executable_path = executable;
  TForm3 window(profile, options);
  SetErrorBox(
      [&window](const std::string& message) { window.ApplicationEvents1Exception(message); });
  try {
    window.FormCreate(open_book);
  } catch (const std::exception& error) {
    SetErrorBox({});
    if (no_book_given()) return RunStartWindow(executable);
    const PlainMessage plain = failure();
    if (!plain.text.empty()) {
      ReportOpenFailure(plain, DefaultTitle(executable));
    } else {
      ReportStartupError(error.what(), true, DefaultTitle(executable));
    }
    return 1;
  }
  QCoreApplication::processEvents();
  if (window.TerminationRequested() || quit.RequestedStatus()) {
    SetErrorBox({});
    return quit.RequestedStatus().value_or(0);
  }
  RememberedSession memory(window, book, BookMemory::DefaultFile());
  InstallBookOpening(window, window.APPWebBrowser1(), DesktopBookOpening(executable));
  window.show();
  const int status = QApplication::exec();
  memory.Save();
  SetErrorBox({});
  return status;
}

// The theme library is loaded for the program's whole run, and the support
// components sound the desktop's beep while the application object exists.
class ThemeSupport {
 public:
  ThemeSupport() { InitializeThemeSupport(); }
  ~ThemeSupport() { FinalizeThemeSupport(); }
  ThemeSupport(const ThemeSupport&) = delete;
  ThemeSupport& operator=(const ThemeSupport&) = delete;
};

class DesktopBeep {
 public:
  DesktopBeep() {
    SetSystemBeep([] { QApplication::beep(); });
  }
  ~DesktopBeep() { SetSystemBeep({}); }
  DesktopBeep(const DesktopBeep&) = delete;
  DesktopBeep& operator=(const DesktopBeep&) = delete;
};

// The application icon's seven pictures are decoded when a window first
// draws or hands over the icon, not when the program sets it at start-up,
// where decoding them would delay the first page by several milliseconds.
class ApplicationIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Pictures().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Pictures().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Pictures().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Pictures().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Pictures().availableSizes(mode, state);
  }
  QString key() const override { return QStringLiteral("QuireApplicationIcon"); }
  QIconEngine* clone() const override { return new ApplicationIconEngine; }

 private:
  const QIcon& Pictures() {
    if (pictures_.isNull()) {
      for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        pictures_.addFile(QStringLiteral(":/icons/org.quire.Quire-%1.png").arg(size),
                          QSize(size, size));
      }
    }
    return pictures_;
  }

  QIcon pictures_;
};

}  // namespace

std::unique_ptr<QMessageBox> OpenFailureBox(const std::string& title, const PlainMessage& message) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromStdString(title),
                                           QString::fromStdString(message.text), QMessageBox::Ok);
  box->setDetailedText(QString::fromStdString(message.detail));
  box->setWindowIcon(ApplicationIcon());
  return box;
}

QIcon ApplicationIcon() {
  return QIcon(new ApplicationIconEngine);
}

int RunReaderProgram(int argc, char** argv) {
  ProgramClock().start();
  const ThemeSupport theme_support;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  Result<ReaderCommandLine> parsed = ParseReaderCommandLine(arguments);
  if (!parsed.ok()) {
    std::fprintf(stderr, "quire: %s\n%s\n", parsed.status().message().c_str(), ReaderUsage());
    return 1;
  }
  const ReaderCommandLine& line = *parsed;
  if (line.mode == ReaderMode::kEndAtOnce) return 0;
  if (line.mode == ReaderMode::kHelp || line.mode == ReaderMode::kVersion) {
    std::printf("%s\n", line.mode == ReaderMode::kHelp ? ReaderHelp() : ReaderVersion());
    return 0;
  }
  const std::string executable = OwnExecutable(argc > 0 ? argv[0] : nullptr);

  const bool headless = line.mode != ReaderMode::kRead;
  if (!headless && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // A window nobody can see would never end.
    std::fprintf(stderr,
                 "quire: no display to open the reader window on; --screenshot FILE.png or "
                 "--print-pdf FILE.pdf render a page without one\n");
    return 1;
  }
  // The book is opened on a worker thread while the web engine starts on
  // this one; the window takes the result in FormCreate, in its place in the
  // start-up order. Opening touches nothing but the new core's own objects.
  const std::string book = line.book.empty() ? executable : line.book;
  const bool own_executable = line.book.empty();
  std::future<Result<std::unique_ptr<ReaderCore>>> opening = std::async(
      std::launch::async, [book, own_executable]() -> Result<std::unique_ptr<ReaderCore>> {
        // The engine's start is the longer path, and its threads want every
        // core: opening yields to them (this thread only; Linux gives each
        // thread its own nice value). The book is still open long before
        // the window asks for it, and a window that waits for it leaves
        // this thread the processor.
        const auto thread = static_cast<id_t>(gettid());
        errno = 0;
        const int niceness = getpriority(PRIO_PROCESS, thread);
        if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(niceness + 10, 19));
        auto core = ReaderCore::Open(book);
        // The reader's own binary is no Windows executable at all; for it,
        // as for a book executable without the resource, the answer is that
        // the resource is missing.
        if (!core.ok() && own_executable && core.status().IsNotAnExecutable()) {
          return Status::NotABook("Resource EBOOK not found");
        }
        return core;
      });
  // The kind of an opening failure is kept here for the plain-language box.
  Status open_failure;
  const TForm3::BookOpener open_book = [&opening, &open_failure] {
    Result<std::unique_ptr<ReaderCore>> core = opening.get();
    if (!core.ok()) open_failure = core.status();
    return core;
  };
  const auto explain_failure = [&]() -> PlainMessage {
    if (open_failure.ok()) return {};
    return ExplainOpenFailure(book, own_executable, open_failure);
  };
  // A scale factor below 1 would cut every text of the windows: Qt's widgets
  // lay out at the smaller size but never paint below one pixel a unit. The
  // fonts are made smaller instead.
  const std::optional<double> font_scale =
      FontScaleForScaleFactor(qgetenv("QT_SCALE_FACTOR").toStdString());
  if (font_scale) qunsetenv("QT_SCALE_FACTOR");
  PrepareWebEngineEnvironment(headless ? DisplayMode::kHeadless : DisplayMode::kWindow);
  RegisterBrowserSchemes();
  QApplication application(argc, argv);
  if (font_scale) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) {
      font.setPointSizeF(font.pointSizeF() * *font_scale);
    } else {
      font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * *font_scale + 0.5)));
    }
    QApplication::setFont(font);
  }
  QApplication::setApplicationName(QString::fromStdString(DefaultTitle(executable)));
  // The desktop matches windows to the installed entry, and so to its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quire.Quire"));
  QApplication::setWindowIcon(ApplicationIcon());
  const DesktopBeep desktop_beep;
  const QuitOnSignals quit_on_signals;
  ReaderProfile profile;
  const int status =
      headless ? RunHeadless(line, profile, executable, book, open_book)
               : RunWindow(
                     profile, executable, book, open_book, explain_failure,
                     [&] { return own_executable && open_failure.IsNotABook(); }, quit_on_signals);
  if (opening.valid()) opening.wait();
  return status;
}

}  // namespace quire
