/*
 * Tests loading the theme library through a LibraryLoader, so no real library is touched, and the
 * rule that a form takes at most one ThemeMarker. FakeLoader logs each load and free, hands back
 * itself as the module when `exists` is set, and resolves only the names in `present`. The tests
 * compare that log and the filled entry-point slots with what each case expects.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/ErrorBox.h"
#include "support/ThemeLibrary.h"
#include "support/ThemeMarker.h"

namespace quire {
namespace {

// A library that has the functions named in `present`.
class FakeLoader : public LibraryLoader {
 public:
  bool exists = true;
  std::set<std::string> present;
  std::vector<std::string> calls;

  void* Load(const char* name) override {
    calls.push_back(std::string("load ") + name);
    // Any non-null pointer serves as a module handle; nullptr stands for a library that cannot be
    // found.
    return exists ? this : nullptr;
  }
  void* Resolve(void*, const char* name) override {
    // A resolved function is just a non-null address; the fake's results are never called.
    return present.count(name) ? static_cast<void*>(&present) : nullptr;
  }
  void Free(void*) override { calls.push_back("free"); }
};

TEST(ThemeLibraryTest, LoadsResolvesAndFrees) {
  struct Case {
    const char* why;
    bool exists;
    std::set<std::string> present;
    bool loaded;
    int resolved;
  };
  // In the second case three names resolve but only two slots fill, because NotAThemeFunction is
  // not one of the library's entry points.
  const Case kCases[] = {
      {"no library: nothing loads, nothing is freed", false, {}, false, 0},
      {"a library without some functions leaves their slots empty",
       true,
       {"OpenThemeData", "EnableTheming", "NotAThemeFunction"},
       true,
       2},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.why);
    FakeLoader loader;
    loader.exists = row.exists;
    loader.present = row.present;
    ThemeLibrary library;
    LoadThemeLibrary(library, loader);
    EXPECT_EQ(library.loaded, row.loaded);
    int resolved = 0;
    for (void* slot : library.entry_points) resolved += slot != nullptr;
    EXPECT_EQ(resolved, row.resolved);
    FreeThemeLibrary(library, loader);
    FreeThemeLibrary(library, loader);  // the flag makes the end run once
    EXPECT_FALSE(library.loaded);
    // The load is attempted in every case. "free" appears once even after two FreeThemeLibrary
    // calls, and not at all when nothing loaded.
    std::vector<std::string> expected{"load uxtheme.dll"};
    if (row.loaded) expected.push_back("free");
    EXPECT_EQ(loader.calls, expected);
  }
}

TEST(ThemeLibraryTest, EntryPointNames) {
  const auto names = ThemeLibrary::EntryPointNames();
  EXPECT_STREQ(names.front(), "OpenThemeData");
  EXPECT_STREQ(names.back(), "EnableTheming");
  // Building a set from the names and comparing sizes checks that no entry point is listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(ThemeLibraryTest, ThisDesktopStartsWithoutTheLibraryAndWithoutAMessage) {
  std::vector<std::string> shown;
  // The error box is redirected into a list so the test can check that starting and ending theme
  // support shows nothing; it is reset to empty afterwards.
  SetErrorBox([&](const std::string& message) { shown.push_back(message); });
  InitializeThemeSupport();
  EXPECT_FALSE(ProcessThemeLibrary().loaded);
  FinalizeThemeSupport();
  SetErrorBox({});
  EXPECT_TRUE(shown.empty());
}

// A second marker on the same form, and any marker on a non-form owner, each throw AbortRequest,
// beep and leave the count unchanged, so the beep counter reaches 2. Leaving the inner scope
// releases the first marker.
TEST(ThemeMarkerTest, OnePerForm) {
  int beeps = 0;
  SetSystemBeep([&] { ++beeps; });
  ThemeOwner form(ThemeOwner::Kind::kForm);
  ThemeOwner panel(ThemeOwner::Kind::kOther);
  {
    ThemeMarker first(form);
    EXPECT_EQ(form.ThemeMarkerCount(), 1);
    EXPECT_THROW(ThemeMarker second(form), AbortRequest);
    EXPECT_EQ(form.ThemeMarkerCount(), 1);
    EXPECT_THROW(ThemeMarker onPanel(panel), AbortRequest);
    EXPECT_EQ(panel.ThemeMarkerCount(), 0);
    EXPECT_EQ(beeps, 2);
  }
  EXPECT_EQ(form.ThemeMarkerCount(), 0);
  ThemeMarker again(form);  // a form may have one again once the first is gone
  SetSystemBeep({});
}

}  // namespace
}  // namespace quire
