/*
 * Checks that WithDisabledFeature adds one feature to a string of Chromium switches, reusing the
 * last --disable-features switch when there is one.
 */
#include <gtest/gtest.h>

#include "browser/WebEngineEnvironment.h"

namespace quire {
namespace {

// Chromium keeps only the last --disable-features switch, so a feature goes
// into the one the user gave, never beside it.
TEST(WebEngineEnvironmentTest, DisabledFeatureJoinsTheLastSwitch) {
  const struct {
    const char* flags;
    const char* expected;
  } kCases[] = {
      {"", "--disable-features=Audio"},
      {"--disable-gpu", "--disable-gpu --disable-features=Audio"},
      {"--disable-features=A,B --disable-gpu", "--disable-features=A,B,Audio --disable-gpu"},
      {"--disable-gpu --disable-features=A", "--disable-gpu --disable-features=A,Audio"},
      {"--disable-features=A --disable-features=B",
       "--disable-features=A --disable-features=B,Audio"},
      {"--disable-features=", "--disable-features=Audio"},
      {"--disable-features=A,Audio,B", "--disable-features=A,Audio,B"},
      {"--disable-features=Audio", "--disable-features=Audio"},
      {"--disable-features=AudioX", "--disable-features=AudioX,Audio"},
      {"--x--disable-features=A", "--x--disable-features=A --disable-features=Audio"},
  };
  // A feature already listed as a whole item is not added again, but "AudioX" does not count as
  // Audio. An empty list takes the feature with no leading comma. Text that only contains
  // "--disable-features=" inside another switch gets a new switch appended.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(WithDisabledFeature(row.flags, "Audio"), row.expected);
  }
}

}  // namespace
}  // namespace quire
