/*
 * Checks parsing, lookup and editing together on short in-memory texts, comparing the whole
 * serialized result where layout matters.
 */
#include "platform/ini_document.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(IniDocument, NewSectionsAreSeparatedAndKeysKeepTheirSpelling) {
  IniDocument document = IniDocument::Parse("[A]\r\nKey=1\r\n\r\n");
  document.Set("a", "KEY", "2");
  document.Set("B", "x", "y");
  // Goes above the blank line, although "[B]" was already appended below it.
  document.Set("A", "other", "3");
  EXPECT_EQ(document.Serialize(), "[A]\r\nKey=2\r\nother=3\r\n\r\n[B]\r\nx=y\r\n");
}

TEST(IniDocument, FirstOfDuplicateKeysWins) {
  const IniDocument document = IniDocument::Parse("[A]\nk=1\nk=2\nnovalue\n");
  EXPECT_EQ(document.Get("A", "k"), "1");
  EXPECT_EQ(document.Get("A", "novalue"), std::nullopt);
}

}  // namespace
}  // namespace platform
