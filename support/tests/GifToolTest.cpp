// quire-tool gif: one line per frame, or the loader's message and status 1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "support/Sha256.h"
#include "support/tests/GifTestSupport.h"
#include "support/tests/GiflibReference.h"

namespace quire {
namespace {

// Holds the exit status, or -1 when the tool did not exit normally or no scratch folder was made,
// along with everything the tool wrote to stdout and stderr.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// A folder of this run's own, removed with everything in it: test programs
// run side by side, and none leaves a file behind.
class ScratchFolder {
 public:
  // mkdtemp fills in the XXXXXX suffix in place and creates the folder. On failure path_ stays
  // empty.
  ScratchFolder() {
    std::string pattern = ::testing::TempDir() + "gif-tool.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The error_code overload keeps remove_all from throwing out of the destructor. Nothing is
  // removed when the folder was never made.
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs the built tool through the shell with each path in single quotes, stdin from /dev/null and
// both outputs sent to files. The files are read inside the return statement, before the folder
// and its files are removed.
ToolRun RunGifTool(const std::string& path) {
  const ScratchFolder folder;
  if (folder.path().empty()) return {-1, "", "mkdtemp failed"};
  const auto out = folder.path() / "gif-tool.out";
  const auto err = folder.path() / "gif-tool.err";
  const std::string command = "'" + std::string(QUIRE_BINARY_DIR) +
                              "/tools/quire-tool/quire-tool' gif '" + path + "' >'" + out.string() +
                              "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  auto slurp = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // std::system returns a wait status, so the exit code is taken only when the process exited
  // normally.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(GifToolTest, ListsEveryFrameWithTheDigestOfItsIndices) {
  const std::string name = "local-tables.gif";
  const auto reference = testing::DecodeWithGiflib(testing::ReadFixture(name));
  ASSERT_TRUE(reference.ok);
  const int delays[] = {2, 25, 30};  // delay times 25, 250 and 400 (capped)
  // Each expected line holds the frame number, width, height, Delay() and the SHA-256 of the
  // frame's indices as giflib decodes them, separated by tabs.
  std::string expected;
  for (std::size_t i = 0; i < reference.images.size(); ++i) {
    const auto& image = reference.images[i];
    expected += std::to_string(i) + "\t" + std::to_string(image.width) + "\t" +
                std::to_string(image.height) + "\t" + std::to_string(delays[i]) + "\t" +
                Sha256Hex(std::string(image.indices.begin(), image.indices.end())) + "\n";
  }
  const ToolRun run = RunGifTool(std::string(QUIRE_TEST_DATA_DIR) + "/support/gif/" + name);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

TEST(GifToolTest, FailuresPrintTheMessageAndExitWithOne) {
  const ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::filesystem::path damaged = folder.path() / "bad.gif";
  // The stray "X" sits where the next block's introducer belongs. The message prints that byte,
  // 0x58, in hex after a dollar sign.
  std::ofstream(damaged, std::ios::binary)
      << testing::GifBuilder().Pixels(2, 2, {1, 2, 3, 0}).Raw("X").Trailer();
  struct Case {
    const char* why;
    std::string path;
    std::string err;
  };
  // Both a decoding error and a file that cannot be opened end with status 1, the message on
  // stderr after the tool's name, and nothing on stdout.
  const Case kCases[] = {
      {"a damaged file", damaged.string(), "quire-tool: Invalid GIF format seperator: $58\n"},
      {"a missing file", "/nonexistent/x.gif", "quire-tool: cannot open /nonexistent/x.gif\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    const ToolRun run = RunGifTool(row.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace quire
