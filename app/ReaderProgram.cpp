#include "app/ReaderProgram.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Accessibility.h"
#include "app/ApplicationIcon.h"
#include "app/CommandLine.h"
#include "app/HeadlessRun.h"
#include "app/LibraryWindow.h"
#include "app/QuitOnSignals.h"
#include "app/ReaderLayout.h"
#include "app/ReaderWindow.h"
#include "app/RememberedState.h"
#include "app/StartupErrors.h"
#include "browser/BrowserSchemes.h"
#include "browser/ReaderProfile.h"
#include "browser/WebEngineEnvironment.h"
#include "library/LibraryDatabase.h"
#include "support/ErrorBox.h"
#include "support/PeakMemory.h"
#include "support/Status.h"
#include "support/ThemeLibrary.h"
#include "support/ThemeMarker.h"

namespace quire {
namespace {

std::string OwnExecutable(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (length > 0) return std::string(buffer.data(), static_cast<std::size_t>(length));
  return argv0 != nullptr ? argv0 : "quire";
}

// Prints, once, the program clock's time when `window` has been painted for
// the first time, then ends the loop (--time-start).
class FirstPaintTimer : public QObject {
 public:
  explicit FirstPaintTimer(QWidget& window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      // After this paint event has been handled and the picture flushed.
      QTimer::singleShot(0, this, [] {
        std::printf("start window painted after %lld ms; peak memory %lld kB\n",
                    static_cast<long long>(ProgramClock().elapsed()), PeakMemoryKilobytes());
        QCoreApplication::exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

// The library's database for this process; null with the reason when it
// cannot be used (damaged, locked, no home folder). Made at its first use,
// taking in the remembered books of the former state file.
std::unique_ptr<LibraryDatabase> OpenLibrary(Status& problem) {
  const std::string file = LibraryDatabase::DefaultFile();
  if (file.empty()) {
    problem = Status::NotFound(
        "no folder for the library's database (neither XDG_DATA_HOME nor HOME is set)");
    return nullptr;
  }
  Result<std::unique_ptr<LibraryDatabase>> opened =
      LibraryDatabase::Open(file, BookMemory::LegacyFile());
  if (!opened.ok()) {
    problem = opened.status();
    return nullptr;
  }
  if (!(*opened)->LegacyProblem().ok()) {
    std::fprintf(stderr, "quire: %s\n", (*opened)->LegacyProblem().message().c_str());
  }
  return std::move(*opened);
}

// The library window, for a program started without a book; runs until it
// closes, or with `time_it` until it was first painted. A library that
// cannot be opened is said in the window (and on standard error); books
// still open from it.
int RunLibraryWindow(const std::string& executable, bool time_it) {
  Status problem;
  std::unique_ptr<LibraryDatabase> library = OpenLibrary(problem);
  if (library == nullptr) {
    std::fprintf(stderr, "quire: the library cannot be used: %s\n", problem.message().c_str());
  }
  LibraryWindow window(std::move(library), problem, DesktopBookOpening(executable),
                       DesktopLibraryActions(executable));
  std::optional<FirstPaintTimer> timer;
  if (time_it) timer.emplace(window);
  window.show();
  return QApplication::exec();
}

// Adds the book read to the library (or marks it read now), on a thread of
// its own: the window does not wait for the database. Problems are notes
// on standard error; the book is read all the same.
class LibraryMark {
 public:
  explicit LibraryMark(const std::string& book) {
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(book, ignored).string();
    if (absolute.empty()) absolute = book;
    marking_ = std::async(std::launch::async, [absolute] {
      Status problem;
      std::unique_ptr<LibraryDatabase> library = OpenLibrary(problem);
      if (library != nullptr) problem = library->MarkRead(absolute);
      if (!problem.ok()) {
        std::fprintf(stderr, "quire: the book is not added to the library: %s\n",
                     problem.message().c_str());
      }
    });
  }
  ~LibraryMark() {
    if (marking_.valid()) marking_.wait();
  }
  LibraryMark(const LibraryMark&) = delete;
  LibraryMark& operator=(const LibraryMark&) = delete;

 private:
  std::future<void> marking_;
};

// Highlights `phrase` on the first page the window's view finishes loading
// (the page --page asked for), as the search window does for a hit.
void HighlightOnFirstPage(ReaderWindow& window, const std::string& phrase) {
  if (phrase.empty()) return;
  auto connection = std::make_shared<QMetaObject::Connection>();
  BookView* view = window.View();
  *connection = QObject::connect(view, &QWebEngineView::loadFinished, view,
                                 [view, connection, phrase](bool ok) {
                                   QObject::disconnect(*connection);
                                   if (ok) view->findText(QString::fromUtf8(phrase));
                                 });
}

int RunWindow(ReaderProfile& profile, const std::string& executable, const ReaderCommandLine& line,
              const ReaderWindow::BookOpener& open_book,
              const std::function<PlainMessage()>& failure, const QuitOnSignals& quit) {
  const std::string& book = line.book;
  ReaderWindow::Options options;
  options.executable_path = executable;
  ReaderWindow window(profile, options);
  SetErrorBox([&window](const std::string& message) { window.ShowHandlerError(message); });
  try {
    HighlightOnFirstPage(window, line.highlight);
    window.OpenBook(open_book, line.page);
  } catch (const std::exception& error) {
    SetErrorBox({});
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
  const LibraryMark library_mark(book);
  RememberedSession memory(window, book, BookMemory::DefaultFile());
  if (!line.page.empty()) memory.OfferNothing();
  InstallBookOpening(window, window.View(), DesktopBookOpening(executable));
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

// Passes every message on to Qt's own handler but the X11 platform's word
// that it cannot make an OpenGL context, which the library window never needs.
void DropNoOpenGlWarning(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"))) {
    return;
  }
  qInstallMessageHandler(nullptr);
  qt_message_output(type, context, message);
  qInstallMessageHandler(DropNoOpenGlWarning);
}

// What every window of the program shares, set once the application object
// exists: the smaller fonts of a scale factor below 1, the name, the
// desktop entry and the icon.
void SetUpApplication(const std::string& executable, std::optional<double> font_scale) {
  if (font_scale) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) {
      font.setPointSizeF(font.pointSizeF() * *font_scale);
    } else {
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * *font_scale))));
    }
    QApplication::setFont(font);
  }
  QApplication::setApplicationName(QString::fromStdString(DefaultTitle(executable)));
  // The desktop matches windows to the installed entry, and so to its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quire.Quire"));
  QApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace

int RunReaderProgram(int argc, char** argv) {
  ProgramClock().start();
  const ThemeSupport theme_support;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  Result<ReaderCommandLine> parsed = ParseReaderCommandLine(arguments);
  if (!parsed.ok()) {
    std::fprintf(stderr, "quire: %s\n%s\n", parsed.status().message().c_str(),
                 ReaderUsage().c_str());
    return 1;
  }
  const ReaderCommandLine& line = *parsed;
  if (line.mode == ReaderMode::kEndAtOnce) return 0;
  if (line.mode == ReaderMode::kHelp || line.mode == ReaderMode::kVersion) {
    std::printf("%s\n", line.mode == ReaderMode::kHelp ? ReaderHelp().c_str() : ReaderVersion());
    return 0;
  }
  const std::string executable = OwnExecutable(argc > 0 ? argv[0] : nullptr);

  const bool headless = line.mode != ReaderMode::kRead && line.mode != ReaderMode::kTimeStart;
  if (!headless && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // A window nobody can see would never end.
    std::fprintf(stderr,
                 "quire: no display to open the reader window on; --screenshot FILE.png or "
                 "--print-pdf FILE.pdf render a page without one\n");
    return 1;
  }
  // A scale factor below 1 would cut every text of the windows: Qt's widgets
  // lay out at the smaller size but never paint below one pixel a unit. The
  // fonts are made smaller instead.
  const std::optional<double> font_scale =
      FontScaleForScaleFactor(qgetenv("QT_SCALE_FACTOR").toStdString());
  if (font_scale) qunsetenv("QT_SCALE_FACTOR");
  // The web engine describes its set-up on every start; that is for whoever
  // asks (--verbose, or a logging rule of their own, which wins over this).
  if (!line.verbose)
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

  // Without a book the library window shows no web page: the web engine is
  // not started at all.
  if (line.book.empty()) {
    // On X11 the platform loads the desktop's OpenGL driver as it starts:
    // more than half the library window's start, and 58 MB, for a window that
    // draws no web page. It is left out for this process alone; the readers
    // the window starts get the environment as it was.
    // The web engine's library still asks for its shared OpenGL context as
    // the application starts; the platform's warning that it has none to
    // give says nothing to a user of this window.
    const bool gl_chosen = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    QtMessageHandler previous_handler = nullptr;
    if (!gl_chosen) {
      qputenv("QT_XCB_GL_INTEGRATION", "none");
      previous_handler = qInstallMessageHandler(DropNoOpenGlWarning);
    }
    InstallReaderAccessibility();
    QApplication application(argc, argv);
    if (!gl_chosen) {
      qInstallMessageHandler(previous_handler);
      qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    SetUpApplication(executable, font_scale);
    const DesktopBeep desktop_beep;
    const QuitOnSignals quit_on_signals;
    return RunLibraryWindow(executable, line.mode == ReaderMode::kTimeStart);
  }

  // The book is opened on a worker thread while the web engine starts on
  // this one; the window takes the result in OpenBook, in its place in the
  // start-up order. Opening touches nothing but the new core's own objects.
  const std::string& book = line.book;
  std::future<Result<std::unique_ptr<ReaderCore>>> opening =
      std::async(std::launch::async, [book]() -> Result<std::unique_ptr<ReaderCore>> {
        // The engine's start is the longer path, and its threads want every
        // core: opening yields to them (this thread only; Linux gives each
        // thread its own nice value). The book is still open long before
        // the window asks for it, and a window that waits for it leaves
        // this thread the processor.
        const auto thread = static_cast<id_t>(gettid());
        errno = 0;
        const int niceness = getpriority(PRIO_PROCESS, thread);
        if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(niceness + 10, 19));
        return ReaderCore::Open(book);
      });
  // The kind of an opening failure is kept here for the plain-language box.
  Status open_failure;
  const ReaderWindow::BookOpener open_book = [&opening, &open_failure] {
    Result<std::unique_ptr<ReaderCore>> core = opening.get();
    if (!core.ok()) open_failure = core.status();
    return core;
  };
  const auto explain_failure = [&]() -> PlainMessage {
    if (open_failure.ok()) return {};
    return ExplainOpenFailure(book, false, open_failure);
  };
  PrepareWebEngineEnvironment(headless ? DisplayMode::kHeadless : DisplayMode::kWindow);
  RegisterBrowserSchemes();
  // Before the application exists, so that its own interface is ours.
  InstallReaderAccessibility();
  QApplication application(argc, argv);
  SetUpApplication(executable, font_scale);
  const DesktopBeep desktop_beep;
  const QuitOnSignals quit_on_signals;
  ReaderProfile profile;
  const int status =
      headless ? RunHeadless(line, profile, executable, book, open_book)
               : RunWindow(profile, executable, line, open_book, explain_failure, quit_on_signals);
  if (opening.valid()) opening.wait();
  return status;
}

}  // namespace quire
