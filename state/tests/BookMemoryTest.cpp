// BookMemory: the state file's round trip, its keys, its limit, damaged and
// unwritable files, updates from several processes at once, and where it
// lives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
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
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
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
  RememberedBook odd = Book("00FF", 123456789012, "book/tab\there\\and\nnew line\r.htm");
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
  ASSERT_TRUE(memory.Save(File("sub/dir/books.tsv")).ok());
  const BookMemory::Loaded loaded = BookMemory::Load(File("sub/dir/books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  EXPECT_EQ(loaded.memory.MostRecentFirst(), (std::vector<RememberedBook>{placed, plain, odd}));
  // Nothing is left beside the file but its lock.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / "sub/dir")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"books.tsv", "books.tsv.lock"}));
}

// The first format's lines (twelve fields, no scale, no sequence position)
// still load, beside lines of the second.
TEST_F(BookMemoryTest, FilesOfTheFirstFormatStillLoad) {
  Write("books.tsv",
        "quire-book-memory 1\n"
        "OLD\t7\t/p/old.exe\tOld\teapp://book/b.htm\t3\t10\t20\t640\t480\t0\tTwo\n"
        "NEW\t8\t/p/new.exe\tNew\teapp://book/c.htm\t\t1\t2\t3\t4\t1\t\t2\t5\n");
  const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  const RememberedBook* old = loaded.memory.Find({"OLD", 7});
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->last_page, "eapp://book/b.htm");
  EXPECT_EQ(old->last_page_title, "Two");
  EXPECT_EQ(old->window, (WindowPlacement{10, 20, 640, 480, false, 0}));
  EXPECT_EQ(old->sequence_position, std::nullopt);
  const RememberedBook* later = loaded.memory.Find({"NEW", 8});
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->window, (WindowPlacement{1, 2, 3, 4, true, 2}));
  EXPECT_EQ(later->sequence_position, 5);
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
  ASSERT_TRUE(memory.Save(File("books.tsv")).ok());
  EXPECT_EQ(BookMemory::Load(File("books.tsv")).memory.MostRecentFirst(), memory.MostRecentFirst());
}

// A file edited by hand may repeat a book or hold more than the limit: the
// first line of each key counts, and the first thousand keys.
TEST_F(BookMemoryTest, LoadKeepsTheFirstLineOfAKeyAndTheFirstThousand) {
  const auto line_of = [this](const RememberedBook& book) {
    BookMemory one;
    one.Remember(book);
    EXPECT_TRUE(one.Save(File("one.tsv")).ok());
    const std::string text = Read("one.tsv");
    return text.substr(text.find('\n') + 1);
  };
  std::string text = "quire-book-memory 1\n";
  text += line_of(Book("ID", 100, "book/first.htm"));
  text += line_of(Book("ID", 100, "book/again.htm"));
  text += line_of(Book("ID", 200, "book/other-size.htm"));
  const std::string each = line_of(Book("TOKEN", 1));
  for (int i = 0; i < 1000; ++i) {
    std::string line = each;
    for (std::size_t at; (at = line.find("TOKEN")) != std::string::npos;) {
      line.replace(at, 5, "B" + std::to_string(i));
    }
    text += line;
  }
  Write("books.tsv", text);
  const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  ASSERT_EQ(loaded.memory.MostRecentFirst().size(), kMaxRememberedBooks);
  EXPECT_EQ(loaded.memory.Find({"ID", 100})->last_page, "book/first.htm");
  EXPECT_EQ(loaded.memory.Find({"ID", 200})->last_page, "book/other-size.htm");
  EXPECT_NE(loaded.memory.Find({"B997", 1}), nullptr);
  EXPECT_EQ(loaded.memory.Find({"B998", 1}), nullptr);
}

// A damaged line loses only itself: the good lines around it are used, the
// message names the bad ones, and an update keeps the good ones.
TEST_F(BookMemoryTest, DamagedLinesAreSkippedAndTheOthersKept) {
  const std::string header = "quire-book-memory 2\n";
  const std::string good = "ID\t1\t/p\tT\tbook/a.htm\t3\t1\t2\t3\t4\t0\t\t1\t2\n";
  const std::string other = "ID2\t2\t/q\tU\tbook/b.htm\t\t\t\t\t\t\t\t\t\n";
  struct Case {
    const char* why;
    std::string text;
    const char* message;
    std::size_t kept;  // of `good` and `other`
  };
  const Case kCases[] = {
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
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.why);
    Write("books.tsv", row.text);
    const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
    EXPECT_TRUE(loaded.problem.IsCorruption());
    EXPECT_NE(loaded.problem.message().find(row.message), std::string::npos)
        << loaded.problem.message();
    EXPECT_NE(loaded.problem.message().find(File("books.tsv")), std::string::npos);
    EXPECT_EQ(loaded.memory.MostRecentFirst().size(), row.kept);

    // An update keeps the good lines, adds its own and leaves the bad out.
    const BookMemory::Updated updated = BookMemory::Update(
        File("books.tsv"), [](BookMemory& memory) { memory.Remember(Book("NEW", 1)); });
    EXPECT_TRUE(updated.saved.ok()) << updated.saved.message();
    EXPECT_EQ(updated.damage.message(), loaded.problem.message());
    const BookMemory::Loaded after = BookMemory::Load(File("books.tsv"));
    EXPECT_TRUE(after.problem.ok()) << after.problem.message();
    EXPECT_EQ(after.memory.MostRecentFirst().size(), row.kept + 1);
    EXPECT_NE(after.memory.Find({"NEW", 1}), nullptr);
  }
  // Ten bad lines are named, the rest counted; blank lines are no damage.
  std::string junk;
  for (int i = 0; i < 12; ++i) junk += "junk\n\n";
  Write("books.tsv", header + good + junk);
  EXPECT_NE(BookMemory::Load(File("books.tsv"))
                .problem.message()
                .find("lines 3, 5, 7, 9, 11, 13, 15, 17, 19, 21 and 2 more are damaged"),
            std::string::npos);

  const BookMemory::Loaded missing = BookMemory::Load(File("none.tsv"));
  EXPECT_TRUE(missing.problem.ok());
  EXPECT_TRUE(missing.memory.MostRecentFirst().empty());
}

// What cannot be read or written: one message saying what and where, and
// the file (or what stands in its place) as it was.
TEST_F(BookMemoryTest, UnreadableOrUnwritablePlacesAreNamed) {
  fs::create_directory(folder_ / "a-folder");
  const BookMemory::Loaded folder = BookMemory::Load(File("a-folder"));
  EXPECT_TRUE(folder.problem.IsIoError());
  EXPECT_EQ(folder.problem.message(),
            "Cannot read \"" + File("a-folder") + "\": it is a folder, not a file");
  const BookMemory::Updated into_folder =
      BookMemory::Update(File("a-folder"), [](BookMemory& memory) {
        memory.Forget({"X", 1});
      });
  EXPECT_EQ(into_folder.saved.message(),
            "Cannot write \"" + File("a-folder") + "\": it is a folder, not a file");
  EXPECT_TRUE(fs::is_directory(folder_ / "a-folder"));

  // A FIFO is neither read (which would wait for a writer) nor replaced.
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(BookMemory::Load(File("fifo")).problem.IsIoError());
  EXPECT_TRUE(BookMemory::Update(File("fifo"), [](BookMemory&) {}).saved.IsIoError());
  EXPECT_TRUE(fs::is_fifo(folder_ / "fifo"));

  // A file that cannot be read is not written over: it may hold books.
  if (geteuid() != 0) {
    Write("private.tsv", "quire-book-memory 2\n");
    fs::permissions(folder_ / "private.tsv", fs::perms::none);
    bool changed = false;
    const BookMemory::Updated unreadable =
        BookMemory::Update(File("private.tsv"), [&changed](BookMemory&) { changed = true; });
    EXPECT_TRUE(unreadable.saved.IsIoError());
    EXPECT_NE(unreadable.saved.message().find("Permission denied"), std::string::npos);
    EXPECT_FALSE(changed);
    fs::permissions(folder_ / "private.tsv", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Read("private.tsv"), "quire-book-memory 2\n");
  }
}

// Another process holding the lock past the wait: a clear failure, not a
// hang, and the file untouched.
TEST_F(BookMemoryTest, ALockHeldTooLongFailsTheUpdate) {
  BookMemory memory;
  memory.Remember(Book("KEPT", 1));
  ASSERT_TRUE(memory.Save(File("books.tsv")).ok());
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int lock = open(File("books.tsv.lock").c_str(), O_RDWR);
    flock(lock, LOCK_EX);
    sleep(60);
    _exit(0);
  }
  // The holder has the lock once a try of our own fails.
  const int probe = open(File("books.tsv.lock").c_str(), O_RDWR);
  while (flock(probe, LOCK_EX | LOCK_NB) == 0) {
    flock(probe, LOCK_UN);
    usleep(10'000);
  }
  close(probe);
  const BookMemory::Updated updated =
      BookMemory::Update(File("books.tsv"), [](BookMemory& changed) {
        changed.Forget({"KEPT", 1});
      });
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(updated.saved.IsIoError());
  EXPECT_NE(updated.saved.message().find("books.tsv.lock\": another process has held it"),
            std::string::npos)
      << updated.saved.message();
  EXPECT_NE(BookMemory::Load(File("books.tsv")).memory.Find({"KEPT", 1}), nullptr);
}

// Reader processes open and close their books at the same moments while
// books are removed from the list: every update lands, none undoes another.
TEST_F(BookMemoryTest, UpdatesFromSeveralProcessesAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kBooksEach = 40;
  BookMemory seeded;
  for (int i = 0; i < kBooksEach; ++i) seeded.Remember(Book("GONE" + std::to_string(i), 1));
  ASSERT_TRUE(seeded.Save(File("books.tsv")).ok());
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
      all_saved &= BookMemory::Update(File("books.tsv"), [&](BookMemory& memory) {
                     memory.Remember(Book(id, 1));
                     // The first process is also the start window, removing.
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
  const BookMemory::Loaded loaded = BookMemory::Load(File("books.tsv"));
  ASSERT_TRUE(loaded.problem.ok()) << loaded.problem.message();
  EXPECT_EQ(loaded.memory.MostRecentFirst().size(),
            static_cast<std::size_t>(kProcesses * kBooksEach));
  for (int process = 0; process < kProcesses; ++process) {
    for (int i = 0; i < kBooksEach; ++i) {
      const std::string id = "P" + std::to_string(process) + "-" + std::to_string(i);
      EXPECT_NE(loaded.memory.Find({id, 1}), nullptr) << id;
    }
  }
  for (int i = 0; i < kBooksEach; ++i) {
    EXPECT_EQ(loaded.memory.Find({"GONE" + std::to_string(i), 1}), nullptr);
  }
}

TEST_F(BookMemoryTest, AFailedSaveLeavesTheFileAsItWas) {
  BookMemory memory;
  memory.Remember(Book("ID", 1));
  // The state folder's place is taken by a file: nothing can be written.
  Write("blocked", "a file");
  const Status blocked = memory.Save(File("blocked/quire/books.tsv"));
  EXPECT_TRUE(blocked.IsIoError());
  EXPECT_NE(blocked.message().find("blocked/quire/books.tsv"), std::string::npos);
  EXPECT_EQ(Read("blocked"), "a file");
  EXPECT_NE(blocked.message().find("Not a directory"), std::string::npos) << blocked.message();
  // A folder where the file should be: the message says so; the folder stays.
  fs::create_directory(folder_ / "books.tsv");
  const Status into_folder = memory.Save(File("books.tsv"));
  EXPECT_EQ(into_folder.message(),
            "Cannot write \"" + File("books.tsv") + "\": it is a folder, not a file");
  EXPECT_TRUE(fs::is_directory(folder_ / "books.tsv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST(BookMemoryFileTest, LivesUnderTheStateFolder) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    const char* file;
  };
  const Case kCases[] = {
      {"/state", "/home/me", "/state/quire/books.tsv"},
      {nullptr, "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {"relative/state", "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {"", "/home/me", "/home/me/.local/state/quire/books.tsv"},
      {nullptr, nullptr, ""},
  };
  const std::string saved_state = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.file);
    row.state ? setenv("XDG_STATE_HOME", row.state, 1) : unsetenv("XDG_STATE_HOME");
    row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
    EXPECT_EQ(BookMemory::DefaultFile(), row.file);
  }
  saved_state.empty() ? unsetenv("XDG_STATE_HOME")
                      : setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quire
