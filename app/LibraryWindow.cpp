/*
 * Runs the desktop library window: a table model of the library's books, shown through a sorting
 * and filtering proxy in a grid and a list that share one selection model, plus a tree of
 * full-text search results. Disk and database work runs on three single-thread workers, each with
 * its own database connection: scans and indexing, searches, and covers together with the
 * missing-file check. Their results come back to the window's thread as queued calls. The first
 * paint starts the background work: the missing-file check, a rescan of the watched folders and an
 * indexing pass. Changes in watched folders trigger delayed rescans. The destructor raises the
 * stop flags and joins the workers before the members their jobs use are destroyed.
 */
#include "app/LibraryWindow.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "app/ApplicationIcon.h"
#include "app/PlainText.h"
#include "app/WindowPlacement.h"
#include "library/LibraryScan.h"
#include "support/DetachedProcess.h"

namespace quire {
namespace {

// The covers' size in the grid; the list shows them smaller.
constexpr int kCoverSize = 64;
// List rows are fixed at this size plus 6 pixels (30), so the table never measures its rows.
constexpr int kListIconSize = 24;
// Folders under a watched folder that are watched too (each costs the
// kernel a watch).
constexpr int kMaxWatchedSubfolders = 512;
// A change in a watched folder is looked at once the folder has been quiet
// this long (a copy of many books is one rescan).
constexpr int kRescanDelayMs = 1500;

// Roles of the search results' items.
constexpr int kResultPathRole = Qt::UserRole;         // the book's path
constexpr int kResultPageRole = Qt::UserRole + 1;     // a hit's page name, UTF-8
constexpr int kResultShownRole = Qt::UserRole + 2;    // a hit's page title
constexpr int kResultMatchRole = Qt::UserRole + 3;    // QPoint(begin, length) in the snippet
constexpr int kResultSnippetRole = Qt::UserRole + 4;  // a hit's snippet

// The first local file among dropped URLs; empty when there is none.
QString DroppedFile(const QMimeData* data) {
  // A null mime data or a drop of only remote URLs gives an empty path; any files after the first
  // local one are ignored.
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
  // DragMove is accepted along with DragEnter so the drop stays allowed while the cursor moves.
  // Returning false for drags without a local file leaves them to the watched widget as if no
  // filter were installed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (DroppedFile(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString file = DroppedFile(drop->mimeData());
      if (file.isEmpty()) return false;
      drop->acceptProposedAction();
      // The callback receives only the first local file of the drop.
      open_(file);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const QString&)> open_;
};

// FromPath and ToPath use QFile's local file-name encoding in both directions to convert between
// the library's byte paths and Qt strings.
QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString ShownDate(std::int64_t seconds) {
  // A zero or negative time means the book was never read; any other time is shown in the locale's
  // short date-and-time format.
  if (seconds <= 0) return QObject::tr("Never");
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

// The folders under `folder` (not following links), at most `limit`.
QStringList Subfolders(const QString& folder, int limit) {
  QStringList found;
  // NoSymLinks keeps linked folders out, so a link loop cannot make the walk endless.
  QDirIterator walk(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
  while (walk.hasNext() && found.size() < limit) found << walk.next();
  return found;
}

// A book in the grid: its cover, and below it its title on up to three
// lines, the last cut with an ellipsis. Every cell is the same size, so the
// grid lays out a thousand books without measuring their titles.
class GridDelegate : public QStyledItemDelegate {
 public:
  GridDelegate(QSize cell, QObject* parent) : QStyledItemDelegate(parent), cell_(cell) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // initStyleOption fills in the index's text, icon, font and state. The style draws only the
    // item panel (background and selection); the icon and title are drawn by hand below.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    // The drawing area is inset 4 pixels at the sides and top and 2 at the bottom. For example, a
    // 144-pixel cell gives a 136-pixel area, so a 64-pixel cover starts 36 pixels from the area's
    // left edge.
    const QRect area = item.rect.adjusted(4, 4, -4, -2);
    const QSize icon_size = item.decorationSize;
    const QRect icon_rect(area.left() + (area.width() - icon_size.width()) / 2, area.top(),
                          icon_size.width(), icon_size.height());
    item.icon.paint(painter, icon_rect, Qt::AlignCenter);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    QColor colour = item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // The model's foreground (the greyed colour of unavailable books) applies only when the item
    // is not selected, so selected titles keep the highlight's text colour.
    if (!selected && foreground.canConvert<QBrush>()) colour = foreground.value<QBrush>().color();
    painter->save();
    painter->setPen(colour);
    painter->setFont(item.font);
    const QFontMetrics metrics(item.font);
    const int top = icon_rect.bottom() + 4;
    // Drawn as plain text: QTextLayout takes no markup.
    QTextLayout layout(item.text, item.font);
    QTextOption wrap(Qt::AlignHCenter);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int y = 0;
    int lines = 0;
    int last_start = 0;
    // Lays out at most kTitleLines lines at the area's width. last_start keeps where the last
    // laid-out line begins, because that is where the elided remainder starts.
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(area.width());
      // Lines are placed from y = 0; drawing adds the area's left edge and `top`.
      line.setPosition(QPointF(0, y));
      last_start = line.textStart();
      y += metrics.lineSpacing();
      if (++lines == kTitleLines) break;
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      // Only the last allowed line is drawn differently, and only when text remains after it:
      // everything from last_start on is elided into that one line. For example, a title needing
      // five lines shows two full lines, then a third that starts where it would have and ends
      // with an ellipsis.
      if (i + 1 == kTitleLines && line.textStart() + line.textLength() < item.text.size()) {
        const QString rest =
            metrics.elidedText(item.text.mid(last_start), Qt::ElideRight, area.width());
        painter->drawText(
            QRect(area.left(), top + static_cast<int>(line.y()), area.width(), metrics.height()),
            Qt::AlignHCenter | Qt::TextSingleLine, rest);
      } else {
        line.draw(painter, QPointF(area.left(), top));
      }
    }
    painter->restore();
  }

  // Every cell has the same fixed size, which matches the grid's uniform item sizes.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

  static constexpr int kTitleLines = 3;

 private:
  QSize cell_;
};

// A hit of the search results: its page's title, and below it the snippet
// with the match marked, both drawn as plain text (no markup is ever made
// from them). The books' rows are drawn as usual.
class HitDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Books are top-level items and have no parent; hits are their children.
    if (!index.parent().isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // With the text cleared, the style draws the background, selection and icon, but not the text;
    // the title and snippet are painted below.
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    const QRect area = item.rect.adjusted(4, 2, -4, -2);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    const QColor text_colour =
        item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    // The clip keeps the unwrapped snippet line inside the row.
    painter->setClipRect(area);
    QFont title_font = item.font;
    title_font.setBold(true);
    const QFontMetrics title_metrics(title_font);
    painter->setFont(title_font);
    painter->setPen(text_colour);
    const QString shown = index.data(kResultShownRole).toString();
    painter->drawText(QRect(area.left(), area.top(), area.width(), title_metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      title_metrics.elidedText(shown, Qt::ElideRight, area.width()));
    // The snippet on one line, cut before the match so that the match is
    // in sight.
    QString snippet = index.data(kResultSnippetRole).toString();
    const QPoint match = index.data(kResultMatchRole).toPoint();
    int begin = match.x();
    const QFontMetrics metrics(item.font);
    const QString before = snippet.left(begin);
    // The text before the match is cut from the left to at most a third of the width, then the
    // whole line is cut from the right. For example, a match 200 characters into a long snippet is
    // shown just after a leading ellipsis instead of off the end of the row.
    const QString kept = metrics.elidedText(before, Qt::ElideLeft, area.width() / 3);
    snippet = metrics.elidedText(kept + snippet.mid(begin), Qt::ElideRight, area.width());
    // begin now counts the kept prefix, ellipsis included, so it points at the match's first
    // character in the new snippet.
    begin = static_cast<int>(kept.size());
    // The mark is clamped to what survived the right-hand cut. For example, with a 20-character
    // line, begin 15 and a match length of 10, the length becomes 5; if the cut fell before the
    // match, it becomes 0.
    const int length = std::max(0, std::min(match.y(), static_cast<int>(snippet.size()) - begin));
    QTextLayout layout(snippet, item.font);
    QTextOption no_wrap;
    no_wrap.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(no_wrap);
    QTextCharFormat marked;
    marked.setBackground(QColor(255, 222, 40));
    marked.setForeground(QColor(Qt::black));
    layout.setFormats({QTextLayout::FormatRange{begin, length, marked}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line this wide never wraps; the earlier elision and the clip limit what shows.
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    painter->setPen(text_colour);
    layout.draw(painter, QPointF(area.left(), area.top() + title_metrics.height() + 2));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.parent().isValid()) return QStyledItemDelegate::sizeHint(option, index);
    QFont title_font = option.font;
    title_font.setBold(true);
    // Hit rows are a bold title line plus a snippet line, with 8 pixels for the 2-pixel insets and
    // the gap between the lines; the width is only nominal.
    return {200, QFontMetrics(title_font).height() + QFontMetrics(option.font).height() + 8};
  }
};

}  // namespace

// One thread running jobs in turn. Stop drops the jobs not yet begun and
// waits for the running one; jobs look at the window's own flags to end
// early.
class LibraryWindow::Worker {
 public:
  Worker() = default;
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // `first`: before the waiting jobs (the covers the views ask for last
  // are the ones in sight).
  void Post(std::function<void()> job, bool first = false) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // After Stop, posts are dropped, so nothing posted during the window's destruction runs.
    if (stopping_) return;
    if (first) {
      jobs_.push_front(std::move(job));
    } else {
      jobs_.push_back(std::move(job));
    }
    // The thread starts with the first post, so a worker that is never used costs no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // Jobs not yet started are discarded. A running job is not interrupted, so jobs must watch
      // the window's stop flags to end quickly.
      jobs_.clear();
    }
    wake_.notify_all();
    // The window's destructor and ~Worker both call Stop; the second call finds the thread already
    // joined.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wake-ups. Stopping takes precedence over any jobs still
        // queued.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs outside the lock, so Post is not blocked while a job runs.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// A worker thread's own connection to the library, opened when first used
// (and again after a failure: a locked database may be free later).
struct LibraryWindow::Connection {
  explicit Connection(std::string path) : file(std::move(path)) {}
  ~Connection() {
    index.reset();  // uses the database
    database.reset();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<LibraryDatabase*> Database() {
    if (database == nullptr) {
      Result<std::unique_ptr<LibraryDatabase>> opened = LibraryDatabase::Open(file);
      if (!opened.ok()) return opened.status();
      database = std::move(*opened);
    }
    return database.get();
  }
  Result<LibraryIndex*> Index() {
    // The index is built on this connection's database, which is opened first when needed. A
    // failure at either step returns its status and leaves the pointer null, so the next call
    // tries again.
    if (index == nullptr) {
      Result<LibraryDatabase*> library = Database();
      if (!library.ok()) return library.status();
      // The index depends on the database object, which is why the destructor resets the index
      // first.
      Result<std::unique_ptr<LibraryIndex>> opened = LibraryIndex::Open(**library);
      if (!opened.ok()) return opened.status();
      index = std::move(*opened);
    }
    return index.get();
  }

  std::string file;
  std::unique_ptr<LibraryDatabase> database;
  std::unique_ptr<LibraryIndex> index;
};

BookOpening DesktopBookOpening(const std::string& executable) {
  BookOpening opening;
  // A cancelled dialog returns an empty string, and every caller checks for it.
  opening.choose = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open book"), QString(),
                                        QObject::tr("Books (*.exe *.EXE *.Exe);;All files (*)"));
  };
  // A reader of its own for each book, holding nothing of this process.
  opening.open = [executable](const QString& path) {
    const std::string book = ToPath(path);
    // A failure to start is only written to standard error; no window shows it.
    if (const Status started = StartDetachedProcess(executable, {book}); !started.ok()) {
      std::fprintf(stderr, "quire: cannot start a reader for \"%s\": %s\n", book.c_str(),
                   started.message().c_str());
    }
  };
  return opening;
}

void InstallBookOpening(QWidget& window, QWidget* drop_target, const BookOpening& opening) {
  // QKeySequence::Open asks through `choose` and passes a non-empty path to `open`; a cancelled
  // choice does nothing.
  auto* shortcut = new QShortcut(QKeySequence::Open, &window);
  QObject::connect(shortcut, &QShortcut::activated, &window, [&window, opening] {
    const QString path = opening.choose(&window);
    if (!path.isEmpty()) opening.open(path);
  });
  // The shortcut and the drop filter are children of `window`, so they are deleted with it.
  auto* dropper = new DropOpener(&window, opening.open);
  window.setAcceptDrops(true);
  window.installEventFilter(dropper);
  // With no drop target, only the window itself takes drops.
  if (drop_target == nullptr) return;
  // The web view passes drags to the engine's own widget inside it; the
  // filter sits on both.
  drop_target->setAcceptDrops(true);
  drop_target->installEventFilter(dropper);
  // Only the children that exist at this call get the filter.
  for (QWidget* inner : drop_target->findChildren<QWidget*>()) {
    inner->setAcceptDrops(true);
    inner->installEventFilter(dropper);
  }
}

std::vector<std::string> ReaderArgumentsForHit(const QString& book, const QString& page,
                                               const QString& phrase) {
  // For example, book "/b/x.exe", page "p1" and phrase "cat" give --page p1 --highlight cat
  // /b/x.exe. The page and phrase are sent as UTF-8, and the book in the local file-name encoding.
  std::vector<std::string> arguments{"--page", page.toUtf8().toStdString()};
  if (!phrase.isEmpty()) {
    arguments.emplace_back("--highlight");
    arguments.push_back(phrase.toUtf8().toStdString());
  }
  arguments.push_back(ToPath(book));
  return arguments;
}

LibraryActions DesktopLibraryActions(const std::string& executable) {
  LibraryActions actions;
  actions.choose_folder = [](QWidget* parent) {
    LibraryActions::FolderChoice choice;
    choice.folder = QFileDialog::getExistingDirectory(parent, QObject::tr("Add folder"));
    // A cancelled folder dialog returns an empty folder, and no question about watching is asked.
    if (choice.folder.isEmpty()) return choice;
    // Yes is the default button, so pressing Enter watches the folder.
    choice.watch = QMessageBox::question(
                       parent, QObject::tr("Add folder"),
                       QObject::tr("Watch this folder, and add the books put in it "
                                   "later and remove the books taken out of it?"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    return choice;
  };
  actions.show_folder = [](const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  actions.open_at_page = [executable](const QString& path, const QString& page,
                                      const QString& phrase) {
    const Status started =
        StartDetachedProcess(executable, ReaderArgumentsForHit(path, page, phrase));
    if (!started.ok()) {
      std::fprintf(stderr, "quire: cannot start a reader for \"%s\": %s\n", ToPath(path).c_str(),
                   started.message().c_str());
    }
  };
  return actions;
}

QString ShownSize(std::uint64_t bytes) {
  // Counts below 1000 are shown as exact bytes; larger sizes use decimal units with one decimal
  // place.
  if (bytes < 1000) return QObject::tr("%1 bytes").arg(bytes);
  const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // The threshold is 999.95 rather than 1000 so that rounding never shows "1000.0". For example,
  // 999,960 bytes is 999.96 KB, which passes the test and becomes "1.0 MB"; 1,234,567 bytes
  // becomes "1.2 MB".
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

ShownSnippet ShowSnippet(const LibraryHit& hit) {
  const std::string& bytes = hit.snippet;
  // Offsets past the end are clamped, so a bad hit gives an empty match instead of reading outside
  // the string.
  const std::size_t begin = std::min(hit.match_begin, bytes.size());
  const std::size_t end = std::min(begin + hit.match_length, bytes.size());
  ShownSnippet shown;
  // Each part decoded alone: an offset inside a character cannot shift the
  // other parts.
  const QString before = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(begin));
  const QString match =
      QString::fromUtf8(bytes.data() + begin, static_cast<qsizetype>(end - begin));
  const QString after =
      QString::fromUtf8(bytes.data() + end, static_cast<qsizetype>(bytes.size() - end));
  shown.text = before + match + after;
  // The offsets are now counted in QString characters. For example, the bytes "é x" (é takes two
  // bytes) with the match at byte 3, length 1, give before "é " and a match start of 2.
  shown.match_begin = static_cast<int>(before.size());
  shown.match_length = static_cast<int>(match.size());
  return shown;
}

// --- LibraryModel ------------------------------------------------------

LibraryModel::LibraryModel(QObject* parent)
    : QAbstractTableModel(parent), stand_in_(ApplicationIcon()) {}

void LibraryModel::SetBooks(std::vector<LibraryBook> books) {
  beginResetModel();
  QHash<std::int64_t, QIcon> kept;
  // This runs before rows_ is rebuilt, so Book() still finds the previous rows. A cover is kept
  // only when the file's size and modification time are unchanged.
  for (const LibraryBook& book : books) {
    const LibraryBook* before = Book(book.id);
    // A book changed on disk may have another icon.
    if (before != nullptr && before->file_size == book.file_size &&
        before->modified_ns == book.modified_ns && covers_.contains(book.id)) {
      kept.insert(book.id, covers_.value(book.id));
    }
  }
  covers_ = std::move(kept);
  asked_.clear();
  // asked_ is refilled with the kept ids only, so every other book's cover is requested again the
  // next time a view asks for its decoration.
  for (auto it = covers_.cbegin(); it != covers_.cend(); ++it) asked_.insert(it.key());
  greyed_.clear();
  QHash<std::int64_t, std::string> missing_paths;
  // Missing flags are carried over from the old rows by id, but only when the path is unchanged.
  for (const Row& row : rows_) {
    if (row.missing) missing_paths.insert(row.book.id, row.book.path);
  }
  rows_.clear();
  row_of_id_.clear();
  rows_.reserve(books.size());
  for (LibraryBook& book : books) {
    Row row;
    const QString path = FromPath(book.path);
    const QString file_name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // An untitled book shows its file name without the last suffix; for example,
    // "/books/Moby.Dick.exe" shows as "Moby.Dick".
    row.title = book.title.empty() ? QFileInfo(path).completeBaseName()
                                   : QString::fromStdString(book.title);
    // Case-folded once here, so sorting by kTitleSortRole compares ready-made strings.
    row.sort_title = row.title.toCaseFolded();
    // As it was; SetMissing says otherwise once the file has been looked at.
    const auto was_missing = missing_paths.constFind(book.id);
    row.missing = was_missing != missing_paths.cend() && *was_missing == book.path;
    // The filter text is title, author and file name joined by newlines, so the proxy's substring
    // filter matches any of the three.
    row.filter_text = row.title + QLatin1Char('\n') + QString::fromStdString(book.author) +
                      QLatin1Char('\n') + file_name;
    row.book = std::move(book);
    // row_of_id_ maps each book id to its model row for RowOf and Book.
    row_of_id_.insert(row.book.id, static_cast<int>(rows_.size()));
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

int LibraryModel::RowOf(std::int64_t id) const {
  // Unknown ids give -1.
  return row_of_id_.value(id, -1);
}

const LibraryBook* LibraryModel::Book(std::int64_t id) const {
  const int row = RowOf(id);
  // The pointer points into rows_, so SetBooks and RemoveBook invalidate it.
  return row < 0 ? nullptr : &rows_[static_cast<std::size_t>(row)].book;
}

void LibraryModel::RemoveBook(std::int64_t id) {
  const int row = RowOf(id);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  covers_.remove(id);
  // Every row after the removed one moves up by one, so the id-to-row map is rebuilt.
  row_of_id_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    row_of_id_.insert(rows_[i].book.id, static_cast<int>(i));
  endRemoveRows();
}

void LibraryModel::SetIcon(std::int64_t id, const QImage& image) {
  const int row = RowOf(id);
  // Covers arriving for a book that is no longer listed, or images that failed to decode, are
  // ignored.
  if (row < 0 || image.isNull()) return;
  covers_.insert(id, QIcon(QPixmap::fromImage(image)));
  // The greyed copy was made from the previous cover, so it is dropped and rebuilt from the new
  // one when next needed.
  greyed_.remove(id);
  const QModelIndex cell = index(row, kTitleColumn);
  emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void LibraryModel::SetMissing(const QSet<std::int64_t>& missing) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const bool now = missing.contains(row.book.id);
    // Only rows whose state changed are signalled, and the whole row, because the icon, colour and
    // tooltip all depend on the flag.
    if (row.missing == now) continue;
    row.missing = now;
    greyed_.remove(row.book.id);
    const int line = static_cast<int>(i);
    emit dataChanged(index(line, 0), index(line, kColumnCount - 1));
  }
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const LibraryBook& book = row.book;
  // A book is unavailable when its file is missing or the library recorded a problem with it; both
  // grey the row.
  const bool unavailable = row.missing || !book.problem.empty();
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kTitleColumn:
          return row.title;
        case kAuthorColumn:
          return QString::fromStdString(book.author);
        case kSizeColumn:
          return ShownSize(book.file_size);
        case kLastReadColumn:
          return ShownDate(book.last_read);
        default:
          return {};
      }
    case Qt::DecorationRole: {
      if (index.column() != kTitleColumn) return {};
      // asked_ makes a view's first request for a book's decoration trigger one cover load. Later
      // requests get the current cover or the application icon until SetIcon signals the new one.
      if (!asked_.contains(book.id)) {
        asked_.insert(book.id);
        if (RequestIcon) RequestIcon(book.id);
      }
      const auto cover = covers_.constFind(book.id);
      const QIcon& shown = cover != covers_.cend() ? *cover : stand_in_;
      if (!unavailable) return shown;
      // Greyed, as the views draw nothing greyed that they can select.
      auto greyed = greyed_.find(book.id);
      if (greyed == greyed_.end()) {
        // The greyed version is made once at cover size with QIcon's Disabled mode, then cached in
        // greyed_ until the cover or the missing state changes.
        greyed = greyed_.insert(book.id, QIcon(shown.pixmap(kCoverSize, QIcon::Disabled)));
      }
      return *greyed;
    }
    case Qt::ToolTipRole: {
      QString tip = row.title + QLatin1Char('\n') + FromPath(book.path);
      if (row.missing) {
        tip += QLatin1Char('\n') +
               tr("This file is no longer there. Delete removes it from the library.");
      } else if (!book.problem.empty()) {
        tip += QLatin1Char('\n') + QString::fromStdString(book.problem);
      }
      return PlainToolTip(tip);
    }
    case Qt::ForegroundRole:
      if (unavailable) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kSizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case kBookIdRole:
      // These custom roles carry the same values for every column, so the proxy can sort and
      // filter on column 0.
      return QVariant::fromValue<qint64>(book.id);
    case kPathRole:
      return FromPath(book.path);
    case kLastReadRole:
      return QVariant::fromValue<qint64>(book.last_read);
    case kAddedRole:
      return QVariant::fromValue<qint64>(book.added);
    case kTitleSortRole:
      return row.sort_title;
    case kFilterRole:
      return row.filter_text;
    case kUnavailableRole:
      return unavailable;
    default:
      return {};
  }
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kTitleColumn:
      return tr("Title");
    case kAuthorColumn:
      return tr("Author");
    case kSizeColumn:
      return tr("Size");
    case kLastReadColumn:
      return tr("Last read");
    default:
      return {};
  }
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A missing book can still be selected, to be removed.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// --- LibraryWindow -----------------------------------------------------

LibraryWindow::LibraryWindow(std::unique_ptr<LibraryDatabase> library, Status problem,
                             BookOpening opening, LibraryActions actions)
    : library_(std::move(library)),
      library_file_(library_ != nullptr ? library_->Path() : std::string()),
      opening_(std::move(opening)),
      actions_(std::move(actions)),
      model_(new LibraryModel(this)),
      shown_(new QSortFilterProxyModel(this)),
      watcher_(new QFileSystemWatcher(this)),
      rescan_timer_(new QTimer(this)),
      jobs_connection_(std::make_unique<Connection>(library_file_)),
      search_connection_(std::make_unique<Connection>(library_file_)),
      icon_connection_(std::make_unique<Connection>(library_file_)),
      job_worker_(std::make_unique<Worker>()),
      search_worker_(std::make_unique<Worker>()),
      icon_worker_(std::make_unique<Worker>()) {
  setWindowTitle(QStringLiteral("Quire"));
  setWindowIcon(ApplicationIcon());
  resize(FitOnScreen(*this, QSize(860, 600)));
  // The model has no thread or database of its own; cover requests come back to the window, which
  // queues them on the cover worker.
  model_->RequestIcon = [this](std::int64_t id) { RequestIcon(id); };
  shown_->setSourceModel(model_);
  // The filter looks at kFilterRole (title, author and file name), without regard to case.
  shown_->setFilterRole(LibraryModel::kFilterRole);
  shown_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  shown_->setSortCaseSensitivity(Qt::CaseInsensitive);
  // By the caseless title's characters: the locale's collation costs a
  // thousand books tens of milliseconds at the window's start.
  BuildLayout();
  // Single-shot and restarted by each change, so the rescan happens kRescanDelayMs after the last
  // change in a burst.
  rescan_timer_->setSingleShot(true);
  rescan_timer_->setInterval(kRescanDelayMs);
  connect(rescan_timer_, &QTimer::timeout, this, &LibraryWindow::RescanChangedFolders);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &LibraryWindow::FolderChanged);
  // Sets the title sort and the combo box before any books are loaded.
  SetSort(Sort::kTitle);
  // Without a library, only opening books works: the buttons that need it are already disabled,
  // and no background work is started in paintEvent.
  if (library_ == nullptr) {
    ShowProblem(tr("The library cannot be used: %1. Books can still be opened.")
                    .arg(QString::fromStdString(problem.message())));
    return;
  }
  Reload();
}

std::int64_t LibraryWindow::DataVersion() const {
  if (library_ == nullptr) return 0;
  sqlite3_stmt* statement = nullptr;
  // SQLite's data_version changes when another connection commits to the database; on any failure,
  // or without a library, this returns 0.
  if (sqlite3_prepare_v2(library_->Handle(), "PRAGMA data_version", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return 0;
  }
  std::int64_t version = 0;
  if (sqlite3_step(statement) == SQLITE_ROW) version = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return version;
}

void LibraryWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Readers (and quire-tool) change the library while this window is open:
  // when it is active again, it shows the library as it is now if another
  // connection changed it.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || library_ == nullptr) {
    return;
  }
  const std::int64_t version = DataVersion();
  // An unchanged version means no other connection wrote, so the reload and the loss of scroll
  // position are skipped.
  if (version == data_version_) return;
  data_version_ = version;
  const QModelIndex selected = SelectedBook();
  const qint64 id =
      selected.isValid() ? selected.data(LibraryModel::kBookIdRole).value<qint64>() : -1;
  Reload();
  if (id < 0) return;
  // Proxy rows move after a reload, so the previous selection is found again by book id.
  const QModelIndexList again = shown_->match(shown_->index(0, 0), LibraryModel::kBookIdRole,
                                              QVariant::fromValue(id), 1, Qt::MatchExactly);
  if (!again.isEmpty()) SelectRow(again.first().row());
}

void LibraryWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (background_started_ || library_ == nullptr) return;
  // The flag makes sure the background work starts only on the first paint.
  background_started_ = true;
  // Once the window has been drawn: the watched folders are looked at
  // again (books may have come or gone while Quire was not running), then
  // the index is brought up to date.
  QTimer::singleShot(0, this, [this] {
    LookForMissingFiles();
    const Result<std::vector<std::string>> folders = library_->WatchedFolders();
    if (!folders.ok()) {
      ShowProblem(QString::fromStdString(folders.status().message()));
    } else {
      // Each watched folder is scanned as if added again, which also restores its file-system
      // watches.
      for (const std::string& folder : *folders) AddFolder(FromPath(folder), true);
    }
    StartIndexing();
  });
}

LibraryWindow::~LibraryWindow() {
  // These flags are raised before the workers are stopped, so running scans, index passes,
  // searches and missing-file checks end early. Stop then waits for them before the members the
  // jobs use are destroyed.
  closing_ = true;
  index_stop_ = true;
  if (search_stop_) *search_stop_ = true;
  job_worker_->Stop();
  search_worker_->Stop();
  icon_worker_->Stop();
}

void LibraryWindow::BuildLayout() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* open = new QPushButton(tr("Open book\u2026"), this);
  open->setDefault(true);
  auto* add = new QPushButton(tr("Add folder\u2026"), this);
  add->setEnabled(library_ != nullptr);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(tr("Search all books"));
  search_->setClearButtonEnabled(true);
  search_->setEnabled(library_ != nullptr);
  search_->setMinimumWidth(260);
  top->addWidget(open);
  top->addWidget(add);
  top->addStretch(1);
  top->addWidget(search_, 2);
  layout->addLayout(top);

  message_ = new QLabel(this);
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFrameShape(QFrame::StyledPanel);
  message_->setMargin(6);
  message_->hide();
  layout->addWidget(message_);

  auto* welcome = new QLabel(
      tr("Open a book to read it, or drop a book on this window. \u201cAdd folder\u2026\u201d "
         "adds every book in a folder to the library."),
      this);
  welcome->setObjectName(QStringLiteral("welcome"));
  welcome->setWordWrap(true);
  layout->addWidget(welcome);

  auto* books_bar = new QHBoxLayout;
  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(tr("Filter books"));
  filter_->setClearButtonEnabled(true);
  sort_ = new QComboBox(this);
  sort_->addItem(tr("By title"));
  sort_->addItem(tr("By last read"));
  sort_->addItem(tr("By date added"));
  grid_button_ = new QToolButton(this);
  grid_button_->setText(tr("Grid"));
  grid_button_->setCheckable(true);
  grid_button_->setChecked(true);
  grid_button_->setAutoExclusive(true);
  list_button_ = new QToolButton(this);
  list_button_->setText(tr("List"));
  list_button_->setCheckable(true);
  list_button_->setAutoExclusive(true);
  books_bar->addWidget(filter_, 1);
  books_bar->addWidget(sort_);
  books_bar->addWidget(grid_button_);
  books_bar->addWidget(list_button_);
  layout->addLayout(books_bar);

  pages_ = new QStackedWidget(this);
  // Page 0 is the grid, page 1 the list and page 2 the search results; SetLayout and
  // SearchAllBooks rely on these indexes.
  grid_ = new QListView(pages_);
  grid_->setViewMode(QListView::IconMode);
  grid_->setMovement(QListView::Static);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setUniformItemSizes(true);
  grid_->setWordWrap(true);
  grid_->setTextElideMode(Qt::ElideRight);
  grid_->setIconSize(QSize(kCoverSize, kCoverSize));
  // The cell holds a cover twice the cover size wide plus 16, and the cover, 14 pixels of padding
  // and kTitleLines title lines tall. For example, with 16-pixel line spacing the cell is 144 by
  // 126 pixels.
  const QSize cell(kCoverSize * 2 + 16,
                   kCoverSize + 14 + fontMetrics().lineSpacing() * GridDelegate::kTitleLines);
  grid_->setItemDelegate(new GridDelegate(cell, grid_));
  grid_->setGridSize(cell + QSize(8, 8));
  grid_->setSpacing(4);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setModel(shown_);
  list_ = new QTableView(pages_);
  list_->setModel(shown_);
  // The list shares the grid's selection model, so a selection survives a switch of layout and
  // SelectedBook reads it from the grid.
  list_->setSelectionModel(grid_->selectionModel());
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->setIconSize(QSize(kListIconSize, kListIconSize));
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(kListIconSize + 6);
  list_->horizontalHeader()->setSectionResizeMode(LibraryModel::kTitleColumn, QHeaderView::Stretch);
  list_->horizontalHeader()->resizeSection(LibraryModel::kAuthorColumn, 180);
  list_->horizontalHeader()->setHighlightSections(false);
  auto* results_page = new QWidget(pages_);
  auto* results_layout = new QVBoxLayout(results_page);
  results_layout->setContentsMargins(0, 0, 0, 0);
  search_status_ = new QLabel(results_page);
  search_status_->setTextFormat(Qt::PlainText);
  search_status_->setWordWrap(true);
  results_ = new QTreeWidget(results_page);
  results_->setHeaderHidden(true);
  results_->setColumnCount(1);
  results_->setIconSize(QSize(32, 32));
  results_->setItemDelegate(new HitDelegate(results_));
  results_->setWordWrap(false);
  results_layout->addWidget(search_status_);
  results_layout->addWidget(results_, 1);
  pages_->addWidget(grid_);
  pages_->addWidget(list_);
  pages_->addWidget(results_page);
  layout->addWidget(pages_, 1);

  auto* bottom = new QHBoxLayout;
  progress_ = new QLabel(this);
  progress_->setTextFormat(Qt::PlainText);
  progress_->setMinimumWidth(1);
  pause_ = new QPushButton(tr("Pause indexing"), this);
  pause_->setCheckable(true);
  pause_->hide();
  bottom->addWidget(progress_, 1);
  bottom->addWidget(pause_);
  layout->addLayout(bottom);

  // The books' commands, in both views' context menus.
  auto* open_action = new QAction(tr("Open"), this);
  auto* show_action = new QAction(tr("Show in folder"), this);
  auto* remove_action = new QAction(tr("Remove from library"), this);
  remove_action->setShortcut(QKeySequence::Delete);
  // With this context, Delete fires only while the focus is in the view that holds the action.
  remove_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  remove_action->setEnabled(library_ != nullptr);
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(grid_), static_cast<QAbstractItemView*>(list_)}) {
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addActions({open_action, show_action, remove_action});
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
      SelectRow(index.row());
      OpenSelected();
    });
  }

  connect(open, &QPushButton::clicked, this, &LibraryWindow::OpenBookFromDialog);
  connect(add, &QPushButton::clicked, this, &LibraryWindow::AddFolderFromDialog);
  connect(open_action, &QAction::triggered, this, &LibraryWindow::OpenSelected);
  connect(show_action, &QAction::triggered, this, &LibraryWindow::ShowSelectedInFolder);
  connect(remove_action, &QAction::triggered, this, &LibraryWindow::RemoveSelected);
  connect(filter_, &QLineEdit::textChanged, shown_, &QSortFilterProxyModel::setFilterFixedString);
  connect(sort_, &QComboBox::activated, this,
          [this](int choice) { SetSort(static_cast<Sort>(choice)); });
  connect(grid_button_, &QToolButton::clicked, this, [this] { SetLayout(Layout::kGrid); });
  connect(list_button_, &QToolButton::clicked, this, [this] { SetLayout(Layout::kList); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { SearchAllBooks(search_->text()); });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Clearing the field leaves the results at once; a new search starts only on Enter.
    if (text.isEmpty()) SearchAllBooks({});
  });
  connect(results_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { OpenResult(item); });
  connect(pause_, &QPushButton::toggled, this, &LibraryWindow::SetIndexingPaused);
  connect(model_, &QAbstractItemModel::modelReset, this,
          [this, welcome] { welcome->setVisible(model_->rowCount() == 0); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this,
          [this, welcome] { welcome->setVisible(model_->rowCount() == 0); });

  BookOpening then_close = opening_;
  // A book opened from this window by shortcut or drop also closes the window, through Open.
  then_close.open = [this](const QString& path) { Open(path); };
  InstallBookOpening(*this, pages_, then_close);
}

void LibraryWindow::ShowProblem(const QString& text) {
  message_->setText(text);
  // An empty text hides the message bar.
  message_->setVisible(!text.isEmpty());
}

void LibraryWindow::Reload() {
  if (library_ == nullptr) return;
  Result<std::vector<LibraryBook>> books = library_->Books();
  if (!books.ok()) {
    ShowProblem(QString::fromStdString(books.status().message()));
    return;
  }
  // Recorded after the read, so changeEvent compares later versions against this load.
  data_version_ = DataVersion();
  model_->SetBooks(std::move(*books));
  // Before the first paint, the look waits for it.
  if (background_started_) LookForMissingFiles();
}

void LibraryWindow::LookForMissingFiles() {
  // Which files are gone is seen on a worker thread: a look at the disk
  // for each book is tens of milliseconds for a thousand (more on a
  // network drive), which the window does not wait for.
  std::vector<std::pair<std::int64_t, std::string>> files;
  // The ids and paths are collected here on the window's thread; the worker gets its own copy and
  // never reads the model.
  files.reserve(static_cast<std::size_t>(model_->rowCount()));
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex book = model_->index(row, 0);
    files.emplace_back(book.data(LibraryModel::kBookIdRole).value<qint64>(),
                       ToPath(book.data(LibraryModel::kPathRole).toString()));
  }
  // This check shares the cover worker, so it runs between cover loads and never alongside scans
  // or indexing.
  icon_worker_->Post([this, files = std::move(files)] {
    QSet<std::int64_t> missing;
    for (const auto& [id, path] : files) {
      if (closing_) return;
      struct stat status {};
      // A book is missing when stat fails or the path is not a regular file, for example when a
      // folder now stands at that name.
      if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) missing.insert(id);
    }
    // The result goes back to the window's thread, where SetMissing signals only the rows that
    // changed.
    QMetaObject::invokeMethod(
        this, [this, missing] { model_->SetMissing(missing); }, Qt::QueuedConnection);
  });
}

QAbstractItemModel* LibraryWindow::Books() const {
  return shown_;
}

void LibraryWindow::SelectRow(int row) {
  // `row` is a row of the proxy, in the order shown.
  const QModelIndex index = shown_->index(row, 0);
  grid_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QModelIndex LibraryWindow::SelectedBook() const {
  const QModelIndex current = grid_->selectionModel()->currentIndex();
  // The current index alone is not enough: it can remain after its row has been deselected.
  if (!current.isValid() || !grid_->selectionModel()->isRowSelected(current.row(), {})) return {};
  return shown_->index(current.row(), 0);
}

void LibraryWindow::Open(const QString& path) {
  opening_.open(path);
  // The window closes after every book it opens, whether the book was chosen, dropped or
  // activated.
  close();
}

void LibraryWindow::OpenBookFromDialog() {
  const QString path = opening_.choose(this);
  if (!path.isEmpty()) Open(path);
}

void LibraryWindow::OpenSelected() {
  const QModelIndex book = SelectedBook();
  if (!book.isValid()) return;
  const QString path = book.data(LibraryModel::kPathRole).toString();
  // A missing book can be selected but not opened; the check does nothing for a path that is no
  // longer a file.
  if (QFileInfo(path).isFile()) Open(path);
}

void LibraryWindow::ShowSelectedInFolder() {
  const QModelIndex book = SelectedBook();
  if (!book.isValid() || !actions_.show_folder) return;
  actions_.show_folder(QFileInfo(book.data(LibraryModel::kPathRole).toString()).absolutePath());
}

void LibraryWindow::RemoveSelected() {
  const QModelIndex book = SelectedBook();
  if (!book.isValid() || library_ == nullptr) return;
  const std::int64_t id = book.data(LibraryModel::kBookIdRole).value<qint64>();
  // The database changes first; if it refuses, the row stays, so the view keeps matching the
  // library.
  if (const Status removed = library_->RemoveBook(id); !removed.ok()) {
    ShowProblem(QString::fromStdString(removed.message()));
    return;
  }
  model_->RemoveBook(id);
}

void LibraryWindow::SetSort(Sort sort) {
  // The combo box's item order matches the enum values.
  sort_->setCurrentIndex(static_cast<int>(sort));
  switch (sort) {
    case Sort::kTitle:
      shown_->setSortRole(LibraryModel::kTitleSortRole);
      // Every sort uses column 0, because the sort roles carry the same value in every column.
      // Last read and date added sort descending, so the newest come first; never-read books (0)
      // go last.
      shown_->sort(LibraryModel::kTitleColumn, Qt::AscendingOrder);
      break;
    case Sort::kLastRead:
      shown_->setSortRole(LibraryModel::kLastReadRole);
      shown_->sort(LibraryModel::kTitleColumn, Qt::DescendingOrder);
      break;
    case Sort::kAdded:
      shown_->setSortRole(LibraryModel::kAddedRole);
      shown_->sort(LibraryModel::kTitleColumn, Qt::DescendingOrder);
      break;
  }
}

void LibraryWindow::SetLayout(Layout layout) {
  layout_ = layout;
  grid_button_->setChecked(layout == Layout::kGrid);
  list_button_->setChecked(layout == Layout::kList);
  // While the search results are showing, the layout is only remembered; SearchAllBooks switches
  // to it when the search is cleared.
  if (pages_->currentIndex() != 2) pages_->setCurrentIndex(layout == Layout::kGrid ? 0 : 1);
}

void LibraryWindow::RequestIcon(std::int64_t id) {
  if (library_ == nullptr) return;
  icon_worker_->Post(
      [this, id] {
        if (closing_) return;
        Result<LibraryDatabase*> library = icon_connection_->Database();
        if (!library.ok()) return;
        const Result<std::string> png = (*library)->BookIcon(id);
        // A missing or empty cover leaves the book with the application icon, and no further
        // request is made, because asked_ keeps its id.
        if (!png.ok() || png->empty()) return;
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                static_cast<int>(png->size()), "PNG")) {
          return;
        }
        // Only larger images are scaled down, keeping their proportions; smaller covers are shown
        // at their own size.
        if (image.width() > kCoverSize || image.height() > kCoverSize) {
          image =
              image.scaled(kCoverSize, kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // Queued to this window's thread; dropped if the window is gone by
        // then (the destructor waits for this thread first).
        QMetaObject::invokeMethod(
            this, [this, id, image] { model_->SetIcon(id, image); }, Qt::QueuedConnection);
      },
      true);
}

void LibraryWindow::JobStarted() {
  // busy_jobs_ counts the scans and index passes whose completion has not yet reached the window's
  // thread.
  ++busy_jobs_;
}

void LibraryWindow::JobEnded() {
  --busy_jobs_;
}

void LibraryWindow::AddFolderFromDialog() {
  if (!actions_.choose_folder) return;
  const LibraryActions::FolderChoice choice = actions_.choose_folder(this);
  if (!choice.folder.isEmpty()) AddFolder(choice.folder, choice.watch);
}

void LibraryWindow::AddFolder(const QString& folder, bool watch) {
  if (library_ == nullptr || closing_) return;
  // A running index pass gives way to the scan and starts again after it.
  if (indexing_) {
    index_stop_ = true;
    index_again_ = true;
  }
  JobStarted();
  progress_->setText(tr("Looking for books in %1\u2026").arg(folder));
  // The job worker runs one job at a time, so this scan starts only after any current index pass
  // has stopped.
  job_worker_->Post([this, folder, watch] {
    Status status;
    ScanOutcome outcome;
    QStringList subfolders;
    Result<LibraryDatabase*> library = jobs_connection_->Database();
    if (!library.ok()) {
      status = library.status();
    } else {
      std::size_t found = 0;
      const auto on_book = [this, &found, folder](const LibraryBook&) {
        ++found;
        // Each book found queues a progress update with the running count, which was copied at
        // that moment.
        QMetaObject::invokeMethod(
            this,
            [this, folder, found] {
              progress_->setText(tr("Looking for books in %1: %2 found").arg(folder).arg(found));
            },
            Qt::QueuedConnection);
      };
      // closing_ is passed as the scan's stop flag, so closing the window ends the scan early.
      Result<ScanOutcome> scanned = ScanFolder(**library, ToPath(folder), on_book, &closing_);
      if (!scanned.ok()) {
        status = scanned.status();
      } else {
        outcome = std::move(*scanned);
        if (watch) {
          status = (*library)->AddWatchedFolder(ToPath(folder));
          // Collected here on the worker, because walking a large tree on the window's thread
          // would stall it.
          subfolders = Subfolders(folder, kMaxWatchedSubfolders);
        }
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, folder, watch, status, added = outcome.added.size(),
         damaged = outcome.damaged.size(), subfolders] {
          JobEnded();
          // The reload happens even after a failure, so books added before the error still appear.
          Reload();
          if (!status.ok()) {
            ShowProblem(QString::fromStdString(status.message()));
            progress_->clear();
            return;
          }
          // For example, folder "/b" with 3 new books, 1 of them unreadable, shows "/b: 3 books
          // found, 1 cannot be read".
          QString text = added == 1 ? tr("%1: 1 book found").arg(folder)
                                    : tr("%1: %2 books found").arg(folder).arg(added);
          if (damaged > 0) text += tr(", %1 cannot be read").arg(damaged);
          progress_->setText(text);
          if (watch) WatchFolders(QStringList{folder} + subfolders);
          StartIndexing();
        },
        Qt::QueuedConnection);
  });
}

QStringList LibraryWindow::WatchedFolders() const {
  return watched_folders_;
}

void LibraryWindow::WatchFolders(const QStringList& folders) {
  // The first folder is the watched root, which FolderChanged matches against. It is recorded
  // once, however often the folder is rescanned; the list must not be empty.
  if (!watched_folders_.contains(folders.first())) watched_folders_ << folders.first();
  QStringList fresh;
  const QStringList already = watcher_->directories();
  for (const QString& folder : folders) {
    if (!already.contains(folder)) fresh << folder;
  }
  // Paths already being watched are left out of the call, so repeated rescans add only new
  // subfolders.
  if (!fresh.isEmpty()) watcher_->addPaths(fresh);
}

void LibraryWindow::FolderChanged(const QString& path) {
  // The watched folder the changed one is in (the longest, when one is
  // inside another).
  QString root;
  for (const QString& folder : watched_folders_) {
    // The "/" keeps "/ab" from matching the root "/a". With roots "/a" and "/a/b", a change in
    // "/a/b/c" rescans "/a/b".
    if ((path == folder || path.startsWith(folder + QLatin1Char('/'))) &&
        folder.size() > root.size()) {
      root = folder;
    }
  }
  if (root.isEmpty()) return;
  changed_folders_.insert(root);
  // Restarting the timer delays the rescan until the folders have been quiet for kRescanDelayMs.
  rescan_timer_->start();
}

void LibraryWindow::RescanChangedFolders() {
  // The set is emptied before the rescans, so changes that arrive during them are collected for
  // the next round.
  const QSet<QString> folders = std::exchange(changed_folders_, {});
  for (const QString& folder : folders) AddFolder(folder, true);
}

void LibraryWindow::StartIndexing() {
  if (library_ == nullptr || closing_) return;
  // Only one pass runs at a time; a request during a pass asks IndexingEnded for another pass.
  if (indexing_) {
    index_again_ = true;
    return;
  }
  if (pause_->isChecked()) return;
  indexing_ = true;
  index_again_ = false;
  // Both flags are reset here, so a stop or a repeat requested before this pass does not affect
  // it.
  index_stop_ = false;
  JobStarted();
  job_worker_->Post([this] {
    Status status;
    Result<LibraryIndex*> index = jobs_connection_->Index();
    if (!index.ok()) {
      status = index.status();
    } else {
      status = (*index)->Update(
          [this](const IndexProgress& progress) {
            // Progress is queued to the window's thread, because the update runs on the job
            // worker.
            QMetaObject::invokeMethod(
                this, [this, progress] { ShowIndexProgress(progress); }, Qt::QueuedConnection);
          },
          &index_stop_);
    }
    QMetaObject::invokeMethod(
        this, [this, status] { IndexingEnded(status); }, Qt::QueuedConnection);
  });
}

void LibraryWindow::ShowIndexProgress(const IndexProgress& progress) {
  // A pass with nothing to index shows nothing and leaves the pause button hidden.
  if (progress.books_total == 0) return;
  pause_->show();
  QString text =
      tr("Indexing the books' text: %1 of %2").arg(progress.books_done).arg(progress.books_total);
  if (!progress.current_title.empty())
    text += QStringLiteral(" \u2014 ") + QString::fromStdString(progress.current_title);
  progress_->setText(text);
}

void LibraryWindow::IndexingEnded(const Status& status) {
  indexing_ = false;
  JobEnded();
  if (!status.ok()) {
    progress_->setText(tr("The books' text could not be indexed: %1")
                           .arg(QString::fromStdString(status.message())));
  } else if (pause_->isChecked()) {
    // A pass ended by pausing reports the pause, not an error or completion.
    progress_->setText(tr("Indexing paused; a search looks through the books not yet indexed."));
  } else if (!index_again_) {
    pause_->hide();
    // Only indexing messages are cleared, so a scan's result stays visible.
    if (progress_->text().startsWith(tr("Indexing"))) progress_->clear();
  }
  // Paused requests are not lost: index_again_ stays set until a pass starts, and resuming calls
  // StartIndexing.
  if (index_again_ && !pause_->isChecked()) StartIndexing();
}

void LibraryWindow::SetIndexingPaused(bool paused) {
  if (pause_->isChecked() != paused) {
    // setChecked emits toggled, which calls this again with the button's state and a matching
    // value, so the second call does the work.
    pause_->setChecked(paused);  // comes back here through toggled
    return;
  }
  pause_->setText(paused ? tr("Resume indexing") : tr("Pause indexing"));
  if (paused) {
    // The running pass ends at its next check of the flag, and IndexingEnded then shows the paused
    // message.
    index_stop_ = true;
    pause_->show();
    if (!indexing_) {
      progress_->setText(tr("Indexing paused; a search looks through the books not yet indexed."));
    }
  } else {
    StartIndexing();
  }
}

void LibraryWindow::SearchAllBooks(const QString& phrase) {
  // The previous search's own flag is raised, so its worker job and queued reply are ignored.
  if (search_stop_) *search_stop_ = true;
  if (search_->text() != phrase) {
    // Blocked so that setting the text cannot emit textChanged, which for an empty phrase would
    // call this again.
    const QSignalBlocker quiet(search_);
    search_->setText(phrase);
  }
  if (phrase.isEmpty() || library_ == nullptr) {
    searching_ = false;
    results_->clear();
    pages_->setCurrentIndex(layout_ == Layout::kGrid ? 0 : 1);
    return;
  }
  pages_->setCurrentIndex(2);
  results_->clear();
  search_status_->setText(tr("Searching every book for \u201c%1\u201d\u2026").arg(phrase));
  searching_ = true;
  // Each search has its own stop flag, shared with its job and reply, so a later search's reset
  // flag cannot revive an older one.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  search_stop_ = stop;
  // Searches have their own worker and connection, so they do not wait behind scans or index
  // passes on the job worker.
  search_worker_->Post([this, phrase, stop] {
    if (*stop) return;
    Status status;
    std::vector<LibraryBookHits> found;
    Result<LibraryIndex*> index = search_connection_->Index();
    if (!index.ok()) {
      status = index.status();
    } else {
      Result<std::vector<LibraryBookHits>> searched =
          (*index)->Search(phrase.toUtf8().toStdString(), stop.get());
      if (searched.ok()) {
        found = std::move(*searched);
      } else {
        status = searched.status();
      }
    }
    // The flag is checked before the search, after it, and again on the window's thread, so only
    // the latest search's results are ever shown.
    if (*stop) return;
    QMetaObject::invokeMethod(
        this,
        [this, phrase, stop, found = std::move(found), status] {
          if (*stop) return;  // a later search, or none, is shown
          ShowSearchResults(phrase, found, status);
        },
        Qt::QueuedConnection);
  });
}

void LibraryWindow::ShowSearchResults(const QString& phrase,
                                      const std::vector<LibraryBookHits>& found,
                                      const Status& status) {
  searching_ = false;
  // Kept for OpenResult, which asks the reader to highlight this phrase.
  last_phrase_ = phrase;
  results_->clear();
  if (!status.ok()) {
    search_status_->setText(QString::fromStdString(status.message()));
    return;
  }
  std::size_t pages = 0;
  QList<QTreeWidgetItem*> books;
  for (const LibraryBookHits& book : found) {
    auto* item = new QTreeWidgetItem;
    const QString path = FromPath(book.book.path);
    const QString title = book.book.title.empty() ? QFileInfo(path).completeBaseName()
                                                  : QString::fromStdString(book.book.title);
    item->setText(0, book.hits.size() == 1 ? tr("%1 (1 page)").arg(title)
                                           : tr("%1 (%2 pages)").arg(title).arg(book.hits.size()));
    item->setToolTip(0, PlainToolTip(path));
    item->setData(0, kResultPathRole, path);
    const QIcon cover = model_->Cover(book.book.id);
    // The book's cover from the library view, if one has been loaded; otherwise the application
    // icon.
    item->setIcon(0, cover.isNull() ? ApplicationIcon() : cover);
    for (const LibraryHit& hit : book.hits) {
      auto* hit_item = new QTreeWidgetItem(item);
      const ShownSnippet snippet = ShowSnippet(hit);
      const QString shown = QString::fromStdString(hit.shown);
      hit_item->setData(0, kResultPathRole, path);
      hit_item->setData(0, kResultPageRole, QString::fromStdString(hit.page_name));
      hit_item->setData(0, kResultShownRole, shown);
      hit_item->setData(0, kResultSnippetRole, snippet.text);
      hit_item->setData(0, kResultMatchRole, QPoint(snippet.match_begin, snippet.match_length));
      // What screen readers and tooltips get: the same plain text.
      hit_item->setData(0, Qt::AccessibleTextRole, shown + QLatin1Char('\n') + snippet.text);
      hit_item->setToolTip(0, PlainToolTip(shown + QLatin1Char('\n') + snippet.text));
    }
    pages += book.hits.size();
    books << item;
  }
  results_->addTopLevelItems(books);
  results_->expandAll();
  if (found.empty()) {
    search_status_->setText(tr("No book holds \u201c%1\u201d.").arg(phrase));
  } else {
    // For example, hits on 3 pages in 2 books show as "“cat”: found on 3 pages of 2 books".
    search_status_->setText(
        tr("\u201c%1\u201d: found on %2 of %3")
            .arg(phrase)
            .arg(pages == 1 ? tr("1 page") : tr("%1 pages").arg(pages))
            .arg(found.size() == 1 ? tr("1 book") : tr("%1 books").arg(found.size())));
    // The first hit is selected, or the first book when it has no hits, so Enter opens it at once.
    results_->setCurrentItem(books.first()->childCount() > 0 ? books.first()->child(0)
                                                             : books.first());
  }
}

void LibraryWindow::OpenResult(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  const QString path = item->data(0, kResultPathRole).toString();
  if (item->parent() == nullptr) {
    // A book row opens the book and closes the window like the other book views. A missing file is
    // ignored.
    if (QFileInfo(path).isFile()) Open(path);
    return;
  }
  if (!actions_.open_at_page) return;
  // A hit opens at its page with the last phrase highlighted; this path does not close the window,
  // so more hits can be opened.
  actions_.open_at_page(path, item->data(0, kResultPageRole).toString(), last_phrase_);
}

}  // namespace quire
