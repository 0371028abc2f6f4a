/*
 * The reader's main window and its toolbar strip. TForm3 builds an empty frame (toolbar panel over
 * the web view) in its constructor, and FormCreate then opens a ReaderCore and dresses the window
 * from the book's settings: its size, status bar, intro, toolbar buttons, header picture and about
 * box. Toolbar buttons, standard keys, menus and browser events become ReaderNavigation commands,
 * each run through Guarded so that an exception turns into a message on stderr and, when possible,
 * in a box. TToolbarPanel refits its buttons and picture on each resize and lists the ones that
 * did not fit for the overflow menu. Second windows share the main window's book and profile and
 * pass closing and termination to it.
 */
#include "app/Main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "app/Pictures.h"
#include "app/ReaderLayout.h"
#include "app/WindowPlacement.h"
#include "export/EpubExport.h"
#include "navigation/PageSequence.h"
#include "navigation/ReaderCommands.h"
#include "support/ErrorBox.h"

namespace quire {
namespace {

// The dynamic property on each toolbar button that holds its book tag; CommandForToolbarTag reads
// it back to choose the command the button runs.
constexpr char kTagProperty[] = "quireTag";
// The longest a splash may stay by its timer: a day.
constexpr std::int64_t kMaximumSplashSeconds = 24 * 60 * 60;

// Unpacks the low three bytes as red, green and blue. For example 0x00336699 gives red 0x99, green
// 0x66 and blue 0x33.
QColor ColorFromBook(std::uint32_t value) {
  // Stored as 0x00BBGGRR.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// The book's colour behind `widget`, and text that contrasts with it.
void FillBackground(QWidget* widget, std::uint32_t book_color) {
  // The book's colour fills the window roles. The caption colour comes from BlackTextOn, so black
  // or white text is chosen for the same stored value.
  const QColor color = ColorFromBook(book_color);
  const QColor text = BlackTextOn(book_color) ? QColor(Qt::black) : QColor(Qt::white);
  // Disabled captions use the same contrasting colour at 45% opacity, so a greyed button still
  // reads on the book's colour.
  QColor disabled = text;
  disabled.setAlphaF(0.45f);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  // A button under the mouse or pressed is drawn in shades of the book's
  // colour too, so its caption keeps its contrast (a dark theme's dark
  // button face behind a black caption would hide it).
  palette.setColor(QPalette::Button, color);
  // Bevel shades are taken from the book's colour: lighter(150) is 150% brightness and darker(200)
  // is half. Raised frame edges and pressed buttons then match the fill and do not take the
  // theme's own greys.
  palette.setColor(QPalette::Light, color.lighter(150));
  palette.setColor(QPalette::Midlight, color.lighter(125));
  palette.setColor(QPalette::Mid, color.darker(150));
  palette.setColor(QPalette::Dark, color.darker(200));
  // Active and Inactive get the same caption colour, so the toolbar looks the same when the window
  // loses focus. Only Disabled gets the faded one.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  // Without auto-fill the Window colour set above is not painted behind the widget, and the
  // theme's background would show through.
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

// Box display is refused on the offscreen and minimal platforms, which show nothing on a screen; a
// modal box's exec there would wait for a press no one can make.
bool PlatformShowsMessageBoxes() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Only the frame is built here. Panel2 holds the header picture and is placed at the right edge by
// Arrange. The buttons arrive later through SetButtons, so Arrange has nothing to fit until then.
TToolbarPanel::TToolbarPanel(QWidget* parent)
    : QFrame(parent),
      Panel2(new QFrame(this)),
      Image1(new THeaderPicture(Panel2)),
      Overflow(new QToolButton(this)),
      OverflowMenu(new QMenu(Overflow)) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  // A fixed height keeps kToolbarHeight true for every child, because buttons, the overflow button
  // and the picture are all placed at that height.
  setFixedHeight(kToolbarHeight);
  Panel2->setFrameStyle(QFrame::NoFrame);
  Image1->setAlignment(Qt::AlignCenter);
  // Hidden until Arrange gives the picture a non-empty size.
  Image1->hide();
  Overflow->setText(QStringLiteral("\u00bb"));
  // Larger than the captions, so that it reads as a button of its own.
  QFont larger = Overflow->font();
  larger.setPixelSize(18);
  Overflow->setFont(larger);
  Overflow->setToolTip(tr("More buttons"));
  Overflow->setAutoRaise(true);
  // Its owner pops the menu up where the other buttons' menus open (a menu
  // set on the button would draw an arrow in the caption's room).
  Overflow->hide();
}

// Buttons and places are parallel vectors matched by index. Raising the overflow button keeps it
// above any button it overlaps, and Arrange then decides what is seen.
void TToolbarPanel::SetButtons(std::vector<QToolButton*> buttons,
                               std::vector<ToolbarButtonPlace> places) {
  buttons_ = std::move(buttons);
  places_ = std::move(places);
  Overflow->raise();
  Arrange();
}

// A null picture clears the header. A larger one is cropped to its centre: a 300-wide picture
// keeps x from (300 - 120) / 2 = 90 to 210, and its height is cut the same way to the toolbar's
// height.
void TToolbarPanel::SetHeaderPicture(const QPixmap& picture) {
  if (picture.isNull()) {
    picture_ = QPixmap();
  } else {
    // At most 120 wide and the toolbar's height: the middle of a larger
    // picture, as a centred picture in a smaller frame shows it.
    const QSize shown = picture.size().boundedTo(QSize(120, kToolbarHeight));
    picture_ = picture.copy(QRect(
        QPoint((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2),
        shown));
  }
  Arrange();
}

// Lists the buttons the book wants visible that the last fit left out, in toolbar order. Both size
// checks keep this from reading past fit_ when no fit has been made for the current buttons yet.
std::vector<QToolButton*> TToolbarPanel::OverflowButtons() const {
  std::vector<QToolButton*> left_out;
  for (std::size_t i = 0; i < buttons_.size() && i < fit_.shown.size(); ++i) {
    if (places_[i].visible && !fit_.shown[i]) left_out.push_back(buttons_[i]);
  }
  return left_out;
}

// Fits the buttons and the picture into the width inside the frame (right edge plus one).
// FitToolbar returns, for each place, whether it is shown, and also where the overflow button goes
// and how large the picture may be.
void TToolbarPanel::Arrange() {
  const QRect inside = contentsRect();
  fit_ = FitToolbar(places_, inside.right() + 1, picture_.width(), picture_.height());
  for (std::size_t i = 0; i < buttons_.size() && i < places_.size(); ++i) {
    buttons_[i]->setVisible(fit_.shown[i]);
  }
  Overflow->setGeometry(fit_.overflow_left, 0, kOverflowButtonWidth, kToolbarHeight);
  Overflow->setVisible(fit_.overflow);

  const QSize picture(fit_.picture_width, fit_.picture_height);
  // A zero-sized picture box means no room or no picture: the label is hidden.
  if (picture.isEmpty()) {
    Image1->hide();
  } else if (picture == picture_.size()) {
    Image1->setPixmap(picture_);
  } else {
    // Otherwise it is scaled to the box in device pixels so that it stays sharp on high-DPI
    // screens. A 60x30 box at ratio 2 is scaled into 120x60 pixels and marked with ratio 2.
    const qreal ratio = devicePixelRatioF();
    QPixmap smaller =
        picture_.scaled(picture * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    smaller.setDevicePixelRatio(ratio);
    Image1->setPixmap(smaller);
  }
  Image1->resize(picture);
  Image1->setVisible(!picture.isEmpty());
  // The picture's holder sits flush with the right edge, as wide as the picture, and the picture
  // is centred vertically within it.
  Panel2->setGeometry(inside.right() + 1 - picture.width(), inside.top(), picture.width(),
                      inside.height());
  Image1->move(0, (inside.height() - picture.height()) / 2);
}

// Every resize refits, so buttons move into and out of the overflow menu as the window's width
// changes.
void TToolbarPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

// Only the left button emits clicked. The press still goes on to QLabel.
void THeaderPicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

// Builds the window's frame: the toolbar above the web view, with the view stretched to take every
// spare pixel of height. The font-size menu, the key actions and the browser callbacks are wired
// here, but no book exists until FormCreate.
TForm3::TForm3(ReaderProfile& profile, Options options)
    : profile_(profile), options_(std::move(options)) {
  QFont design(QStringLiteral("MS Sans Serif"));
  design.setPixelSize(11);
  setFont(design);
  setGeometry(149, 141, 636, 464);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  panel1_ = new TToolbarPanel(central);
  browser_ = new TAPPWebBrowser(profile_.Profile(), central);
  layout->addWidget(panel1_);
  layout->addWidget(browser_, 1);
  setCentralWidget(central);

  popup_menu1_ = new QMenu(this);
  auto* font_sizes = new QActionGroup(popup_menu1_);
  // The font-size items form an exclusive group. Each carries its level in its data, so
  // SetFontSize can check the matching item and uncheck the rest.
  for (const FontSizeItem& item : kFontSizeItems) {
    QAction* action = popup_menu1_->addAction(QString::fromLatin1(item.caption));
    const int level = item.level;
    action->setCheckable(true);
    action->setChecked(level == font_size_level_);
    action->setData(level);
    font_sizes->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, level] { Guarded([&] { SetFontSize(level); }); });
  }
  popup_menu2_ = new QMenu(this);
  // The bookmark menu is rebuilt every time it is about to show, from the book's current bookmark
  // list.
  connect(popup_menu2_, &QMenu::aboutToShow, this, [this] { Guarded([&] { PopupMenu2Popup(); }); });
  connect(panel1_->OverflowMenu, &QMenu::aboutToShow, this,
          [this] { Guarded([&] { FillOverflowMenu(); }); });
  // The overflow menu is opened by hand at the same anchor the other buttons' menus use.
  connect(panel1_->Overflow, &QToolButton::clicked, this, [this] {
    Guarded([&] {
      QPoint at = MenuAnchor(panel1_->Overflow);
      // Above a toolbar at the bottom, not over the button that opened it.
      if (toolbar_at_bottom_) {
        // Filled first so that sizeHint measures the real items, and the menu's height can be
        // subtracted to open it above a bottom toolbar.
        FillOverflowMenu();
        at.ry() -= panel1_->OverflowMenu->sizeHint().height();
      }
      panel1_->OverflowMenu->popup(at);
    });
  });

  // The browser asks navigation about each address. A true result means the address is handled
  // here and not loaded (see APPWebBrowser1BeforeNavigate2).
  browser_->OnBeforeNavigate2 = [this](const std::string& url) {
    return APPWebBrowser1BeforeNavigate2(url);
  };
  // New windows are refused while no book is connected, or when navigation says so.
  browser_->OnNewWindow2 = [this] {
    return navigation_ == nullptr || navigation_->RefuseNewWindows();
  };
  browser_->OnOpenExternal = [this](const QUrl& address) {
    if (OnOpenExternal) OnOpenExternal(address);
  };
  // Returns the new reader window's browser for the engine to fill, or null when none could be
  // made.
  browser_->OnOpenWindow = [this]() -> TAPPWebBrowser* {
    TForm3* window = OpenReaderWindow();
    return window != nullptr ? window->APPWebBrowser1() : nullptr;
  };
  browser_->OnFind = [this] { FindBar()->Open(); };
  connect(browser_, &TAPPWebBrowser::DocumentComplete, this,
          [this] { Guarded([&] { APPWebBrowser1DocumentComplete(); }); });
  connect(browser_, &TAPPWebBrowser::StatusTextChange, this, [this](const QString& text) {
    // The engine clears the text as each page comes; there is
    // nothing to clear before anything was written.
    if (status_bar_ != nullptr || !text.isEmpty()) StatusBar1()->showMessage(text);
  });
  connect(browser_, &TAPPWebBrowser::PrintRequested, this, [this] { Guarded([&] { Print(); }); });
  connect(panel1_->Image1, &THeaderPicture::clicked, this,
          [this] { Guarded([&] { Image1Click(); }); });

  // Ctrl+Shift+S anywhere in this window saves the open book as EPUB.
  save_as_epub_action_ = new QAction(tr("Save as EPUB..."), this);
  save_as_epub_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  save_as_epub_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(save_as_epub_action_);
  connect(save_as_epub_action_, &QAction::triggered, this,
          [this] { Guarded([&] { SaveAsEpubWithDialogue(); }); });

  AddStandardKeys();

  // Only interactive windows get desktop handlers. Elsewhere OnOpenExternal and OnPrintDialog stay
  // empty, so external addresses are dropped and PrintWithDialogue gives up at once.
  if (options_.presentation == Presentation::kInteractive) {
    OnOpenExternal = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    OnPrintDialog = [this](QPrinter& printer) {
      QPrintDialog dialog(&printer, this);
      return dialog.exec() == QDialog::Accepted;
    };
  }
}

// Tear-down order matters. saved_zoom_ is the zoom of the first page, so the browser is left at
// the zoom it started with. Second windows go first, then the browser, then navigation, and last
// the book's temp folder.
TForm3::~TForm3() {
  // FormDestroy: nothing here reports an error.
  try {
    if (saved_zoom_) browser_->setZoomFactor(*saved_zoom_);
  } catch (...) {
  }
  // The second windows go first: they share the book and the profile.
  for (const QPointer<TForm3>& window : reader_windows_) delete window.data();
  // The browser goes before the book it shows.
  delete browser_;
  browser_ = nullptr;
  navigation_.reset();
  // Only the main window removes the temp folder; second windows share core_ and must leave it
  // alone.
  if (core_ && opener_ == nullptr) core_->RemoveTempDir();
}

// Opens the book at book_path with this window's temp root and then hands on to the opener-based
// FormCreate.
void TForm3::FormCreate(const std::string& book_path, const std::string& first_page) {
  ReaderOptions reader_options;
  reader_options.temp_root = options_.temp_root;
  FormCreate([&] { return ReaderCore::Open(book_path, reader_options); }, first_page);
}

void TForm3::FormCreate(const BookOpener& open_book, const std::string& first_page) {
  saved_zoom_.reset();
  Result<std::unique_ptr<ReaderCore>> opened = open_book();
  if (!opened.ok()) throw QuireError(opened.status().message());
  core_ = std::move(opened.value());
  const std::string start = first_page.empty() ? core_->HomeUrl() : "eapp://" + first_page;
  const BookSettings& settings = core_->Settings();
  // The intro box is modal. While it is open the user may end the program, and then the page is
  // never asked for.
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
  // shown before FormCreate returns, so the order is not seen.
  ConnectBook();
  NavigateTo(start, WindowTarget::kSameWindow);
  DressWindow(Intro::kShow);
}

// Connects the book and dresses the window in one step. Second windows use it with kSkip, so the
// intro is shown only once per book.
void TForm3::ApplyBook(Intro intro) {
  ConnectBook();
  DressWindow(intro);
}

// Creates the navigation for the shared core and points the browser at the book's virtual site.
// The profile's allowed folder is read through a lambda, so it follows the core's temp folder for
// as long as the core lives.
void TForm3::ConnectBook() {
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

// Applies the book's window settings. Headless windows are only clamped to their own maxima and
// never consult a screen.
void TForm3::DressWindow(Intro intro) {
  const BookSettings& settings = core_->Settings();

  if (options_.presentation == Presentation::kHeadless) {
    resize(ClampWindowExtent(settings.WindowWidth, kHeadlessMostWidth),
           ClampWindowExtent(settings.WindowHeight, kHeadlessMostHeight));
  } else {
    // A book's size larger than the screen is shrunk, and the window kept on
    // it, whatever the scale factor.
    const QRect wanted(pos(), QSize(ClampWindowExtent(settings.WindowWidth),
                                    ClampWindowExtent(settings.WindowHeight)));
    QScreen* screen = this->screen();
    setGeometry(screen != nullptr ? KeepOnScreen(*this, wanted, *screen) : wanted);
  }
  if (settings.StartMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  // A window with no sizeable border is fixed at its current size. A maximized one is left
  // resizable.
  if (!settings.SizeableBorder && !settings.StartMaximized) setFixedSize(size());
  // Made here, after the page is asked for, unless a page's status text
  // came first; not made at all for a book that hides it (its first text
  // would be the first use of the font database, which a window without a
  // toolbar otherwise never pays before its page is in).
  status_bar_shown_ = settings.ShowStatusBar;
  if (status_bar_ != nullptr || status_bar_shown_) StatusBar1()->setVisible(status_bar_shown_);
  if (settings.ShowIntro && intro == Intro::kShow) ShowIntro(settings);
  BuildToolbar(settings);
  setWindowTitle(BookText(settings.Title));
  ApplyHeaderPicture(settings);
  // An about box already made is refreshed. Otherwise About fills it when it is first made.
  if (about_) FillAbout(settings);
}

// Shows the book's intro: a splash picture, or a modal message box. Headless windows show neither.
void TForm3::ShowIntro(const BookSettings& settings) {
  if (options_.presentation == Presentation::kHeadless) return;
  if (settings.IntroIsPicture) {
    TForm1* splash = Splash();
    splash->SetPicture(QPixmap::fromImage(DecodePicture(settings.SplashPicture)));
    // Clamped to between zero and a day, so the milliseconds fit an int: 86,400 × 1000 =
    // 86,400,000. A value of 5 gives 5000 ms, and a negative value gives 0.
    const std::int64_t seconds =
        std::clamp<std::int64_t>(settings.SplashSeconds, 0, kMaximumSplashSeconds);
    splash->Timer1->stop();
    splash->Timer1->setInterval(static_cast<int>(seconds * 1000));
    splash->CloseOnClick = settings.SplashClickCloses;
    // Centres the splash over this window's geometry.
    splash->move(geometry().center() - splash->rect().center());
    splash->show();
    // Paints at once instead of waiting for the event loop.
    splash->repaint();
    return;
  }
  // The caption is still the default title: the book's comes later.
  QMessageBox box(QMessageBox::NoIcon,
                  QString::fromStdString(DefaultTitle(options_.executable_path)),
                  BookText(settings.StartMessage), QMessageBox::Ok);
  box.exec();
}

// Builds one button per toolbar place, matched by index to settings.Buttons. A bottom toolbar is
// moved to the end of the vertical layout, below the browser.
void TForm3::BuildToolbar(const BookSettings& settings) {
  panel1_->setVisible(settings.ShowToolbar);
  toolbar_at_bottom_ = settings.ShowToolbar && settings.ToolbarAtBottom;
  if (!settings.ShowToolbar) return;
  if (toolbar_at_bottom_) {
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    layout->removeWidget(panel1_);
    layout->addWidget(panel1_);
  }
  FillBackground(panel1_, settings.ToolbarColor);
  FillBackground(panel1_->Panel2, settings.ToolbarColor);

  // Captions are measured in the window's font so that PlaceToolbarButtons can size each button to
  // its text.
  const QFontMetrics metrics(font());
  const std::vector<ToolbarButtonPlace> places = PlaceToolbarButtons(
      settings.Buttons, settings.ShowCaptions, !settings.Bookmarks.empty(),
      [&](const std::string& caption) { return metrics.horizontalAdvance(BookText(caption)); });
  for (std::size_t index = 0; index < places.size(); ++index) {
    const ToolbarButtonPlace& place = places[index];
    auto* button = new QToolButton(panel1_);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFont(font());
    // Glyphs wider or taller than 64x40 are shown at most at that size.
    const QImage glyph = WithTransparentCorner(DecodePicture(settings.Buttons[index].Glyph));
    if (!glyph.isNull()) {
      button->setIcon(QIcon(QPixmap::fromImage(glyph)));
      button->setIconSize(glyph.size().boundedTo(QSize(64, 40)));
    }
    button->setText(BookText(place.caption));
    button->setProperty(kTagProperty, place.tag);
    button->setGeometry(place.left, 0, place.width, kToolbarHeight);
    button->setVisible(place.visible);
    connect(button, &QToolButton::clicked, this,
            [this, button] { Guarded([&] { ToolbarButton(button); }); });
    buttons_.push_back(button);
  }
  // The panel now refits them to the toolbar's real width. Buttons that do not fit are hidden and
  // appear in the overflow menu.
  panel1_->SetButtons(buttons_, places);
}

// The link is cleared first, so a book without a header picture leaves clicks on the picture doing
// nothing.
void TForm3::ApplyHeaderPicture(const BookSettings& settings) {
  header_link_.clear();
  THeaderPicture* image = panel1_->Image1;
  if (!settings.ShowHeaderPicture) {
    panel1_->SetHeaderPicture(QPixmap());
    return;
  }
  QImage picture = DecodePicture(settings.HeaderPicture);
  if (settings.HeaderTransparent) picture = WithTransparentCorner(picture);
  panel1_->SetHeaderPicture(QPixmap::fromImage(picture));
  header_link_ = settings.HeaderLink;
  // The pointing hand appears only when a click will open a link.
  image->setCursor(header_link_.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// Made on first need. It takes status_bar_shown_ as it stands at that moment, so a status text
// that arrives before DressWindow makes the bar without showing it too early.
QStatusBar* TForm3::StatusBar1() {
  if (status_bar_ == nullptr) {
    status_bar_ = new QStatusBar(this);
    // As QMainWindow makes its own.
    status_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status_bar_->setSizeGripEnabled(false);
    status_bar_->setVisible(status_bar_shown_);
    setStatusBar(status_bar_);
  }
  return status_bar_;
}

// Made on first use and placed right after the browser in the layout, so it appears below the
// page.
TFindBar* TForm3::FindBar() {
  if (find_bar_ == nullptr) {
    find_bar_ = new TFindBar(browser_, centralWidget());
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    layout->insertWidget(layout->indexOf(browser_) + 1, find_bar_);
  }
  return find_bar_;
}

// Made on first use. The host's callbacks tie the search window to this window's book, navigation,
// status bar and shutdown state.
TForm6* TForm3::Search() {
  if (search_ == nullptr) {
    TForm6::Host host;
    host.Core = [this] { return core_.get(); };
    host.NavigateTo = [this](const std::string& url) {
      Guarded([&] { NavigateTo(url, WindowTarget::kSameWindow); });
    };
    host.ApplicationEvents1Exception = [this](const std::string& message) {
      ApplicationEvents1Exception(message);
    };
    host.ShowProgress = [this](const QString& text) { StatusBar1()->showMessage(text); };
    host.ShuttingDown = [this] { return termination_requested_; };
    host.Browser = browser_;
    search_ = new TForm6(std::move(host), this);
  }
  return search_;
}

TForm1* TForm3::Splash() {
  if (!splash_) splash_ = std::make_unique<TForm1>();
  return splash_.get();
}

// Made on first use. When a book is already open it is filled at once, and later books refill it
// through DressWindow.
TForm5* TForm3::About() {
  if (!about_) {
    about_ = std::make_unique<TForm5>();
    about_->OpenAddress = [this](const QString& address) {
      if (OnOpenExternal) OnOpenExternal(QUrl::fromUserInput(address));
    };
    if (core_) FillAbout(core_->Settings());
  }
  return about_.get();
}

// The icon is scaled to fit 48x48, keeping its aspect ratio. Carriage returns in the credit become
// line breaks so the label shows them as separate lines.
void TForm3::FillAbout(const BookSettings& settings) {
  about_->Memo1->setPlainText(BookText(settings.AboutText));
  const QImage icon = DecodeIcon(settings.AboutIcon);
  if (!icon.isNull()) {
    about_->Image1->setPixmap(
        QPixmap::fromImage(icon).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  QString credit = BookText(CreditText(settings.CreatorName, settings.HolderName));
  credit.replace(u'\r', u'\n');
  about_->Label1->setText(credit);
  about_->Label3->setText(BookText(settings.AboutLinkText1));
  about_->Label2->setText(BookText(settings.AboutLinkText2));
  about_->FitToTexts();
}

// --- Browser events ------------------------------------------------------

bool TForm3::APPWebBrowser1BeforeNavigate2(const std::string& url) {
  // Before a book is connected every address loads normally.
  if (navigation_ == nullptr) return false;
  try {
    return navigation_->BeforeNavigate(url);
  } catch (const AbortRequest&) {
  } catch (const std::exception& error) {
    ApplicationEvents1Exception(error.what());
  }
  // A command that failed is still no address to load.
  return url.rfind("ebook:", 0) == 0;
}

// Runs after each page finishes loading. Each step needs the page to exist: the focus proxy to
// watch, the history state for the buttons and the first zoom.
void TForm3::APPWebBrowser1DocumentComplete() {
  // The first page is in: now the book's file names can be indexed, off
  // this thread and out of the web engine's way while it started.
  if (core_) core_->IndexFileNamesAhead();
  WatchPageInput();
  UpdateBackAndNext();
  // Only the first page's zoom is kept; it is restored when the window is destroyed.
  if (!saved_zoom_) saved_zoom_ = browser_->zoomFactor();
  if (navigation_) navigation_->DocumentCompleted();
}

// --- Second windows ------------------------------------------------------

TForm3* TForm3::OpenReaderWindow() {
  // Second windows ask the main window, so every reader window is owned and tracked by the main
  // one.
  if (opener_) return opener_->OpenReaderWindow();
  if (core_ == nullptr) return nullptr;
  auto* window = new TForm3(profile_, options_);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->opener_ = this;
  window->OnOpenExternal = OnOpenExternal;
  window->OnPrintDialog = OnPrintDialog;
  window->OnTerminate = OnTerminate;
  // The new window shares this book and copies the handlers, so links, printing and termination
  // behave the same in it.
  window->core_ = core_;
  // A little down and right of this one, so that both are seen.
  window->move(pos() + QPoint(32, 32));
  window->ApplyBook(Intro::kSkip);
  window->SetFontSize(font_size_level_);
  // Held through QPointer: a second window deleted on close drops out of ReaderWindows by itself.
  reader_windows_.append(window);
  window->show();
  return window;
}

QList<TForm3*> TForm3::ReaderWindows() const {
  QList<TForm3*> open;
  for (const QPointer<TForm3>& window : reader_windows_) {
    if (window) open.append(window.data());
  }
  return open;
}

// --- ReaderHost ----------------------------------------------------------

void TForm3::NavigateTo(const std::string& url, WindowTarget target) {
  // Desktop addresses go to OnOpenExternal and never reach the engine. Without a handler they are
  // dropped.
  const QUrl address(QString::fromStdString(url));
  if (IsDesktopAddress(address)) {
    if (OnOpenExternal) OnOpenExternal(address);
    return;
  }
  browser_->Navigate(url, target == WindowTarget::kNewWindow ? BrowserWindowTarget::kNewWindow
                                                             : BrowserWindowTarget::kSameWindow);
}

void TForm3::HistoryBack() {
  browser_->GoBack();
}
void TForm3::HistoryForward() {
  browser_->GoForward();
}
void TForm3::Refresh() {
  browser_->Refresh();
}
void TForm3::StopLoading() {
  browser_->Stop();
}

void TForm3::Print() {
  // An "ebook:print" link asks while the engine decides on its navigation.
  browser_->RunOutsideNavigation([this] { Guarded([&] { PrintWithDialogue(); }); });
}

// A non-null printer_ blocks a second printout until PrintoutEnded. A cancelled dialogue, or no
// dialogue handler at all, releases it at once.
void TForm3::PrintWithDialogue() {
  if (printer_) return;  // a printout is under way, or its dialogue is open
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!OnPrintDialog || !OnPrintDialog(*printer_)) {
    printer_.reset();
    return;
  }
  // An indeterminate (0 to 0) progress box, window-modal and shown without delay, covers the wait
  // for the engine.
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
  // Single-shot connections, so each printout's handler runs once and old handlers never pile up
  // on later printouts.
  connect(
      browser_, &QWebEngineView::printFinished, this, [this](bool ok) { PrintoutEnded(ok); },
      Qt::SingleShotConnection);
  browser_->print(printer_.get());
}

void TForm3::PrintoutEnded(bool ok) {
  if (print_progress_) print_progress_->deleteLater();
  print_progress_ = nullptr;
  // The printout's printer_ stays until it ends.
  QString target = printer_->outputFileName();
  if (target.isEmpty()) target = printer_->printerName();
  printer_.reset();
  if (!ok) {
    ApplicationEvents1Exception(target.isEmpty() ? "The page could not be printed"
                                                 : "The page could not be printed to \"" +
                                                       target.toStdString() + "\"");
  }
  // Emitted after printer_ is released, so a listener may start another printout straight away.
  emit PrintoutFinished(ok);
}

// Prints to a PDF file without any dialogue or progress box. done is called once, with the
// engine's result.
void TForm3::PrintToPdf(const QString& path, std::function<void(bool ok)> done) {
  connect(
      browser_->page(), &QWebEnginePage::pdfPrintingFinished, this,
      [done = std::move(done)](const QString&, bool ok) {
        if (done) done(ok);
      },
      Qt::SingleShotConnection);
  browser_->page()->printToPdf(path);
}

// A second window closes the whole program by closing its main window.
void TForm3::CloseMainWindow() {
  if (opener_) {
    opener_->CloseMainWindow();
  } else {
    close();
  }
}

void TForm3::closeEvent(QCloseEvent* event) {
  // Tells an export under way to stop: its progress callback returns false at its next step.
  export_cancelled_ = true;
  QMainWindow::closeEvent(event);
  // A second window closes alone (and is deleted); the main one ends the
  // program.
  if (opener_ == nullptr) RequestTermination();
}

// Termination always happens in the main window. termination_requested_ is set first, so loops
// that check it (the intro, search) stop.
void TForm3::RequestTermination() {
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

void TForm3::ToolbarButton(QToolButton* sender) {
  // A button whose tag maps to no command does nothing.
  const std::optional<ReaderCommand> command =
      CommandForToolbarTag(sender->property(kTagProperty).toInt());
  if (!command) return;
  // Menus open at the button's edge that faces the page: below a top toolbar, or at the top of a
  // bottom one.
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
      // Any other command goes to navigation, and the back and next buttons are updated after it.
      navigation_->RunCommand(*command);
      UpdateBackAndNext();
      break;
  }
}

// Panel coordinates are mapped to the screen because the menus pop up at global positions.
QPoint TForm3::MenuAnchor(const QWidget* button) const {
  const QPoint local(button->x(),
                     toolbar_at_bottom_ ? button->y() : button->y() + button->height());
  return panel1_->mapToGlobal(local);
}

// In sequential books, back and next follow the book's file table from the current page. Otherwise
// they follow the engine's history.
void TForm3::UpdateBackAndNext() {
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

// A level with no positive zoom factor is ignored, so both the zoom and the check mark stay as
// they were.
void TForm3::SetFontSize(int level) {
  const double factor = ZoomFactorForLevel(level);
  if (factor <= 0) return;
  browser_->setZoomFactor(factor);
  font_size_level_ = level;
  for (QAction* action : popup_menu1_->actions()) {
    action->setChecked(action->data().toInt() == level);
  }
}

// Clamped to the menu's range. With 5 items, level 4 plus 1 stays 4, and level 0 minus 1 stays 0.
void TForm3::StepFontSize(int step) {
  SetFontSize(std::clamp(font_size_level_ + step, 0, static_cast<int>(kFontSizeItems.size()) - 1));
}

void TForm3::ShowSearchWindow() {
  // Its designed place lies off a small screen, or one at a large scale.
  TForm6* search = Search();
  if (!search->isVisible() && screen() != nullptr) {
    search->setGeometry(KeepOnScreen(*search, search->geometry(), *screen()));
  }
  search->show();
  search->raise();
  search->activateWindow();
}

void TForm3::ToggleFullScreen() {
  // XOR flips only the full-screen flag and keeps the other state bits, such as maximized.
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

// --- Standard keys -------------------------------------------------------

void TForm3::AddStandardKeys() {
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
         // Escape handlers are tried newest first. The first one that returns true takes the key.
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
      {{QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { FindBar()->Open(); }},
      {{QKeySequence(Qt::Key_F3)}, [this] { FindBar()->FindNext(); }},
      {{QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FindBar()->FindPrevious(); }},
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
      // Ctrl+W closes this window, Ctrl+Q the program.
      {{QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); }},
      {{QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { CloseMainWindow(); }},
  };
  // Each action is kept in standard_key_actions_ so that StandardKeyFor can match keys the page
  // hands back.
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

// Backspace with no modifier other than Shift or Keypad goes back, and with Shift goes forward.
// Ctrl+Backspace leaves Ctrl after the mask, so it falls through to the base class.
void TForm3::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace &&
      (event->modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == Qt::NoModifier) {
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
  // Standard keys the page left come back here and run their action.
  if (QAction* action = StandardKeyFor(*event)) {
    action->trigger();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// The engine may replace its render widget. Only a new one gets the filter, so each widget is
// watched once.
void TForm3::WatchPageInput() {
  QWidget* render = browser_->focusProxy();
  if (render == nullptr || render == page_watched_) return;
  render->installEventFilter(this);
  page_watched_ = render;
}

// Only exact matches count, so a longer or different chord never triggers a standard key.
QAction* TForm3::StandardKeyFor(const QKeyEvent& event) const {
  const QKeySequence pressed(event.keyCombination());
  for (QAction* action : standard_key_actions_) {
    for (const QKeySequence& key : action->shortcuts()) {
      if (key.matches(pressed) == QKeySequence::ExactMatch) return action;
    }
  }
  return nullptr;
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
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
    // Ctrl+wheel steps the font size by one level per event, whatever the delta's size. A zero
    // vertical delta is still swallowed.
    if (wheel->modifiers() & Qt::ControlModifier) {
      const int delta = wheel->angleDelta().y();
      if (delta != 0) Guarded([&] { StepFontSize(delta > 0 ? 1 : -1); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm3::ShowFontSizeMenu(const QPoint& at) {
  popup_menu1_->popup(at);
}

void TForm3::ShowBookmarkMenu(const QPoint& at) {
  popup_menu2_->popup(at);
}

void TForm3::PopupMenu2Popup() {
  FillBookmarkMenu(popup_menu2_);
}

// Captures each bookmark's index, and Showbookmark parses the entry again when it is chosen.
void TForm3::FillBookmarkMenu(QMenu* menu) {
  menu->clear();
  const std::vector<std::string>& bookmarks = core_->Settings().Bookmarks;
  for (std::size_t index = 0; index < bookmarks.size(); ++index) {
    const Bookmark bookmark = ParseBookmark(bookmarks[index]);
    QAction* action = menu->addAction(BookText(bookmark.caption));
    const int position = static_cast<int>(index);
    connect(action, &QAction::triggered, this,
            [this, position] { Guarded([&] { Showbookmark(position); }); });
  }
}

void TForm3::FillOverflowMenu() {
  QMenu* menu = panel1_->OverflowMenu;
  // Submenus made last time go with their items.
  for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
    submenu->deleteLater();
  }
  menu->clear();
  for (QToolButton* button : panel1_->OverflowButtons()) {
    const std::optional<ReaderCommand> command =
        CommandForToolbarTag(button->property(kTagProperty).toInt());
    if (!command) continue;
    QString caption = button->text();
    if (caption.isEmpty()) caption = QString::fromStdString(CommandCaption(*command));
    // Font-size and bookmark buttons become submenus and not plain actions, since their commands
    // open menus.
    if (*command == ReaderCommand::kFontSizeMenu || *command == ReaderCommand::kBookmarkMenu) {
      QMenu* submenu = menu->addMenu(button->icon(), caption);
      submenu->setEnabled(button->isEnabled());
      if (*command == ReaderCommand::kFontSizeMenu) {
        // The same items, so the check mark is the same.
        submenu->addActions(popup_menu1_->actions());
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
}

void TForm3::Showbookmark(int index) {
  const std::vector<std::string>& bookmarks = core_->Settings().Bookmarks;
  // An index outside the list, or a bookmark without a target, is ignored.
  if (index < 0 || static_cast<std::size_t>(index) >= bookmarks.size()) return;
  const Bookmark bookmark = ParseBookmark(bookmarks[static_cast<std::size_t>(index)]);
  if (!bookmark.HasTarget()) return;
  NavigateTo(bookmark.target,
             bookmark.new_window ? WindowTarget::kNewWindow : WindowTarget::kSameWindow);
}

// Header links always open as a new-window target.
void TForm3::Image1Click() {
  if (!header_link_.empty()) NavigateTo(header_link_, WindowTarget::kNewWindow);
}

// --- Saving as EPUB ------------------------------------------------------

void TForm3::SaveAsEpubWithDialogue() {
  // The suggested file is the executable's path with ".exe" swapped for ".epub":
  // "/books/guide.exe" becomes "/books/guide.epub", and "guide" becomes "guide.epub".
  if (core_ == nullptr || exporting_) return;
  QString suggested = QString::fromStdString(options_.executable_path);
  if (suggested.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) suggested.chop(4);
  suggested += QStringLiteral(".epub");
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save as EPUB"), suggested, tr("EPUB books (*.epub)"));
  if (!path.isEmpty()) SaveAsEpub(path);
}

// Runs the export on this thread. exporting_ refuses re-entry, which processEvents in the progress
// callback could otherwise allow.
bool TForm3::SaveAsEpub(const QString& path) {
  if (core_ == nullptr || exporting_) return false;
  QProgressDialog progress(tr("Saving the book as EPUB..."), tr("Cancel"), 0, 100, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  exporting_ = true;
  export_cancelled_ = false;
  EpubExportOptions options;
  // Runs on this thread between pieces of the work, which the other cores
  // share: the window stays responsive and the bar moves.
  options.progress = [this, &progress](std::size_t done, std::size_t total) {
    // Counts are capped at 1 << 30 so that they fit the progress dialogue's int values.
    progress.setMaximum(static_cast<int>(std::min<std::size_t>(total, 1 << 30)));
    progress.setValue(static_cast<int>(std::min<std::size_t>(done, 1 << 30)));
    QCoreApplication::processEvents();
    return !progress.wasCanceled() && !export_cancelled_;
  };
  const Status status = ExportEpub(*core_, path.toStdString(), options);
  exporting_ = false;
  progress.reset();
  // A cancelled export, by the user or by closing the window, is not reported as an error.
  if (!status.ok() && !progress.wasCanceled() && !export_cancelled_) {
    ApplicationEvents1Exception(status.message());
  }
  return status.ok();
}

// --- Errors --------------------------------------------------------------

void TForm3::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const AbortRequest&) {
  } catch (const std::exception& error) {
    ApplicationEvents1Exception(error.what());
  }
}

// Always written to stderr. The box is shown only for non-headless windows on platforms that
// display boxes.
void TForm3::ApplicationEvents1Exception(const std::string& message) {
  std::fprintf(stderr, "quire: %s\n", message.c_str());
  if (options_.presentation == Presentation::kHeadless || !PlatformShowsMessageBoxes()) return;
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), QString::fromStdString(message),
                  QMessageBox::Ok, this);
  box.exec();
}

}  // namespace quire
