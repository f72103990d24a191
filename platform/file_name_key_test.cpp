#include "platform/file_name_key.h"

#include <gtest/gtest.h>

namespace {

// Pairs that name one file, and pairs that name two, on this target.
TEST(FileNameKeyTest, NamesOfOneFileShareTheirKey) {
  const bool windows = platform::detail::FileNamesIgnoreCase();
  const struct {
    const char* a;
    const char* b;
    bool sameOnWindows;
    bool sameOnLinux;
  } cases[] = {
      {"bin\\core.dll", "bin/core.dll", true, true},
      {"bin\\\\core.dll", "bin\\.\\core.dll", true, true},
      {"bin\\core.dll", "BIN\\Core.DLL", true, false},
      {"\xC3\xA4.dll", "\xC3\x84.dll", true, false},  // a-umlaut, A-umlaut
      {"core.dll.", "core.dll", true, false},
      {"skin \\a.ini", "skin\\a.ini", true, false},
      {"a\\..\\b", "a\\b", false, false},
      {"core.dll", "core.dl", false, false},
  };
  for (const auto& c : cases) {
    const bool same = platform::FileNameKey(c.a) == platform::FileNameKey(c.b);
    EXPECT_EQ(same, windows ? c.sameOnWindows : c.sameOnLinux) << c.a << " / " << c.b;
  }
  EXPECT_EQ(platform::FileNameKey("/bin//core.dll"), windows ? "BIN\\CORE.DLL" : "bin\\core.dll");
  EXPECT_EQ(platform::FileNameKey("Bin/core.dll. ", platform::FileNameRules::kWindows), "BIN\\CORE.DLL");
}

}  // namespace
