// SIGTERM, SIGINT and SIGHUP stop quire-tool and the reader cleanly: the
// book's temporary folder, with the movies written into it, is removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire::tool {
namespace {

namespace fs = std::filesystem;
using testing::ToolRunner;

bool HoldsATempFolder(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    if (fs::exists(entry.path() / ".quire-lock")) return true;
  }
  return false;
}

// Runs `program` with `args` and `environment` (TMPDIR set to `tmp`), its
// standard output a pipe nobody reads; once its temporary folder exists,
// sends `signal` and returns how the program ended (-1: it never made the
// folder).
int StopOnceTheFolderExists(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const fs::path& tmp,
                            int signal) {
  fs::create_directories(tmp);
  int output[2];
  if (pipe(output) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    setenv("TMPDIR", tmp.c_str(), 1);
    for (const std::string& pair : environment) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(output[1]);
  bool made = false;
  for (int i = 0; i < 1200 && !made; ++i) {
    made = HoldsATempFolder(tmp);
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, made ? signal : SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(output[0]);
  if (!made) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

class SignalTest : public ::testing::Test {
 protected:
  // A book whose page names a movie and is too large for a pipe's buffer,
  // so that `cat` still runs, the movie written, when the signal comes.
  std::string Book() {
    BookSettings settings;
    settings.BookId = "5161A1";
    return runner_.WriteBook(
        "signal.exe",
        {StoredFile{"book/index.htm",
                    "<param name=movie value=clip.swf>" + std::string(4 << 20, 'x'), "*", "*", ""},
         StoredFile{"book/clip.swf", "FWS movie", "", "", ""}},
        settings);
  }
  ToolRunner runner_;
};

TEST_F(SignalTest, ToolRemovesItsTemporaryFolder) {
  const std::string book = Book();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path tmp = runner_.folder() / ("tmp" + std::to_string(signal));
    const int status =
        StopOnceTheFolderExists(std::string(QUIRE_BINARY_DIR) + "/tools/quire-tool/quire-tool",
                                {"cat", book, "book/index.htm"}, {}, tmp, signal);
    EXPECT_EQ(status, 128 + signal);
    EXPECT_FALSE(HoldsATempFolder(tmp));
  }
}

TEST_F(SignalTest, ReaderWindowRemovesItsTemporaryFolder) {
  if (!fs::exists(std::string(QUIRE_BINARY_DIR) + "/app/quire")) GTEST_SKIP() << "no GUI build";
  const std::string book = Book();
  const fs::path runtime = runner_.folder() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::vector<std::string> environment = {
      "QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1",
      "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu", "XDG_RUNTIME_DIR=" + runtime.string(),
      "XDG_STATE_HOME=" + (runner_.folder() / "state").string()};
  const fs::path tmp = runner_.folder() / "tmp-reader";
  const int status = StopOnceTheFolderExists(std::string(QUIRE_BINARY_DIR) + "/app/quire", {book},
                                             environment, tmp, SIGTERM);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_FALSE(HoldsATempFolder(tmp));
}

TEST_F(SignalTest, ReaderStoppedDuringItsStartMessageEnds) {
  // The book's start message is a box with its own loop, shown before the
  // window's loop starts; offscreen nobody closes it. A signal meanwhile
  // must end the program, not only the box.
  const std::string quire = std::string(QUIRE_BINARY_DIR) + "/app/quire";
  if (!fs::exists(quire)) GTEST_SKIP() << "no GUI build";
  BookSettings settings;
  settings.BookId = "5161A2";
  settings.ShowIntro = true;
  settings.StartMessage = "Welcome";
  const std::string book = runner_.WriteBook(
      "message.exe", {StoredFile{"book/index.htm", "<p>Home", "*", "*", ""}}, settings);
  const fs::path runtime = runner_.folder() / "runtime-message";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", (runner_.folder() / "state").c_str(), 1);
    execl(quire.c_str(), quire.c_str(), book.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Time for the box to come up; a signal that comes earlier ends the
  // program too.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 400 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the reader went on after SIGTERM";
  }
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
      << status;
}

}  // namespace
}  // namespace quire::tool
