#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/DetachedProcess.h"

namespace quire {
namespace {

std::string WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("end\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(no answer)";
}

// A reader started for another book holds nothing of the one that started
// it (the web engine's sockets and files kept its helpers alive), and it is
// not left as a child to be waited for.
TEST(DetachedProcessTest, InheritsOnlyTheStandardStreamsAndIsNobodysChild) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("quire-detached-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Descriptors without close-on-exec, as a library may leave them, at
  // numbers the shell below does not use for itself.
  const int file = open("/dev/null", O_RDONLY);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(dup2(file, 50), 50);
  ASSERT_EQ(dup2(pipe_ends[1], 51), 51);

  const std::filesystem::path out = folder / "descriptors";
  const Status started = StartDetachedProcess(
      "/bin/sh",
      {"-c", "ls /proc/$$/fd > '" + out.string() + "'; echo end >> '" + out.string() + "'"});
  ASSERT_TRUE(started.ok()) << started.message();
  const std::string descriptors = "\n" + WaitForFile(out);
  for (const char* standard : {"\n0\n", "\n1\n", "\n2\n"}) {
    EXPECT_NE(descriptors.find(standard), std::string::npos) << descriptors;
  }
  for (const char* inherited : {"\n50\n", "\n51\n"}) {
    EXPECT_EQ(descriptors.find(inherited), std::string::npos) << descriptors;
  }
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);

  close(file);
  close(50);
  close(51);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  std::filesystem::remove_all(folder);
}

TEST(DetachedProcessTest, AProgramThatCannotStartIsNamed) {
  const Status started = StartDetachedProcess("/no/such/reader", {"book.exe"});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.message().find("/no/such/reader"), std::string::npos) << started.message();
}

}  // namespace
}  // namespace quire
