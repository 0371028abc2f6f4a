// BookMemory: the memory's round trip through the library database, its
// keys, its limit, the one-time taking in of the former books.tsv (good and
// damaged lines), databases that cannot be used, updates from several
// processes at once, and where it lives.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "state/BookMemory.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

class BookMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quire-state-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

// Points the data and state folders into the test's folder while it lives,
// so that DefaultFile() and LegacyFile() are there.
class Folders {
 public:
  Folders(const fs::path& data, const fs::path& state) {
    Keep("XDG_DATA_HOME", data.string());
    Keep("XDG_STATE_HOME", state.string());
  }
  ~Folders() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }

 private:
  void Keep(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

RememberedBook Book(std::string id, std::uint64_t size, std::string page = "book/a.htm") {
  RememberedBook book;
  book.key = {std::move(id), size};
  book.path = "/books/" + book.key.book_id + ".exe";
  book.title = "Title of " + book.key.book_id;
  book.last_page = std::move(page);
  return book;
}

TEST_F(BookMemoryTest, RoundTripsEveryFieldMostRecentFirst) {
  RememberedBook odd =
      Book(std::string("00\0FF", 5), 123456789012, "book/tab\there\\and\nnew line\r.htm");
  odd.title = "Caf\xE9 \"quoted\"";
  odd.last_page_title = "Chapter\t2\\";
  odd.text_size = 4;
  odd.window = WindowPlacement{-20, 30, 800, 600, true, 1.25};
  odd.sequence_position = -1;
  RememberedBook plain = Book("", 10, "");  // no id, no page, no size, no window
  RememberedBook placed = Book("AB", 5);
  placed.window = WindowPlacement{0, 0, 1, 1, false, 0};
  placed.sequence_position = 7;

  BookMemory memory;
  memory.Remember(odd);
  memory.Remember(plain);
  memory.Remember(placed);
  ASSERT_TRUE(memory.Save(File("sub/dir/library.sqlite3")).ok());
  const BookMemory::Loaded loaded = BookMemory::Load(File("sub/dir/library.sqlite3"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  EXPECT_EQ(loaded.memory.MostRecentFirst(), (std::vector<RememberedBook>{placed, plain, odd}));
  // The folders made for it are the user's alone.
  struct stat info {};
  ASSERT_EQ(stat(File("sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(BookMemoryTest, KeyIsTheIdAndTheFileSize) {
  BookMemory memory;
  memory.Remember(Book("ID", 100, "book/first.htm"));
  memory.Remember(Book("ID", 200, "book/other-book.htm"));
  // A copy of the first book (same id, same size) elsewhere shares its memory.
  RememberedBook copy = Book("ID", 100, "book/later.htm");
  copy.path = "/elsewhere/copy.exe";
  memory.Remember(copy);
  ASSERT_EQ(memory.MostRecentFirst().size(), 2u);
  EXPECT_EQ(memory.MostRecentFirst().front(), copy);
  EXPECT_EQ(memory.Find({"ID", 200})->last_page, "book/other-book.htm");
  EXPECT_EQ(memory.Find({"ID", 300}), nullptr);
  memory.Forget({"ID", 100});
  EXPECT_EQ(memory.Find({"ID", 100}), nullptr);
  EXPECT_EQ(memory.MostRecentFirst().size(), 1u);
}

TEST_F(BookMemoryTest, KeepsTheThousandReadMostRecently) {
  BookMemory memory;
  for (int i = 0; i < 1001; ++i) memory.Remember(Book("B" + std::to_string(i), 1));
  ASSERT_EQ(memory.MostRecentFirst().size(), kMaxRememberedBooks);
  EXPECT_EQ(memory.Find({"B0", 1}), nullptr);  // the least recent went
  EXPECT_NE(memory.Find({"B1", 1}), nullptr);
  // Reading an old book again saves it from the next one to go.
  memory.Remember(Book("B1", 1));
  memory.Remember(Book("B1001", 1));
  EXPECT_NE(memory.Find({"B1", 1}), nullptr);
  EXPECT_EQ(memory.Find({"B2", 1}), nullptr);
  ASSERT_TRUE(memory.Save(File("library.sqlite3")).ok());
  EXPECT_EQ(BookMemory::Load(File("library.sqlite3")).memory.MostRecentFirst(),
            memory.MostRecentFirst());
  // Updates move books in the order, from the database's order on.
  const BookMemory::Updated updated =
      BookMemory::Update(File("library.sqlite3"), [](BookMemory& now) {
        now.Remember(Book("B500", 1, "book/again.htm"));
        now.Forget({"B1001", 1});
        now.Remember(Book("NEW", 1));
      });
  ASSERT_TRUE(updated.saved.ok()) << updated.saved.message();
  const std::vector<RememberedBook> after =
      BookMemory::Load(File("library.sqlite3")).memory.MostRecentFirst();
  EXPECT_EQ(after, updated.memory.MostRecentFirst());
  ASSERT_EQ(after.size(), kMaxRememberedBooks);
  EXPECT_EQ(after[0].key.book_id, "NEW");
  EXPECT_EQ(after[1].last_page, "book/again.htm");
  EXPECT_EQ(after[2].key.book_id, "B1");
  EXPECT_EQ(after.back().key.book_id, "B3");
}

// The former state file is taken in once, when the default database is
// made: its good lines become remembered books (both of its formats, the
// first line of a key, the first thousand keys) and books of the library;
// a damaged line loses only itself; the file itself stays as it was.
TEST_F(BookMemoryTest, TheFormerStateFileIsTakenInOnce) {
  const std::string header = "quire-book-memory 2\n";
  const std::string good = "ID\t1\t/p\tT\tbook/a.htm\t3\t1\t2\t3\t4\t0\t\t1\t2\n";
  const std::string other = "ID2\t2\t/q\tU\tbook/b.htm\t\t\t\t\t\t\t\t\t\n";
  struct Case {
    const char* why;
    std::string text;
    const char* message;  // nullptr: no problem
    std::size_t kept;     // of `good` and `other`
  };
  const Case kCases[] = {
      {"good lines", header + good + other, nullptr, 2},
      {"another program's file", "[General]\nzoom=2\n", "its first line is not", 0},
      {"empty", "", "its first line is not", 0},
      {"no first line, the books whole", good + other, "its first line is not", 2},
      {"a field missing", header + good + "ID\t1\t/p\tT\tpage\t3\t1\t2\t3\t4\t0\n" + other,
       "line 3 is damaged", 2},
      {"a size that is no number", header + "ID\tbig\t/p\tT\tp\t\t\t\t\t\t\t\n" + good, "line 2 is",
       1},
      {"an unknown escape", header + good + "I\\xD\t1\t/p\tT\tp\t\t\t\t\t\t\t\n", "line 3 is", 1},
      {"maximized neither 0 nor 1", header + "ID\t1\t/p\tT\tp\t\t1\t2\t3\t4\t2\t\n" + other,
       "line 2 is", 1},
      {"half a window", header + good + "ID\t1\t/p\tT\tp\t\t1\t2\t\t\t\t\n", "line 3 is", 1},
      {"a scale without a window", header + "ID\t1\t/p\tT\tp\t\t\t\t\t\t\t\t2\t\n" + good,
       "line 2 is", 1},
      {"a scale of zero", header + "ID\t1\t/p\tT\tp\t\t1\t2\t3\t4\t0\t\t0\t\n" + good, "line 2 is",
       1},
      {"a sequence position below -1", header + good + "ID\t1\t/p\tT\tp\t\t\t\t\t\t\t\t\t-2\n",
       "line 3 is", 1},
      {"a line cut short at the end", header + good + other + "ID3\t3\t/r", "line 4 is", 2},
      {"several bad lines", header + good + "junk\n\nmore junk\n" + other, "lines 3 and 5 are", 2},
  };
  int run = 0;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    const fs::path home = folder_ / std::to_string(run++);
    const Folders folders(home / "data", home / "state");
    const std::string legacy = BookMemory::LegacyFile();
    ASSERT_EQ(legacy, (home / "state/quire/books.tsv").string());
    Write(fs::relative(legacy, folder_).string(), row.text);

    const BookMemory::Loaded loaded = BookMemory::Load(BookMemory::DefaultFile());
    if (row.message == nullptr) {
      EXPECT_TRUE(loaded.problem.ok()) << loaded.problem.message();
    } else {
      EXPECT_TRUE(loaded.problem.IsCorruption());
      EXPECT_NE(loaded.problem.message().find(row.message), std::string::npos)
          << loaded.problem.message();
      EXPECT_NE(loaded.problem.message().find(legacy), std::string::npos);
    }
    EXPECT_EQ(loaded.memory.MostRecentFirst().size(), row.kept);

    // Once only: the database is there now; an update keeps what was taken
    // in and adds its own.
    const BookMemory::Updated updated = BookMemory::Update(
        BookMemory::DefaultFile(), [](BookMemory& memory) { memory.Remember(Book("NEW", 1)); });
    EXPECT_TRUE(updated.saved.ok()) << updated.saved.message();
    EXPECT_TRUE(updated.damage.ok()) << updated.damage.message();
    const BookMemory::Loaded after = BookMemory::Load(BookMemory::DefaultFile());
    EXPECT_TRUE(after.problem.ok()) << after.problem.message();
    EXPECT_EQ(after.memory.MostRecentFirst().size(), row.kept + 1);
    EXPECT_NE(after.memory.Find({"NEW", 1}), nullptr);
    EXPECT_EQ(Read(fs::relative(legacy, folder_).string()), row.text);
  }

  // Every field of both formats, most recent first.
  {
    const fs::path home = folder_ / "formats";
    const Folders folders(home / "data", home / "state");
    Write("formats/state/quire/books.tsv",
          "quire-book-memory 1\n"
          "OLD\t7\t/p/old.exe\tOld\teapp://book/b.htm\t3\t10\t20\t640\t480\t0\tTwo\n"
          "NEW\t8\t/p/n\\tew.exe\tNew\teapp://book/c.htm\t\t1\t2\t3\t4\t1\t\t2\t5\n");
    const BookMemory::Loaded loaded = BookMemory::Load(BookMemory::DefaultFile());
    ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
    ASSERT_EQ(loaded.memory.MostRecentFirst().size(), 2u);
    const RememberedBook& old = loaded.memory.MostRecentFirst()[0];
    EXPECT_EQ(old.key, (BookKey{"OLD", 7}));
    EXPECT_EQ(old.path, "/p/old.exe");
    EXPECT_EQ(old.title, "Old");
    EXPECT_EQ(old.last_page, "eapp://book/b.htm");
    EXPECT_EQ(old.last_page_title, "Two");
    EXPECT_EQ(old.text_size, 3);
    EXPECT_EQ(old.window, (WindowPlacement{10, 20, 640, 480, false, 0}));
    EXPECT_EQ(old.sequence_position, std::nullopt);
    const RememberedBook& later = loaded.memory.MostRecentFirst()[1];
    EXPECT_EQ(later.path, "/p/n\tew.exe");
    EXPECT_EQ(later.window, (WindowPlacement{1, 2, 3, 4, true, 2}));
    EXPECT_EQ(later.sequence_position, 5);
  }

  // A repeated key keeps its first line; past a thousand keys, the rest go.
  {
    const fs::path home = folder_ / "many";
    const Folders folders(home / "data", home / "state");
    std::string text = header + "ID\t100\t/p\tT\tbook/first.htm\t\t\t\t\t\t\t\t\t\n" +
                       "ID\t100\t/p\tT\tbook/again.htm\t\t\t\t\t\t\t\t\t\n";
    for (int i = 0; i < 1000; ++i) {
      text +=
          "B" + std::to_string(i) + "\t1\t/p" + std::to_string(i) + "\tT\tp\t\t\t\t\t\t\t\t\t\n";
    }
    Write("many/state/quire/books.tsv", text);
    const BookMemory::Loaded loaded = BookMemory::Load(BookMemory::DefaultFile());
    ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
    ASSERT_EQ(loaded.memory.MostRecentFirst().size(), kMaxRememberedBooks);
    EXPECT_EQ(loaded.memory.Find({"ID", 100})->last_page, "book/first.htm");
    EXPECT_NE(loaded.memory.Find({"B998", 1}), nullptr);
    EXPECT_EQ(loaded.memory.Find({"B999", 1}), nullptr);
  }

  // A database at another path (a test's, --state's) takes in nothing.
  {
    const fs::path home = folder_ / "elsewhere";
    const Folders folders(home / "data", home / "state");
    Write("elsewhere/state/quire/books.tsv", header + good);
    EXPECT_TRUE(BookMemory::Load(File("other.sqlite3")).memory.MostRecentFirst().empty());
  }
}

// What cannot be used: one message saying what and where, and the file (or
// what stands in its place) as it was; a damaged database set aside whole.
TEST_F(BookMemoryTest, UnusableDatabasesAreNamed) {
  fs::create_directory(folder_ / "a-folder");
  const BookMemory::Loaded folder = BookMemory::Load(File("a-folder"));
  EXPECT_TRUE(folder.problem.IsIoError());
  EXPECT_EQ(folder.problem.message(),
            "Cannot use the library \"" + File("a-folder") + "\": it is a folder, not a file");
  bool changed = false;
  const BookMemory::Updated into_folder =
      BookMemory::Update(File("a-folder"), [&changed](BookMemory&) { changed = true; });
  EXPECT_TRUE(into_folder.saved.IsIoError());
  EXPECT_FALSE(changed);
  EXPECT_TRUE(fs::is_directory(folder_ / "a-folder"));

  // A FIFO is neither read (which would wait for a writer) nor replaced.
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(BookMemory::Load(File("fifo")).problem.IsIoError());
  EXPECT_TRUE(BookMemory::Update(File("fifo"), [](BookMemory&) {}).saved.IsIoError());
  EXPECT_TRUE(fs::is_fifo(folder_ / "fifo"));

  // A damaged database (here the former text file in its place) is named
  // as damaged and nothing of it is used; the next update sets it aside,
  // whole, and begins a new one.
  const std::string text = "quire-book-memory 2\nID\t1\t/p\tT\tbook/a.htm\t\t\t\t\t\t\t\t\t\n";
  Write("damaged.sqlite3", text);
  Write("damaged.sqlite3.damaged", "an older damaged one");
  const BookMemory::Loaded damaged = BookMemory::Load(File("damaged.sqlite3"));
  EXPECT_TRUE(damaged.problem.IsIoError());
  EXPECT_EQ(damaged.problem.message(),
            "The library \"" + File("damaged.sqlite3") + "\" is damaged (file is not a database)");
  EXPECT_TRUE(damaged.memory.MostRecentFirst().empty());
  EXPECT_EQ(Read("damaged.sqlite3"), text);
  const BookMemory::Updated replaced =
      BookMemory::Update(File("damaged.sqlite3"), [](BookMemory& memory) {
        EXPECT_TRUE(memory.MostRecentFirst().empty());
        memory.Remember(Book("NEW", 1));
      });
  EXPECT_TRUE(replaced.saved.ok()) << replaced.saved.message();
  EXPECT_TRUE(replaced.damage.IsCorruption());
  EXPECT_EQ(replaced.damage.message(),
            "The library \"" + File("damaged.sqlite3") +
                "\" is damaged (file is not a database); it is kept as \"" +
                File("damaged.sqlite3.damaged") + "\" and a new library was begun");
  EXPECT_EQ(Read("damaged.sqlite3.damaged"), text);
  const BookMemory::Loaded begun = BookMemory::Load(File("damaged.sqlite3"));
  EXPECT_TRUE(begun.problem.ok()) << begun.problem.message();
  EXPECT_NE(begun.memory.Find({"NEW", 1}), nullptr);

  // A database that cannot be read is not written over: it may hold books.
  if (geteuid() != 0) {
    BookMemory memory;
    memory.Remember(Book("KEPT", 1));
    ASSERT_TRUE(memory.Save(File("private/library.sqlite3")).ok());
    fs::permissions(folder_ / "private/library.sqlite3", fs::perms::none);
    changed = false;
    const BookMemory::Updated unreadable = BookMemory::Update(
        File("private/library.sqlite3"), [&changed](BookMemory&) { changed = true; });
    EXPECT_TRUE(unreadable.saved.IsIoError());
    EXPECT_NE(unreadable.saved.message().find(File("private/library.sqlite3")), std::string::npos);
    EXPECT_FALSE(changed);
    fs::permissions(folder_ / "private/library.sqlite3",
                    fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(BookMemory::Load(File("private/library.sqlite3")).memory.Find({"KEPT", 1}), nullptr);
  }
}

// Another process holding the database's write lock past the wait: a clear
// failure, not a hang, and the memory untouched.
TEST_F(BookMemoryTest, ALockHeldTooLongFailsTheUpdate) {
  BookMemory memory;
  memory.Remember(Book("KEPT", 1));
  const std::string file = File("library.sqlite3");
  ASSERT_TRUE(memory.Save(file).ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    (void)!write(ready[1], locked ? "1" : "0", 1);
    sleep(60);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, '1');
  bool changed = false;
  const BookMemory::Updated updated = BookMemory::Update(file, [&changed](BookMemory& now) {
    changed = true;
    now.Forget({"KEPT", 1});
  });
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(updated.saved.IsIoError());
  EXPECT_NE(updated.saved.message().find("\"" + file + "\" is locked by another program"),
            std::string::npos)
      << updated.saved.message();
  EXPECT_NE(BookMemory::Load(file).memory.Find({"KEPT", 1}), nullptr);
}

// Reader processes open and close their books at the same moments while
// books are removed from the list: every update lands, none undoes another.
TEST_F(BookMemoryTest, UpdatesFromSeveralProcessesAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kBooksEach = 40;
  BookMemory seeded;
  for (int i = 0; i < kBooksEach; ++i) seeded.Remember(Book("GONE" + std::to_string(i), 1));
  ASSERT_TRUE(seeded.Save(File("library.sqlite3")).ok());
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child != 0) {
      children.push_back(child);
      continue;
    }
    bool all_saved = true;
    for (int i = 0; i < kBooksEach; ++i) {
      const std::string id = "P" + std::to_string(process) + "-" + std::to_string(i);
      all_saved &= BookMemory::Update(File("library.sqlite3"), [&](BookMemory& memory) {
                     memory.Remember(Book(id, 1));
                     // The first process is also the library window, removing.
                     if (process == 0) memory.Forget({"GONE" + std::to_string(i), 1});
                   }).saved.ok();
    }
    _exit(all_saved ? 0 : 1);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const BookMemory::Loaded loaded = BookMemory::Load(File("library.sqlite3"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  EXPECT_EQ(loaded.memory.MostRecentFirst().size(),
            static_cast<std::size_t>(kProcesses * kBooksEach));
  for (int process = 0; process < kProcesses; ++process) {
    for (int i = 0; i < kBooksEach; ++i) {
      const std::string id = "P" + std::to_string(process) + "-" + std::to_string(i);
      EXPECT_NE(loaded.memory.Find({id, 1}), nullptr) << id;
    }
    // Each process's books in the order it read them.
    const auto& books = loaded.memory.MostRecentFirst();
    const auto position = [&books, process](int i) {
      const std::string id = "P" + std::to_string(process) + "-" + std::to_string(i);
      return std::find_if(books.begin(), books.end(),
                          [&id](const RememberedBook& book) { return book.key.book_id == id; });
    };
    for (int i = 1; i < kBooksEach; ++i) EXPECT_LT(position(i), position(i - 1));
  }
  for (int i = 0; i < kBooksEach; ++i) {
    EXPECT_EQ(loaded.memory.Find({"GONE" + std::to_string(i), 1}), nullptr);
  }
}

TEST_F(BookMemoryTest, AFailedSaveLeavesTheFileAsItWas) {
  BookMemory memory;
  memory.Remember(Book("ID", 1));
  // The data folder's place is taken by a file: nothing can be written.
  Write("blocked", "a file");
  const Status blocked = memory.Save(File("blocked/quire/library.sqlite3"));
  EXPECT_TRUE(blocked.IsIoError());
  EXPECT_NE(blocked.message().find("blocked/quire/library.sqlite3"), std::string::npos);
  EXPECT_NE(blocked.message().find("Not a directory"), std::string::npos) << blocked.message();
  EXPECT_EQ(Read("blocked"), "a file");
  // A folder where the file should be: the message says so; the folder stays.
  fs::create_directory(folder_ / "library.sqlite3");
  const Status into_folder = memory.Save(File("library.sqlite3"));
  EXPECT_EQ(into_folder.message(), "Cannot use the library \"" + File("library.sqlite3") +
                                       "\": it is a folder, not a file");
  EXPECT_TRUE(fs::is_directory(folder_ / "library.sqlite3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST(BookMemoryFileTest, LivesInTheDataFolderAndWasInTheStateFolder) {
  struct Case {
    const char* data;  // nullptr: unset
    const char* state;
    const char* home;
    const char* file;
    const char* legacy;
  };
  const Case kCases[] = {
      {"/data", "/state", "/home/me", "/data/quire/library.sqlite3", "/state/quire/books.tsv"},
      {nullptr, nullptr, "/home/me", "/home/me/.local/share/quire/library.sqlite3",
       "/home/me/.local/state/quire/books.tsv"},
      {"relative", "relative/state", "/home/me", "/home/me/.local/share/quire/library.sqlite3",
       "/home/me/.local/state/quire/books.tsv"},
      {"", "", "/home/me", "/home/me/.local/share/quire/library.sqlite3",
       "/home/me/.local/state/quire/books.tsv"},
      {nullptr, nullptr, nullptr, "", ""},
  };
  const Folders keep("/", "/");  // restored at the end
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.file);
    row.data ? setenv("XDG_DATA_HOME", row.data, 1) : unsetenv("XDG_DATA_HOME");
    row.state ? setenv("XDG_STATE_HOME", row.state, 1) : unsetenv("XDG_STATE_HOME");
    row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
    EXPECT_EQ(BookMemory::DefaultFile(), row.file);
    EXPECT_EQ(BookMemory::LegacyFile(), row.legacy);
  }
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quire
