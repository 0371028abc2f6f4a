#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "reader/TempFolders.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

class TempFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quire-temp-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A folder made by another process that then ends without removing it,
  // as a killed run leaves it.
  std::string FolderOfADeadRun() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
      auto folder = MakeTempFolder(root_, "DEADBEEF");
      const std::string path = folder.ok() ? *folder : "";
      (void)!write(pipe_ends[1], path.data(), path.size());
      _exit(0);  // no clean-up, as SIGKILL
    }
    close(pipe_ends[1]);
    char buffer[4096];
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
  }

  std::string root_;
};

TEST_F(TempFoldersTest, ADeadRunsFolderIsRemovedAndALiveOneKept) {
  const std::string dead = FolderOfADeadRun();
  ASSERT_FALSE(dead.empty());
  std::ofstream(dead + "/movie.swf") << "FWS";
  ASSERT_TRUE(fs::exists(dead));

  auto live = MakeTempFolder(root_, "LIVE");
  ASSERT_TRUE(live.ok()) << live.status().message();
  EXPECT_FALSE(fs::exists(dead)) << "the next run removes a dead run's folder";

  // Neither a second sweep nor another run's folder touch a live folder.
  RemoveAbandonedTempFolders(root_);
  auto other = MakeTempFolder(root_, "OTHER");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(fs::exists(*live + "/.quire-lock"));
  EXPECT_TRUE(fs::exists(*other));

  RemoveTempFolder(*live);
  EXPECT_FALSE(fs::exists(*live));
  RemoveAllTempFolders();
  EXPECT_FALSE(fs::exists(*other));
}

TEST_F(TempFoldersTest, FoldersThatAreNotOursAreLeftAlone) {
  // Our naming without our lock file, another naming with one, and a link
  // named like ours that points at a dead run's folder elsewhere.
  fs::create_directory(root_ + "/BOOK.abc123");
  std::ofstream(root_ + "/BOOK.abc123/keep") << "keep";
  fs::create_directory(root_ + "/not-ours");
  std::ofstream(root_ + "/not-ours/.quire-lock") << "";
  const fs::path elsewhere = root_ + "/elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory(elsewhere / "X.abc123");
  std::ofstream(elsewhere / "X.abc123" / ".quire-lock") << "";
  fs::create_directory_symlink(elsewhere / "X.abc123", root_ + "/LINK.abc123");

  RemoveAbandonedTempFolders(root_);
  EXPECT_TRUE(fs::exists(root_ + "/BOOK.abc123/keep"));
  EXPECT_TRUE(fs::exists(root_ + "/not-ours"));
  EXPECT_TRUE(fs::exists(elsewhere / "X.abc123" / ".quire-lock"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/LINK.abc123"));
}

}  // namespace
}  // namespace quire
