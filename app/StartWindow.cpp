/*
 * Builds the start window, with a welcome line, an open button and a list of remembered books,
 * most recent first. Each list item carries the book's path and key in item data roles. Opening by
 * the button, Ctrl+O, a drop or an activated item ends in Open, which hands the path on and then
 * closes the window. Book icons are read on one background thread and posted back to the window's
 * thread by path. Removing an item forgets its key both in memory and in the state file as it is
 * re-read.
 */
#include "app/StartWindow.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "app/ApplicationIcon.h"
#include "app/WindowPlacement.h"
#include "container/ByteSource.h"
#include "support/DetachedProcess.h"
#include "thumbnail/BookThumbnail.h"

namespace quire {
namespace {

// The item's path, which ShowBookIcon and OpenItem match and read.
constexpr int kPathRole = Qt::UserRole;
// The book's key: its id and its file's size.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kSizeRole = Qt::UserRole + 2;
// Edge in pixels of the list's icons and of the icons read from books.
constexpr int kIconSize = 32;

// The first local file among dropped URLs; empty when there is none.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return {};
}

// Accepts drags of local files and opens what is dropped; everything else
// goes on to the widget.
class DropOpener : public QObject {
 public:
  DropOpener(QObject* parent, std::function<void(const QString&)> open)
      : QObject(parent), open_(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      // A drag with no local file is passed on, so the widget keeps its own handling of it.
      if (DroppedFile(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString file = DroppedFile(drop->mimeData());
      if (file.isEmpty()) return false;
      // The drop is accepted before opening, so the source sees it as taken even if opening closes
      // this window.
      drop->acceptProposedAction();
      open_(file);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const QString&)> open_;
};

// The book's own icon; a null image when it has none or is missing.
QImage BookIcon(const std::string& path) {
  auto source = MapFile(path);
  if (!source.ok()) return {};
  auto icon = thumbnail::ExecutableIcon((*source)->Bytes(), kIconSize);
  if (!icon.ok()) return {};
  // The image only views icon->pixels with rows of width * 4 bytes; copy() makes it own its pixels
  // before the icon's buffer is freed on return.
  const QImage image(icon->pixels.data(), icon->width, icon->height, icon->width * 4,
                     QImage::Format_RGBA8888);
  return image.copy();
}

}  // namespace

BookOpening DesktopBookOpening(const std::string& executable) {
  BookOpening opening;
  opening.choose = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open book"), QString(),
                                        QObject::tr("Books (*.exe *.EXE *.Exe);;All files (*)"));
  };
  // A reader of its own for each book, holding nothing of this process.
  opening.open = [executable](const QString& path) {
    // encodeName gives the path in the local file system's encoding, as the child process must
    // receive it.
    const std::string book = QFile::encodeName(path).toStdString();
    // A failed start is only written to standard error; the caller learns nothing of it.
    if (const Status started = StartDetachedProcess(executable, {book}); !started.ok()) {
      std::fprintf(stderr, "quire: cannot start a reader for \"%s\": %s\n", book.c_str(),
                   started.message().c_str());
    }
  };
  return opening;
}

void InstallBookOpening(QWidget& window, QWidget* drop_target, const BookOpening& opening) {
  auto* shortcut = new QShortcut(QKeySequence::Open, &window);
  // `opening` is captured by value, so its functions live as long as the connection.
  QObject::connect(shortcut, &QShortcut::activated, &window, [&window, opening] {
    const QString path = opening.choose(&window);
    if (!path.isEmpty()) opening.open(path);
  });
  // The filter is a child of `window` and is shared by every widget it is installed on.
  auto* dropper = new DropOpener(&window, opening.open);
  window.setAcceptDrops(true);
  window.installEventFilter(dropper);
  if (drop_target == nullptr) return;
  // The web view passes drags to the engine's own widget inside it; the
  // filter sits on both.
  drop_target->setAcceptDrops(true);
  drop_target->installEventFilter(dropper);
  // Only the children that exist at this call get the filter.
  for (QWidget* inner : drop_target->findChildren<QWidget*>()) inner->installEventFilter(dropper);
}

StartWindow::StartWindow(BookMemory memory, std::string state_file, BookOpening opening)
    : memory_(std::move(memory)),
      state_file_(std::move(state_file)),
      opening_(std::move(opening)),
      recent_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Quire"));
  setWindowIcon(ApplicationIcon());
  resize(FitOnScreen(*this, QSize(520, 420)));
  auto* layout = new QVBoxLayout(this);
  auto* welcome = new QLabel(tr("Open a book to read it, or drop a book on this window."), this);
  welcome->setWordWrap(true);
  auto* open = new QPushButton(tr("Open book\u2026"), this);
  open->setDefault(true);
  auto* recent_label = new QLabel(tr("Recently read"), this);
  recent_->setIconSize(QSize(kIconSize, kIconSize));
  // The list's right-click menu shows its actions, which here are only "Remove".
  recent_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* remove = new QAction(tr("Remove from this list"), recent_);
  remove->setShortcut(QKeySequence::Delete);
  // Delete acts only while the list has the focus, so Delete keys elsewhere are left alone.
  remove->setShortcutContext(Qt::WidgetShortcut);
  recent_->addAction(remove);
  layout->addWidget(welcome);
  layout->addWidget(open, 0, Qt::AlignLeft);
  layout->addWidget(recent_label);
  layout->addWidget(recent_, 1);
  connect(open, &QPushButton::clicked, this, &StartWindow::OpenBookFromDialog);
  connect(remove, &QAction::triggered, this, &StartWindow::RemoveSelected);
  connect(recent_, &QListWidget::itemActivated, this, &StartWindow::OpenItem);
  // Drops and Ctrl+O go through Open, which closes the window afterwards. opening_ keeps the
  // original open, which Open itself calls, so Open does not call itself.
  BookOpening then_close = opening_;
  then_close.open = [this](const QString& path) { Open(path); };
  InstallBookOpening(*this, recent_, then_close);
  Fill();
}

void StartWindow::Open(const QString& path) {
  opening_.open(path);
  close();
}

StartWindow::~StartWindow() {
  // The thread checks this flag before each file, so the join waits at most for the icon being
  // read.
  stop_reading_icons_ = true;
  if (icon_reader_.joinable()) icon_reader_.join();
}

void StartWindow::ReadIconsAhead(std::vector<std::string> paths) {
  // The thread uses `this`; that is only sound because the destructor joins it.
  icon_reader_ = std::thread([this, paths = std::move(paths)] {
    for (const std::string& path : paths) {
      if (stop_reading_icons_) return;
      const QImage icon = BookIcon(path);
      if (icon.isNull()) continue;
      // Queued to this window's thread; dropped if the window is gone by
      // then (the destructor waits for this thread first).
      QMetaObject::invokeMethod(
          this, [this, path = QString::fromStdString(path), icon] { ShowBookIcon(path, icon); },
          Qt::QueuedConnection);
    }
  });
}

void StartWindow::ShowBookIcon(const QString& path, const QImage& icon) {
  const QIcon shown(QPixmap::fromImage(icon));
  // Several rows can share a path, and each of them gets the icon.
  for (int row = 0; row < recent_->count(); ++row) {
    QListWidgetItem* item = recent_->item(row);
    if (item->data(kPathRole).toString() == path) item->setIcon(shown);
  }
}

void StartWindow::Fill() {
  recent_->clear();
  const QIcon stand_in = ApplicationIcon();
  std::vector<std::string> icon_paths;
  std::unordered_set<std::string> seen;
  for (const RememberedBook& book : memory_.MostRecentFirst()) {
    const QString path = QString::fromStdString(book.path);
    const QString title = book.title.empty() ? QFileInfo(path).completeBaseName()
                                             : QString::fromStdString(book.title);
    // Each path goes to the icon reader once, however many remembered entries name it.
    if (seen.insert(book.path).second) icon_paths.push_back(book.path);
    auto* item = new QListWidgetItem(stand_in, title + QStringLiteral("\n") + path);
    item->setData(kPathRole, path);
    item->setData(kIdRole, QByteArray::fromStdString(book.key.book_id));
    item->setData(kSizeRole, QVariant::fromValue<qulonglong>(book.key.file_size));
    if (!QFileInfo(path).isFile()) {
      // Shown greyed; it can still be selected, to be removed.
      item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
      item->setToolTip(tr("This file is no longer there. Delete removes it from the list."));
    }
    recent_->addItem(item);
  }
  // The first book is selected, so Enter and Delete act on it at once.
  if (recent_->count() > 0) recent_->setCurrentRow(0);
  // A thread is started only if none exists yet, since assigning to a joinable std::thread would
  // terminate the program.
  if (!icon_reader_.joinable() && !icon_paths.empty()) ReadIconsAhead(std::move(icon_paths));
}

void StartWindow::OpenBookFromDialog() {
  const QString path = opening_.choose(this);
  if (!path.isEmpty()) Open(path);
}

void StartWindow::OpenItem(QListWidgetItem* item) {
  const QString path = item->data(kPathRole).toString();
  // A missing file is not opened; its row stays so that it can be removed.
  if (QFileInfo(path).isFile()) Open(path);
}

void StartWindow::RemoveSelected() {
  QListWidgetItem* item = recent_->currentItem();
  if (item == nullptr) return;
  // The key is rebuilt from the item's roles: the id from its bytes and the size as an unsigned
  // 64-bit value.
  const BookKey key{item->data(kIdRole).toByteArray().toStdString(),
                    item->data(kSizeRole).value<qulonglong>()};
  // Deleting the item also takes it out of the list.
  delete item;
  memory_.Forget(key);
  // With no state file, only the list in memory changes.
  if (state_file_.empty()) return;
  // The list was read when the window opened; readers may have saved other
  // books since, and they stay.
  const BookMemory::Updated updated =
      BookMemory::Update(state_file_, [&key](BookMemory& memory) { memory.Forget(key); });
  // Damaged lines found while re-reading the file are reported, and they are left out of what is
  // saved.
  if (!updated.damage.ok()) {
    std::fprintf(stderr, "quire: %s; the damaged lines are now left out\n",
                 updated.damage.message().c_str());
  }
  if (!updated.saved.ok()) std::fprintf(stderr, "quire: %s\n", updated.saved.message().c_str());
}

}  // namespace quire
