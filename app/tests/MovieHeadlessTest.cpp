// The headless modes on books with Flash movies, run as a user runs them:
// --time-load and --screenshot wait for the movie's first frame; a movie
// that never draws holds them 15 seconds at most, with a note.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/tests/LibraryMovieBook.h"
#include "browser/tests/SwfWriter.h"
#include "tools/quire-tool/tests/ToolRunner.h"

namespace quire {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tool::testing::ToolOutput;
using tool::testing::ToolRunner;

// Fixture for the headless-mode tests; every test writes under folder_, which carries the process
// id so that concurrent test processes keep apart, and TearDown removes the whole folder.
class MovieHeadlessTest : public ::testing::Test {
 protected:
  // Packs a book whose start page shows `movie` at the page's top left,
  // directly or (`framed`) in a frame filling the page.
  std::string PackBook(const std::string& name, const std::string& movie, bool framed = false) {
    // Each book gets its own subfolder of folder_, so the two books packed in one test's loop
    // don't overwrite each other.
    const std::filesystem::path site = folder_ / name / "site";
    std::filesystem::create_directories(site / "book");
    // Binary mode keeps the movie bytes exactly as given, and the temporary stream closes at the
    // end of the statement, before pack reads the file.
    std::ofstream(site / "book/intro.swf", std::ios::binary) << movie;
    // When framed, the object page becomes movie.htm and index.htm is the frameset; otherwise the
    // object page is the start page. margin:0 puts the 200x100 object at the origin, which the
    // pixel checks rely on.
    std::ofstream(site / (framed ? "book/movie.htm" : "book/index.htm"))
        << "<html><body style='margin:0'><object width=200 height=100>"
           "<param name=movie value=intro.swf></object></body></html>";
    if (framed) {
      std::ofstream(site / "book/index.htm")
          << "<html><frameset rows='100%' border=0><frame src=movie.htm marginwidth=0 "
             "marginheight=0 frameborder=0></frameset></html>";
    }
    const std::filesystem::path settings = folder_ / name / "book.settings";
    // Every file the book includes is listed, so movie.htm is added only when framed; the 400x300
    // window is larger than the movie.
    std::ofstream(settings) << "File=book/index.htm\nFile=book/intro.swf\n"
                            << (framed ? "File=book/movie.htm\n" : "")
                            << "WindowWidth=400\nWindowHeight=300\n";
    std::string book = (folder_ / name / "book.exe").string();
    const ToolOutput packed = runner_.Run({"pack", settings.string(), site.string(), book});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failed pack is reported and the path is still returned.
    EXPECT_EQ(packed.status, 0) << packed.err;
    return book;
  }

  ToolOutput RunQuire(const std::vector<std::string>& arguments) {
    // env sets these variables for quire alone: the offscreen platform lets it run without a
    // display, and the second turns off the web engine's sandbox.
    std::vector<std::string> line = {"QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1",
                                     std::string(QUIRE_BINARY_DIR) + "/app/quire"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return runner_.RunProgram("/usr/bin/env", line);
  }

  // A one-frame movie the size of the object, with a green background of 200, the colour the
  // screenshot checks look for.
  static std::string GreenMovie() {
    testing::SwfWriter movie(200, 100);
    movie.SetBackground({0, 200, 0});
    movie.ShowFrame();
    return movie.Bytes(testing::SwfCompression::kZlib);
  }

  ToolRunner runner_;
  std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() / ("quire-movie-headless-" + std::to_string(getpid()));
  void TearDown() override { std::filesystem::remove_all(folder_); }
};

TEST_F(MovieHeadlessTest, TimeLoadAndScreenshotWaitForTheFirstFrame) {
  // Both layouts must pass, so the wait for the first frame has to cover a movie inside a child
  // frame too.
  for (const bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "the movie in a frame" : "the movie in the page");
    const std::string name = framed ? "framed" : "green";
    const std::string book = PackBook(name, GreenMovie(), framed);
    const ToolOutput timed = RunQuire({"--time-load", book});
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_THAT(timed.out, HasSubstr("first movie frame after "));

    const std::string shot = (folder_ / name / "shot.png").string();
    const ToolOutput shown = RunQuire({"--screenshot", shot, book});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The movie's background where the <object> is.
    const QRgb pixel = image.pixel(100, 50);
    // (100, 50) is the centre of the 200x100 object; the tolerance of 24 allows small colour
    // shifts, so green 190 passes and 170 fails.
    EXPECT_LT(std::abs(qGreen(pixel) - 200), 24) << std::hex << pixel;
    EXPECT_LT(qRed(pixel), 24) << std::hex << pixel;
  }
}

// Real library movies, embedded as their libraries embed them, draw in the
// screenshot and call their pages before it is taken.
TEST_F(MovieHeadlessTest, LibraryMoviesDrawAndCallTheirPages) {
  const std::filesystem::path site = folder_ / "libraries" / "site";
  const std::filesystem::path settings = folder_ / "libraries" / "book.settings";
  // Without the library movies the test is skipped rather than failed.
  if (!testing::WriteLibraryMovieBook(site, settings)) {
    GTEST_SKIP() << "The library movies are missing: scripts/install-deps test fetches them";
  }
  const std::string book = (folder_ / "libraries" / "book.exe").string();
  const ToolOutput packed = runner_.Run({"pack", settings.string(), site.string(), book});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // A pixel is near a colour when each of red, green and blue differs from it by less than 24.
  const auto near = [](QRgb pixel, testing::SwfColor colour) {
    return std::abs(qRed(pixel) - colour.red) < 24 && std::abs(qGreen(pixel) - colour.green) < 24 &&
           std::abs(qBlue(pixel) - colour.blue) < 24;
  };
  for (const testing::LibraryMoviePage& page : testing::kLibraryMoviePages) {
    SCOPED_TRACE(page.name);
    // One shot path serves every page; each run overwrites the file before it is read.
    const std::string shot = (folder_ / "libraries" / "shot.png").string();
    const ToolOutput shown = RunQuire({"--screenshot", shot, "--page", page.name, book});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.err, Not(HasSubstr("did not draw"))) << shown.err;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The corner 5 pixels in from the bottom right must show kHeardColour; any other colour means
    // the page heard nothing from its movie.
    const QRgb corner = image.pixel(image.width() - 5, image.height() - 5);
    EXPECT_TRUE(near(corner, testing::kHeardColour))
        << "the page heard nothing: " << std::hex << corner;
    // Only pages flagged green_movie show the test's green at (50, 50).
    if (page.green_movie) {
      EXPECT_TRUE(near(image.pixel(50, 50), {0, 200, 0})) << std::hex << image.pixel(50, 50);
    }
  }
}

TEST_F(MovieHeadlessTest, AMovieThatNeverDrawsHoldsTheShotFifteenSecondsAtMost) {
  // "FWS" and then nothing the player can read.
  const std::string book = PackBook("broken", std::string("FWS\x0a\xff\xff\xff\x7f", 8));
  const ToolOutput shown = RunQuire({"--screenshot", (folder_ / "shot.png").string(), book});
  // A movie that never draws still exits 0 and writes the shot after the wait; only the note on
  // stderr reports it.
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.err, HasSubstr("movies did not draw within 15 seconds"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "shot.png"));
}

// The book is packed by hand because PackBook always adds a movie.
TEST_F(MovieHeadlessTest, APageWithoutMoviesReportsNoFrame) {
  const std::filesystem::path site = folder_ / "plain" / "site";
  std::filesystem::create_directories(site / "book");
  std::ofstream(site / "book/index.htm") << "<html><body>Text</body></html>";
  std::ofstream(folder_ / "plain" / "book.settings") << "File=book/index.htm\n";
  const std::string book = (folder_ / "plain" / "book.exe").string();
  ASSERT_EQ(
      runner_.Run({"pack", (folder_ / "plain" / "book.settings").string(), site.string(), book})
          .status,
      0);
  const ToolOutput timed = RunQuire({"--time-load", book});
  EXPECT_EQ(timed.status, 0) << timed.err;
  // With no movie, --time-load prints nothing mentioning a movie, neither a frame time nor a wait.
  EXPECT_THAT(timed.out, Not(HasSubstr("movie")));
}

}  // namespace
}  // namespace quire
