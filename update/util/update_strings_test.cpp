#include "update/util/update_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UpdateStrings, TheWholeTableByNumber) {
  for (int id = kStringAlreadyRunning; id <= kStringArchiveDamaged; ++id)
    EXPECT_STRNE(LoadUpdateString(static_cast<UpdateStringId>(id)), "") << id;
  EXPECT_STREQ(
      LoadUpdateString(kStringAlreadyRunning),
      "\xE5\x8D\x87\xE7\xBA\xA7\xE7\xA8\x8B\xE5\xBA\x8F\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x90\xE8\xA1\x8C\xEF\xBC\x81");
  EXPECT_EQ(std::string(LoadUpdateString(kStringFileInUse)).find('\n'),
            std::string("%s\xE8\xA2\xAB\xE5\x8D\xA0\xE7\x94\xA8\xEF\xBC\x81").size());
  EXPECT_STREQ(LoadUpdateString(static_cast<UpdateStringId>(kStringAlreadyRunning - 1)), "");
}

}  // namespace
