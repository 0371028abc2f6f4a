#include "app/ReaderWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "app/Accessibility.h"
#include "app/DesignFont.h"
#include "app/Pictures.h"
#include "app/ReaderLayout.h"
#include "app/WindowPlacement.h"
#include "export/EpubExport.h"
#include "navigation/PageSequence.h"
#include "navigation/ReaderCommands.h"
#include "state/BookMemory.h"
#include "support/ErrorBox.h"

namespace quire {
namespace {

constexpr char kTagProperty[] = "quireTag";
// The longest a splash may stay by its timer: a day.
constexpr std::int64_t kMaximumSplashSeconds = 24 * 60 * 60;

QColor ColorFromBook(std::uint32_t value) {
  // Stored as 0x00BBGGRR.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// The book's colour behind `widget`, and text that contrasts with it.
void FillBackground(QWidget* widget, std::uint32_t book_color) {
  const QColor color = ColorFromBook(book_color);
  const QColor text = BlackTextOn(book_color) ? QColor(Qt::black) : QColor(Qt::white);
  QColor disabled = text;
  disabled.setAlphaF(0.45f);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  // A button under the mouse or pressed is drawn in shades of the book's
  // colour too, so its caption keeps its contrast (a dark theme's dark
  // button face behind a black caption would hide it).
  palette.setColor(QPalette::Button, color);
  palette.setColor(QPalette::Light, color.lighter(150));
  palette.setColor(QPalette::Midlight, color.lighter(125));
  palette.setColor(QPalette::Mid, color.darker(150));
  palette.setColor(QPalette::Dark, color.darker(200));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

bool PlatformShowsMessageBoxes() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

ReaderWindow::ReaderWindow(ReaderProfile& profile, Options options)
    : profile_(profile), options_(std::move(options)) {
  InstallReaderAccessibility();
  setFont(DesignFont());
  setGeometry(149, 141, 636, 464);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new ToolbarPanel(central);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  browser_ = new BookView(profile_.Profile(), central);
  browser_->setObjectName(QStringLiteral("bookView"));
  layout->addWidget(toolbar_);
  layout->addWidget(browser_, 1);
  setCentralWidget(central);

  font_size_menu_ = new QMenu(this);

  font_size_menu_->setObjectName(QStringLiteral("fontSizeMenu"));
  auto* font_sizes = new QActionGroup(font_size_menu_);
  for (const FontSizeItem& item : kFontSizeItems) {
    QAction* action = font_size_menu_->addAction(QString::fromLatin1(item.caption));
    const int level = item.level;
    action->setCheckable(true);
    action->setChecked(level == font_size_level_);
    action->setData(level);
    font_sizes->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, level] { Guarded([&] { SetFontSize(level); }); });
  }
  bookmark_menu_ = new QMenu(this);
  bookmark_menu_->setObjectName(QStringLiteral("bookmarkMenu"));
  connect(bookmark_menu_, &QMenu::aboutToShow, this,
          [this] { Guarded([&] { FillBookmarkMenuOnShow(); }); });
  connect(toolbar_->OverflowMenu(), &QMenu::aboutToShow, this,
          [this] { Guarded([&] { FillOverflowMenu(); }); });
  connect(toolbar_->OverflowButton(), &QToolButton::clicked, this, [this] {
    Guarded([&] {
      QPoint at = MenuAnchor(toolbar_->OverflowButton());
      // Above a toolbar at the bottom, not over the button that opened it.
      if (toolbar_at_bottom_) {
        FillOverflowMenu();
        at.ry() -= toolbar_->OverflowMenu()->sizeHint().height();
      }
      toolbar_->OverflowMenu()->popup(at);
    });
  });

  browser_->OnBeforeNavigate = [this](const std::string& url) { return BeforeNavigate(url); };
  browser_->OnNewWindow = [this] {
    return navigation_ == nullptr || navigation_->RefuseNewWindows();
  };
  browser_->OnOpenExternal = [this](const QUrl& address) {
    if (OnOpenExternal) OnOpenExternal(address);
  };
  browser_->OnOpenWindow = [this]() -> BookView* {
    ReaderWindow* window = OpenReaderWindow();
    return window != nullptr ? window->View() : nullptr;
  };
  browser_->OnFind = [this] { PageFindBar()->Open(); };
  connect(browser_, &BookView::DocumentComplete, this, [this] { Guarded([&] { PageLoaded(); }); });
  connect(browser_, &BookView::StatusTextChange, this, [this](const QString& text) {
    // The engine clears the text as each page comes; there is
    // nothing to clear before anything was written.
    if (status_bar_ != nullptr || !text.isEmpty()) StatusBar()->showMessage(text);
  });
  connect(browser_, &BookView::PrintRequested, this, [this] { Guarded([&] { Print(); }); });
  connect(toolbar_->HeaderPicture(), &ClickableLabel::clicked, this,
          [this] { Guarded([&] { HeaderPictureClicked(); }); });

  save_as_epub_action_ = new QAction(tr("Save as EPUB..."), this);
  save_as_epub_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  save_as_epub_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(save_as_epub_action_);
  connect(save_as_epub_action_, &QAction::triggered, this,
          [this] { Guarded([&] { SaveAsEpubWithDialogue(); }); });
  browser_->SetReaderActions({save_as_epub_action_});

  AddStandardKeys();

  if (options_.presentation == Presentation::kInteractive) {
    OnOpenExternal = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    OnPrintDialog = [this](QPrinter& printer) {
      QPrintDialog dialog(&printer, this);
      return dialog.exec() == QDialog::Accepted;
    };
  }
}

ReaderWindow::~ReaderWindow() {
  // Closing down: nothing here reports an error.
  try {
    if (saved_zoom_) browser_->setZoomFactor(*saved_zoom_);
  } catch (...) {
  }
  // The second windows go first: they share the book and the profile.
  for (const QPointer<ReaderWindow>& window : reader_windows_) delete window.data();
  // The browser goes before the book it shows.
  delete browser_;
  browser_ = nullptr;
  navigation_.reset();
  if (core_ && opener_ == nullptr) core_->RemoveTempDir();
}

void ReaderWindow::OpenBook(const std::string& book_path, const std::string& first_page) {
  ReaderOptions reader_options;
  reader_options.temp_root = options_.temp_root;
  OpenBook([&] { return ReaderCore::Open(book_path, reader_options); }, first_page);
}

void ReaderWindow::OpenBook(const BookOpener& open_book, const std::string& first_page) {
  saved_zoom_.reset();
  Result<std::unique_ptr<ReaderCore>> opened = open_book();
  if (!opened.ok()) throw QuireError(opened.status().message());
  core_ = std::move(opened.value());
  const std::string start = first_page.empty() ? core_->HomeUrl() : "eapp://" + first_page;
  const BookSettings& settings = core_->Settings();
  if (settings.ShowIntro && !settings.IntroIsPicture &&
      options_.presentation != Presentation::kHeadless) {
    // The book's start message comes before its page.
    ApplyBook(Intro::kShow);
    if (termination_requested_) return;
    NavigateTo(start, WindowTarget::kSameWindow);
    return;
  }
  // The page is asked for first: the engine starts its page process and
  // fetches the page while the rest of the window is built. Nothing is
  // shown before OpenBook returns, so the order is not seen.
  ConnectBook();
  NavigateTo(start, WindowTarget::kSameWindow);
  DressWindow(Intro::kShow);
}

void ReaderWindow::ApplyBook(Intro intro) {
  ConnectBook();
  DressWindow(intro);
}

void ReaderWindow::ConnectBook() {
  navigation_ = std::make_unique<ReaderNavigation>(*core_);
  navigation_->SetHost(this);
  browser_->SetVirtualSite(&core_->Site());
  ReaderCore* core = core_.get();
  profile_.SetAllowedFolderSource([core] { return QString::fromStdString(core->TempDir()); });
  const BookSettings& settings = core_->Settings();
  // The print rule of the page's document script holds from the first page.
  has_print_button_ = settings.ShowToolbar && HasPrintTag(settings.Buttons);
  profile_.SetDocumentPolicy(DocumentPolicy{settings.AllowCopy, has_print_button_});
  browser_->SetCopyAllowed(settings.AllowCopy);
}

void ReaderWindow::DressWindow(Intro intro) {
  const BookSettings& settings = core_->Settings();

  const bool headless = options_.presentation == Presentation::kHeadless;
  const WindowSize size = headless ? WindowSizeFor(settings.WindowWidth, settings.WindowHeight,
                                                   kHeadlessMostWidth, kHeadlessMostHeight)
                                   : WindowSizeFor(settings.WindowWidth, settings.WindowHeight);
  if (headless) {
    resize(size.width, size.height);
  } else {
    // A book's size larger than the screen is shrunk, and the window kept on
    // it, whatever the scale factor.
    const QRect wanted(pos(), QSize(size.width, size.height));
    QScreen* screen = this->screen();
    setGeometry(screen != nullptr ? KeepOnScreen(*this, wanted, *screen) : wanted);
  }
  if (settings.StartMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  // A book that gives no size gets one the reader chose, which the user
  // may change.
  if (!settings.SizeableBorder && !settings.StartMaximized && size.given)
    setFixedSize(this->size());
  // Made here, after the page is asked for, unless a page's status text
  // came first; not made at all for a book that hides it (its first text
  // would be the first use of the font database, which a window without a
  // toolbar otherwise never pays before its page is in).
  status_bar_shown_ = settings.ShowStatusBar;
  if (status_bar_ != nullptr || status_bar_shown_) StatusBar()->setVisible(status_bar_shown_);
  if (settings.ShowIntro && intro == Intro::kShow) ShowIntro(settings);
  BuildToolbar(settings);
  setWindowTitle(BookText(settings.Title));
  // A screen reader calls the toolbar by the book's name.
  toolbar_->setAccessibleName(BookText(settings.Title));
  ApplyHeaderPicture(settings);
  if (about_) FillAbout(settings);
}

void ReaderWindow::ShowIntro(const BookSettings& settings) {
  if (options_.presentation == Presentation::kHeadless) return;
  if (settings.IntroIsPicture) {
    SplashWindow* splash = Splash();
    splash->SetPicture(QPixmap::fromImage(DecodePicture(settings.SplashPicture)));
    const std::int64_t seconds =
        std::clamp<std::int64_t>(settings.SplashSeconds, 0, kMaximumSplashSeconds);
    splash->CloseTimer()->stop();
    splash->CloseTimer()->setInterval(static_cast<int>(seconds * 1000));
    splash->SetCloseOnClick(settings.SplashClickCloses);
    splash->move(geometry().center() - splash->rect().center());
    splash->show();
    splash->repaint();
    return;
  }
  StartMessageBox(settings)->exec();
}

std::unique_ptr<QMessageBox> ReaderWindow::StartMessageBox(const BookSettings& settings) const {
  // The caption is still the default title: the book's comes later.
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::NoIcon, QString::fromStdString(DefaultTitle(options_.executable_path)),
      BookText(settings.StartMessage), QMessageBox::Ok);
  // The book's text as it is: never markup that could load a file or a link.
  box->setTextFormat(Qt::PlainText);
  return box;
}

void ReaderWindow::BuildToolbar(const BookSettings& settings) {
  toolbar_->setVisible(settings.ShowToolbar);
  toolbar_at_bottom_ = settings.ShowToolbar && settings.ToolbarAtBottom;
  if (!settings.ShowToolbar) return;
  if (toolbar_at_bottom_) {
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    layout->removeWidget(toolbar_);
    layout->addWidget(toolbar_);
  }
  FillBackground(toolbar_, settings.ToolbarColor);
  FillBackground(toolbar_->HeaderFrame(), settings.ToolbarColor);

  const QFontMetrics metrics(font());
  const std::vector<ToolbarButtonPlace> places = PlaceToolbarButtons(
      settings.Buttons, settings.ShowCaptions, !settings.Bookmarks.empty(),
      [&](const std::string& caption) { return metrics.horizontalAdvance(BookText(caption)); });
  for (std::size_t index = 0; index < places.size(); ++index) {
    const ToolbarButtonPlace& place = places[index];
    auto* button = new QToolButton(toolbar_);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFont(font());
    const QImage glyph = WithTransparentCorner(DecodePicture(settings.Buttons[index].Glyph));
    if (!glyph.isNull()) {
      button->setIcon(QIcon(QPixmap::fromImage(glyph)));
      button->setIconSize(glyph.size().boundedTo(QSize(64, 40)));
    }
    button->setText(BookText(place.caption));
    // Without captions, the command's name is what a screen reader says.
    const std::optional<ReaderCommand> command = CommandForToolbarTag(place.tag);
    button->setAccessibleName(place.caption.empty() && command
                                  ? QString::fromStdString(CommandCaption(*command))
                                  : BookText(place.caption));
    button->setProperty(kTagProperty, place.tag);
    button->setGeometry(place.left, 0, place.width, kToolbarHeight);
    button->setVisible(place.visible);
    connect(button, &QToolButton::clicked, this,
            [this, button] { Guarded([&] { ToolbarButton(button); }); });
    buttons_.push_back(button);
  }
  toolbar_->SetButtons(buttons_, places);
}

void ReaderWindow::ApplyHeaderPicture(const BookSettings& settings) {
  header_link_.clear();
  ClickableLabel* image = toolbar_->HeaderPicture();
  if (!settings.ShowHeaderPicture) {
    toolbar_->SetHeaderPicture(QPixmap());
    return;
  }
  QImage picture = DecodePicture(settings.HeaderPicture);
  if (settings.HeaderTransparent) picture = WithTransparentCorner(picture);
  toolbar_->SetHeaderPicture(QPixmap::fromImage(picture));
  header_link_ = settings.HeaderLink;
  image->setCursor(header_link_.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  image->setAccessibleName(tr("Header picture"));
  MarkAsLink(image, !header_link_.empty());
}

QStatusBar* ReaderWindow::StatusBar() {
  if (status_bar_ == nullptr) {
    status_bar_ = new QStatusBar(this);
    status_bar_->setObjectName(QStringLiteral("statusBar"));
    // As QMainWindow makes its own.
    status_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status_bar_->setSizeGripEnabled(false);
    status_bar_->setVisible(status_bar_shown_);
    setStatusBar(status_bar_);
  }
  return status_bar_;
}

FindBar* ReaderWindow::PageFindBar() {
  if (find_bar_ == nullptr) {
    find_bar_ = new FindBar(browser_, centralWidget());
    find_bar_->setObjectName(QStringLiteral("findBar"));
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    layout->insertWidget(layout->indexOf(browser_) + 1, find_bar_);
  }
  return find_bar_;
}

SearchWindow* ReaderWindow::Search() {
  if (search_ == nullptr) {
    SearchWindow::Host host;
    host.Core = [this] { return core_.get(); };
    host.NavigateTo = [this](const std::string& url) {
      Guarded([&] { NavigateTo(url, WindowTarget::kSameWindow); });
    };
    host.ShowHandlerError = [this](const std::string& message) { ShowHandlerError(message); };
    host.ShowProgress = [this](const QString& text) { StatusBar()->showMessage(text); };
    host.ShuttingDown = [this] { return termination_requested_; };
    host.Browser = browser_;
    search_ = new SearchWindow(std::move(host), this);
    search_->setObjectName(QStringLiteral("searchWindow"));
  }
  return search_;
}

SplashWindow* ReaderWindow::Splash() {
  if (!splash_) splash_ = std::make_unique<SplashWindow>();
  return splash_.get();
}

AboutWindow* ReaderWindow::About() {
  if (!about_) {
    about_ = std::make_unique<AboutWindow>();
    about_->OpenAddress = [this](const QString& address) {
      if (OnOpenExternal) OnOpenExternal(QUrl::fromUserInput(address));
    };
    if (core_) FillAbout(core_->Settings());
  }
  return about_.get();
}

void ReaderWindow::FillAbout(const BookSettings& settings) {
  about_->AboutText()->setPlainText(BookText(settings.AboutText));
  const QImage icon = DecodeIcon(settings.AboutIcon);
  if (!icon.isNull()) {
    about_->Icon()->setPixmap(
        QPixmap::fromImage(icon).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  QString credit = BookText(CreditText(settings.CreatorName, settings.HolderName));
  credit.replace(u'\r', u'\n');
  about_->Credits()->setText(credit);
  about_->FirstLink()->setText(BookText(settings.AboutLinkText1));
  about_->SecondLink()->setText(BookText(settings.AboutLinkText2));
  about_->FitToTexts();
}

// --- Browser events ------------------------------------------------------

bool ReaderWindow::BeforeNavigate(const std::string& url) {
  if (navigation_ == nullptr) return false;
  try {
    return navigation_->BeforeNavigate(url);
  } catch (const AbortRequest&) {
  } catch (const std::exception& error) {
    ShowHandlerError(error.what());
  }
  // A command that failed is still no address to load.
  return url.rfind("ebook:", 0) == 0;
}

void ReaderWindow::PageLoaded() {
  // The first page is in: now the book's file names can be indexed, off
  // this thread and out of the web engine's way while it started.
  if (core_) core_->IndexFileNamesAhead();
  WatchPageInput();
  UpdateBackAndNext();
  if (!saved_zoom_) saved_zoom_ = browser_->zoomFactor();
  if (navigation_) navigation_->DocumentCompleted();
}

// --- Second windows ------------------------------------------------------

ReaderWindow* ReaderWindow::OpenReaderWindow() {
  if (opener_) return opener_->OpenReaderWindow();
  if (core_ == nullptr) return nullptr;
  auto* window = new ReaderWindow(profile_, options_);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->opener_ = this;
  window->OnOpenExternal = OnOpenExternal;
  window->OnPrintDialog = OnPrintDialog;
  window->OnTerminate = OnTerminate;
  window->core_ = core_;
  // A little down and right of this one, so that both are seen.
  window->move(pos() + QPoint(32, 32));
  window->ApplyBook(Intro::kSkip);
  window->SetFontSize(font_size_level_);
  reader_windows_.append(window);
  window->show();
  return window;
}

QList<ReaderWindow*> ReaderWindow::ReaderWindows() const {
  QList<ReaderWindow*> open;
  for (const QPointer<ReaderWindow>& window : reader_windows_) {
    if (window) open.append(window.data());
  }
  return open;
}

// --- ReaderHost ----------------------------------------------------------

void ReaderWindow::NavigateTo(const std::string& url, WindowTarget target) {
  const QUrl address(QString::fromStdString(url));
  if (IsDesktopAddress(address)) {
    if (OnOpenExternal) OnOpenExternal(address);
    return;
  }
  browser_->Navigate(url, target == WindowTarget::kNewWindow ? BrowserWindowTarget::kNewWindow
                                                             : BrowserWindowTarget::kSameWindow);
}

void ReaderWindow::HistoryBack() {
  browser_->GoBack();
}
void ReaderWindow::HistoryForward() {
  browser_->GoForward();
}
void ReaderWindow::Refresh() {
  browser_->Refresh();
}
void ReaderWindow::StopLoading() {
  browser_->Stop();
}

void ReaderWindow::Print() {
  // An "ebook:print" link asks while the engine decides on its navigation.
  browser_->RunOutsideNavigation([this] { Guarded([&] { PrintWithDialogue(); }); });
}

void ReaderWindow::PrintWithDialogue() {
  if (printer_) return;  // a printout is under way, or its dialogue is open
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!OnPrintDialog || !OnPrintDialog(*printer_)) {
    printer_.reset();
    return;
  }
  print_progress_ =
      new QProgressDialog(tr("Preparing the pages for printing..."), QString(), 0, 0, this);
  print_progress_->setWindowTitle(windowTitle());
  print_progress_->setWindowModality(Qt::WindowModal);
  print_progress_->setCancelButton(nullptr);  // the engine cannot stop a printout
  print_progress_->setMinimumDuration(0);
  print_progress_->show();
  // "Print to file" as PDF: the engine writes the PDF itself, with the
  // text as text; rasterising into the printer would make a picture.
  if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
    connect(
        browser_->page(), &QWebEnginePage::pdfPrintingFinished, this,
        [this](const QString&, bool ok) { PrintoutEnded(ok); }, Qt::SingleShotConnection);
    browser_->page()->printToPdf(printer_->outputFileName(), printer_->pageLayout(),
                                 printer_->pageRanges());
    return;
  }
  connect(
      browser_, &QWebEngineView::printFinished, this, [this](bool ok) { PrintoutEnded(ok); },
      Qt::SingleShotConnection);
  browser_->print(printer_.get());
}

void ReaderWindow::PrintoutEnded(bool ok) {
  if (print_progress_) print_progress_->deleteLater();
  print_progress_ = nullptr;
  // The printout's printer_ stays until it ends.
  QString target = printer_->outputFileName();
  if (target.isEmpty()) target = printer_->printerName();
  printer_.reset();
  if (!ok) {
    ShowHandlerError(target.isEmpty()
                         ? "The page could not be printed"
                         : "The page could not be printed to \"" + target.toStdString() + "\"");
  }
  emit PrintoutFinished(ok);
}

void ReaderWindow::PrintToPdf(const QString& path, std::function<void(bool ok)> done) {
  connect(
      browser_->page(), &QWebEnginePage::pdfPrintingFinished, this,
      [done = std::move(done)](const QString&, bool ok) {
        if (done) done(ok);
      },
      Qt::SingleShotConnection);
  browser_->page()->printToPdf(path);
}

void ReaderWindow::CloseMainWindow() {
  if (opener_) {
    opener_->CloseMainWindow();
  } else {
    close();
  }
}

void ReaderWindow::closeEvent(QCloseEvent* event) {
  if (export_cancelled_) *export_cancelled_ = true;
  QMainWindow::closeEvent(event);
  // A second window closes alone (and is deleted); the main one ends the
  // program.
  if (opener_ == nullptr) RequestTermination();
}

void ReaderWindow::RequestTermination() {
  if (opener_) {
    opener_->RequestTermination();
    return;
  }
  termination_requested_ = true;
  if (OnTerminate) {
    OnTerminate();
  } else {
    QCoreApplication::quit();
  }
}

// --- Commands ------------------------------------------------------------

void ReaderWindow::ToolbarButton(QToolButton* sender) {
  const std::optional<ReaderCommand> command =
      CommandForToolbarTag(sender->property(kTagProperty).toInt());
  if (!command) return;
  const QPoint anchor = MenuAnchor(sender);
  switch (*command) {
    case ReaderCommand::kFontSizeMenu:
      ShowFontSizeMenu(anchor);
      break;
    case ReaderCommand::kBookmarkMenu:
      ShowBookmarkMenu(anchor);
      break;
    case ReaderCommand::kSearch:
      ShowSearchWindow();
      break;
    case ReaderCommand::kAbout:
      About()->setWindowModality(Qt::ApplicationModal);
      About()->open();
      break;
    case ReaderCommand::kExit:
      RequestTermination();
      break;
    default:
      navigation_->RunCommand(*command);
      UpdateBackAndNext();
      break;
  }
}

QPoint ReaderWindow::MenuAnchor(const QWidget* button) const {
  const QPoint local(button->x(),
                     toolbar_at_bottom_ ? button->y() : button->y() + button->height());
  return toolbar_->mapToGlobal(local);
}

void ReaderWindow::UpdateBackAndNext() {
  if (core_ == nullptr) return;
  const bool sequential = core_->Settings().SequentialNavigation;
  const std::vector<std::string_view>& table = core_->Container().FileTableViews();
  const int current = navigation_->CurrentPageIndex();
  QWebEngineHistory* history = browser_->history();
  for (QToolButton* button : buttons_) {
    const std::optional<ReaderCommand> command =
        CommandForToolbarTag(button->property(kTagProperty).toInt());
    if (command == ReaderCommand::kBack) {
      button->setEnabled(sequential ? PreviousSequencePage(table, current).has_value()
                                    : history->canGoBack());
    } else if (command == ReaderCommand::kNext) {
      button->setEnabled(sequential ? NextSequencePage(table, current).has_value()
                                    : history->canGoForward());
    }
  }
}

void ReaderWindow::SetFontSize(int level) {
  const double factor = ZoomFactorForLevel(level);
  if (factor <= 0) return;
  browser_->setZoomFactor(factor);
  font_size_level_ = level;
  for (QAction* action : font_size_menu_->actions()) {
    action->setChecked(action->data().toInt() == level);
  }
}

void ReaderWindow::StepFontSize(int step) {
  SetFontSize(std::clamp(font_size_level_ + step, 0, static_cast<int>(kFontSizeItems.size()) - 1));
}

void ReaderWindow::ShowSearchWindow() {
  // Its designed place lies off a small screen, or one at a large scale.
  SearchWindow* search = Search();
  if (!search->isVisible() && screen() != nullptr) {
    search->setGeometry(KeepOnScreen(*search, search->geometry(), *screen()));
  }
  search->show();
  search->raise();
  search->activateWindow();
}

void ReaderWindow::ToggleFullScreen() {
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

// --- Standard keys -------------------------------------------------------

void ReaderWindow::AddStandardKeys() {
  struct StandardKey {
    QList<QKeySequence> keys;
    std::function<void()> run;
  };
  const auto command = [this](ReaderCommand which) {
    return [this, which] {
      if (navigation_) navigation_->RunCommand(which);
    };
  };
  // Back and forward walk the engine's history, not the page sequence the
  // toolbar's buttons may follow. Backspace is not here: it belongs to the
  // field that has the focus, so it comes through keyPressEvent instead.
  const StandardKey kKeys[] = {
      {{QKeySequence(Qt::ALT | Qt::Key_Left)}, [this] { HistoryBack(); }},
      {{QKeySequence(Qt::ALT | Qt::Key_Right)}, [this] { HistoryForward(); }},
      {{QKeySequence(Qt::ALT | Qt::Key_Home)}, command(ReaderCommand::kHome)},
      {{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)},
       command(ReaderCommand::kRefresh)},
      // Escape closes the find bar first.
      {{QKeySequence(Qt::Key_Escape)},
       [this] {
         for (auto handler = escape_handlers_.rbegin(); handler != escape_handlers_.rend();
              ++handler) {
           if ((*handler)()) return;
         }
         if (find_bar_ != nullptr && find_bar_->isVisible()) {
           find_bar_->Close();
         } else if (navigation_) {
           navigation_->RunCommand(ReaderCommand::kStop);
         }
       }},
      {{QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { PageFindBar()->Open(); }},
      {{QKeySequence(Qt::Key_F3)}, [this] { PageFindBar()->FindNext(); }},
      {{QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { PageFindBar()->FindPrevious(); }},
      // The print command keeps the book's rules: blank pages without a
      // print button.
      {{QKeySequence(Qt::CTRL | Qt::Key_P)}, command(ReaderCommand::kPrint)},
      {{QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
       [this] { StepFontSize(1); }},
      {{QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { StepFontSize(-1); }},
      {{QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { SetFontSize(2); }},
      {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}, [this] { ShowSearchWindow(); }},
      {{QKeySequence(Qt::Key_F11)}, [this] { ToggleFullScreen(); }},
      {{QKeySequence(Qt::Key_F6)}, [this] { MoveFocusToRegion(1); }},
      {{QKeySequence(Qt::SHIFT | Qt::Key_F6)}, [this] { MoveFocusToRegion(-1); }},
      // Ctrl+W closes this window, Ctrl+Q the program.
      {{QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); }},
      {{QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { CloseMainWindow(); }},
  };
  for (const StandardKey& key : kKeys) {
    auto* action = new QAction(this);
    action->setShortcuts(key.keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    std::function<void()> run = key.run;
    connect(action, &QAction::triggered, this, [this, run] { Guarded(run); });
    standard_key_actions_.push_back(action);
  }
}

void ReaderWindow::MoveFocusToRegion(int step) {
  // Each region that shows, and the control in it that takes the focus: the
  // toolbar's first button shown (or its menu button), the page, the find
  // bar's field, the export's "Open folder".
  struct Region {
    QWidget* area;
    QWidget* first;
  };
  std::vector<Region> regions;
  if (toolbar_->isVisible()) {
    QWidget* first = toolbar_->OverflowButton();
    for (QToolButton* button : buttons_) {
      if (button->isVisible() && button->isEnabled()) {
        first = button;
        break;
      }
    }
    regions.push_back({toolbar_, first});
  }
  const std::size_t page = regions.size();
  regions.push_back({browser_, browser_});
  if (find_bar_ != nullptr && find_bar_->isVisible()) {
    regions.push_back({find_bar_, find_bar_->Field()});
  }
  if (saved_notice_ != nullptr && saved_notice_->isVisible()) {
    if (auto* open = saved_notice_->findChild<QPushButton*>()) {
      regions.push_back({saved_notice_, open});
    }
  }
  const QWidget* focus = QApplication::focusWidget();
  std::size_t current = page;
  for (std::size_t index = 0; index < regions.size(); ++index) {
    const QWidget* area = regions[index].area;
    if (focus != nullptr && (focus == area || area->isAncestorOf(focus))) current = index;
  }
  const auto count = static_cast<int>(regions.size());
  const int next = ((static_cast<int>(current) + step) % count + count) % count;
  regions[static_cast<std::size_t>(next)].first->setFocus(Qt::TabFocusReason);
}

void ReaderWindow::keyPressEvent(QKeyEvent* event) {
  if (IsHistoryBackspace(*event)) {
    // On the page, the page's own check decides (eventFilter); the engine
    // may or may not hand the key back here as well.
    if (page_watched_ != nullptr && QApplication::focusWidget() == page_watched_) {
      event->accept();
      return;
    }
    Guarded([&] {
      if (event->modifiers() & Qt::ShiftModifier) {
        HistoryForward();
      } else {
        HistoryBack();
      }
    });
    event->accept();
    return;
  }
  if (QAction* action = StandardKeyFor(*event)) {
    action->trigger();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void ReaderWindow::WatchPageInput() {
  QWidget* render = browser_->focusProxy();
  if (render == nullptr || render == page_watched_) return;
  render->installEventFilter(this);
  page_watched_ = render;
}

QAction* ReaderWindow::StandardKeyFor(const QKeyEvent& event) const {
  const QKeySequence pressed(event.keyCombination());
  for (QAction* action : standard_key_actions_) {
    for (const QKeySequence& key : action->shortcuts()) {
      if (key.matches(pressed) == QKeySequence::ExactMatch) return action;
    }
  }
  return nullptr;
}

bool ReaderWindow::IsHistoryBackspace(const QKeyEvent& event) {
  return event.key() == Qt::Key_Backspace &&
         (event.modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == Qt::NoModifier;
}

void ReaderWindow::BackspaceOnPage(bool forward) {
  // Whether the element with the focus takes text, looked for through the
  // book's frames (which share the page's origin).
  static const QString kFocusTakesText = QStringLiteral(R"((function () {
    var element = document.activeElement;
    while (element && (element.tagName === 'IFRAME' || element.tagName === 'FRAME')) {
      var inner = null;
      try { inner = element.contentDocument && element.contentDocument.activeElement; }
      catch (error) {}
      if (!inner) break;
      element = inner;
    }
    if (!element) return false;
    if (element.isContentEditable || (element.ownerDocument &&
                                      element.ownerDocument.designMode === 'on')) {
      return true;
    }
    return /^(INPUT|TEXTAREA|SELECT)$/.test(element.tagName);
  })())");
  const QPointer<ReaderWindow> self(this);
  browser_->page()->runJavaScript(kFocusTakesText, QWebEngineScript::ApplicationWorld,
                                  [self, forward](const QVariant& takes_text) {
                                    if (self == nullptr || takes_text.toBool()) return;
                                    self->Guarded([&] {
                                      if (forward) {
                                        self->HistoryForward();
                                      } else {
                                        self->HistoryBack();
                                      }
                                    });
                                  });
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == page_watched_) {
    // Backspace reaches the page (a field there takes it); outside a field
    // it goes back in the history, Shift+Backspace forward. The engine does
    // not hand it back as a key the page left.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (IsHistoryBackspace(*key)) BackspaceOnPage(key->modifiers() & Qt::ShiftModifier);
  }
  if (event->type() == QEvent::ShortcutOverride && watched == page_watched_) {
    // A standard key pressed on the page goes to the page first: its
    // scripts may take it (preventDefault). The engine hands back the keys
    // the page left, and keyPressEvent runs their command then.
    if (StandardKeyFor(*static_cast<QKeyEvent*>(event)) != nullptr) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::Wheel && watched == page_watched_) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      const int delta = wheel->angleDelta().y();
      if (delta != 0) Guarded([&] { StepFontSize(delta > 0 ? 1 : -1); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void ReaderWindow::ShowFontSizeMenu(const QPoint& at) {
  font_size_menu_->popup(at);
}

void ReaderWindow::ShowBookmarkMenu(const QPoint& at) {
  bookmark_menu_->popup(at);
}

void ReaderWindow::FillBookmarkMenuOnShow() {
  FillBookmarkMenu(bookmark_menu_);
}

void ReaderWindow::FillBookmarkMenu(QMenu* menu) {
  menu->clear();
  const std::vector<std::string>& bookmarks = core_->Settings().Bookmarks;
  for (std::size_t index = 0; index < bookmarks.size(); ++index) {
    const Bookmark bookmark = ParseBookmark(bookmarks[index]);
    QAction* action = menu->addAction(BookText(bookmark.caption));
    const int position = static_cast<int>(index);
    connect(action, &QAction::triggered, this,
            [this, position] { Guarded([&] { ShowBookmark(position); }); });
  }
}

void ReaderWindow::FillOverflowMenu() {
  QMenu* menu = toolbar_->OverflowMenu();
  // Submenus made last time go with their items.
  for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
    submenu->deleteLater();
  }
  menu->clear();
  for (QToolButton* button : toolbar_->OverflowButtons()) {
    const std::optional<ReaderCommand> command =
        CommandForToolbarTag(button->property(kTagProperty).toInt());
    if (!command) continue;
    QString caption = button->text();
    if (caption.isEmpty()) caption = QString::fromStdString(CommandCaption(*command));
    if (*command == ReaderCommand::kFontSizeMenu || *command == ReaderCommand::kBookmarkMenu) {
      QMenu* submenu = menu->addMenu(button->icon(), caption);
      submenu->setEnabled(button->isEnabled());
      if (*command == ReaderCommand::kFontSizeMenu) {
        // The same items, so the check mark is the same.
        submenu->addActions(font_size_menu_->actions());
      } else {
        connect(submenu, &QMenu::aboutToShow, this,
                [this, submenu] { Guarded([&] { FillBookmarkMenu(submenu); }); });
      }
      continue;
    }
    QAction* action = menu->addAction(button->icon(), caption);
    action->setEnabled(button->isEnabled());
    connect(action, &QAction::triggered, this,
            [this, button] { Guarded([&] { ToolbarButton(button); }); });
  }
  // The reader's own commands, after the book's buttons.
  if (!menu->isEmpty()) menu->addSeparator();
  menu->addAction(save_as_epub_action_);
}

void ReaderWindow::ShowBookmark(int index) {
  const std::vector<std::string>& bookmarks = core_->Settings().Bookmarks;
  if (index < 0 || static_cast<std::size_t>(index) >= bookmarks.size()) return;
  const Bookmark bookmark = ParseBookmark(bookmarks[static_cast<std::size_t>(index)]);
  if (!bookmark.HasTarget()) return;
  NavigateTo(bookmark.target,
             bookmark.new_window ? WindowTarget::kNewWindow : WindowTarget::kSameWindow);
}

void ReaderWindow::HeaderPictureClicked() {
  if (!header_link_.empty()) NavigateTo(header_link_, WindowTarget::kNewWindow);
}

// --- Saving as EPUB ------------------------------------------------------

QString ReaderWindow::SuggestedEpubPath() const {
  std::string book =
      core_ != nullptr && !core_->BookPath().empty() ? core_->BookPath() : options_.executable_path;
  QString name = QFileInfo(QString::fromStdString(book)).fileName();
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
  if (name.isEmpty()) name = QStringLiteral("book");
  name += QStringLiteral(".epub");
  QString folder = RememberedEpubFolder();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  }
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  return QDir(folder).filePath(name);
}

void ReaderWindow::SaveAsEpubWithDialogue() {
  if (core_ == nullptr || exporting_) return;
  const QString path = QFileDialog::getSaveFileName(this, tr("Save as EPUB"), SuggestedEpubPath(),
                                                    tr("EPUB books (*.epub)"));
  if (path.isEmpty()) return;
  RememberEpubFolder(QFileInfo(path).absolutePath());
  SaveAsEpub(path);
}

QString ReaderWindow::RememberedEpubFolder() {
  const QString file = EpubFolderFile();
  if (file.isEmpty()) return {};
  QFile memory(file);
  if (!memory.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(memory.readLine(4096)).trimmed();
}

void ReaderWindow::RememberEpubFolder(const QString& folder) {
  const QString file = EpubFolderFile();
  if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath())) return;
  // A folder that cannot be remembered is only proposed no more.
  QSaveFile memory(file);
  if (!memory.open(QIODevice::WriteOnly)) return;
  memory.write(folder.toUtf8() + '\n');
  memory.commit();
}

QString ReaderWindow::EpubFolderFile() {
  const std::string state = BookMemory::DefaultFile();
  if (state.empty()) return {};
  return QFileInfo(QString::fromStdString(state))
      .absoluteDir()
      .filePath(QStringLiteral("epub-folder"));
}

std::optional<std::string> ReaderWindow::EpubTargetProblem(const QString& path) {
  const QFileInfo target(path);
  const QString folder = target.absolutePath();
  const std::string quoted = "\"" + QDir::toNativeSeparators(folder).toStdString() + "\"";
  if (!QFileInfo(folder).isDir()) {
    return "The book was not saved: the folder " + quoted + " does not exist";
  }
  if (target.isDir()) {
    return "The book was not saved: \"" + path.toStdString() + "\" is a folder";
  }
  // Permissions alone do not tell (a read-only disk, the root user): a file
  // made and removed does.
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quire-XXXXXX")));
  if (!probe.open()) {
    return "The book was not saved: the folder " + quoted +
           " cannot be written to; choose another folder";
  }
  if (target.exists() && !target.isWritable()) {
    return "The book was not saved: \"" + path.toStdString() + "\" cannot be written over";
  }
  return std::nullopt;
}

bool ReaderWindow::SaveAsEpub(const QString& path) {
  if (core_ == nullptr || exporting_) return false;
  if (core_->BookPath().empty()) {
    ShowHandlerError("This book was not opened from a file and cannot be saved as EPUB");
    return false;
  }
  // Before the work, not after it.
  if (const std::optional<std::string> problem = EpubTargetProblem(path)) {
    ShowHandlerError(*problem);
    return false;
  }
  delete saved_notice_.data();
  QProgressDialog progress(tr("Saving the book as EPUB..."), tr("Cancel"), 0, 100, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  exporting_ = true;
  // Set by Cancel and by closing the window; read by the worker.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  export_cancelled_ = cancelled;
  connect(&progress, &QProgressDialog::canceled, this, [cancelled] { *cancelled = true; });

  // The export runs on a thread of its own with a copy of the book opened
  // from its file, so that it shares nothing with the pages the engine is
  // being served; this thread only moves the bar. Everything the worker
  // uses here outlives it: the loop below ends only when it has finished.
  EpubExportOptions options;
  options.progress = [&progress, cancelled](std::size_t done, std::size_t total) {
    const int maximum = static_cast<int>(std::min<std::size_t>(total, 1 << 30));
    const int value = static_cast<int>(std::min<std::size_t>(done, 1 << 30));
    QMetaObject::invokeMethod(
        &progress,
        [&progress, maximum, value] {
          progress.setMaximum(maximum);
          progress.setValue(value);
        },
        Qt::QueuedConnection);
    return !*cancelled;
  };
  Status status;
  const std::string book_path = core_->BookPath();
  const std::string out_path = path.toStdString();
  std::unique_ptr<QThread> worker(
      QThread::create([&] { status = ExportEpub(book_path, out_path, options); }));
  QEventLoop wait;
  connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit);
  worker->start();
  wait.exec();
  worker->wait();

  exporting_ = false;
  export_cancelled_.reset();
  progress.reset();
  if (!status.ok() && !*cancelled) ShowHandlerError(status.message());
  if (status.ok()) ShowSavedNotice(path);
  return status.ok();
}

void ReaderWindow::ShowSavedNotice(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  auto* notice = new QWidget;
  notice->setObjectName(QStringLiteral("savedNotice"));
  auto* layout = new QHBoxLayout(notice);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(tr("Saved as EPUB: %1").arg(QDir::toNativeSeparators(path)), notice);
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* open = new QPushButton(tr("Open folder"), notice);
  open->setObjectName(QStringLiteral("openFolderButton"));
  auto* dismiss = new QToolButton(notice);
  dismiss->setText(QStringLiteral("\u00d7"));
  dismiss->setAccessibleName(tr("Close the notice"));
  dismiss->setToolTip(tr("Close the notice"));
  layout->addWidget(text, 1);
  layout->addWidget(open);
  layout->addWidget(dismiss);
  connect(open, &QPushButton::clicked, this, [this, folder] {
    if (OnOpenExternal) OnOpenExternal(QUrl::fromLocalFile(folder));
  });
  QStatusBar* bar = StatusBar();
  // A book that hides its status bar shows it while the notice is there.
  bar->clearMessage();
  bar->addWidget(notice, 1);
  bar->show();
  connect(dismiss, &QToolButton::clicked, notice, &QObject::deleteLater);
  connect(notice, &QObject::destroyed, this, [this] {
    if (status_bar_ != nullptr) status_bar_->setVisible(status_bar_shown_);
  });
  saved_notice_ = notice;
}

// --- Errors --------------------------------------------------------------

void ReaderWindow::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const AbortRequest&) {
  } catch (const std::exception& error) {
    ShowHandlerError(error.what());
  }
}

void ReaderWindow::ShowHandlerError(const std::string& message) {
  std::fprintf(stderr, "quire: %s\n", message.c_str());
  if (options_.presentation == Presentation::kHeadless || !PlatformShowsMessageBoxes()) return;
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), QString::fromStdString(message),
                  QMessageBox::Ok, this);
  // Messages name the book's files and quote its words.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace quire
