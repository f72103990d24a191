/*
 * Table tests for the pure text steps of the post-setup script: splitting a line, substituting its
 * path variable and checking that a path stays below its folder. They need no files or server, and
 * each loop streams the input into the failure message, so a broken row names itself.
 */
#include "update/engine/post_setup_line.h"

#include <gtest/gtest.h>

namespace {

TEST(PostSetupLineTest, SplitsAtTheFirstThreeColons) {
  struct Case {
    const char* line;
    std::optional<CPostSetupLine> parts;
  };
  const Case cases[] = {
      {"3.6.0.1:rm:${INSTDIR}old.dll", CPostSetupLine{"3.6.0.1", "rm", "${INSTDIR}old.dll", ""}},
      {"3.6.0.1:execwait:${UPDIR}fix.exe:/S", CPostSetupLine{"3.6.0.1", "execwait", "${UPDIR}fix.exe", "/S"}},
      // The parameters run to the end, colons included.
      {"1:execwait:${INSTDIR}a.exe:/D=C:\\x y:z", CPostSetupLine{"1", "execwait", "${INSTDIR}a.exe", "/D=C:\\x y:z"}},
      // A drive letter is split at its colon like any other.
      {"3.6.0.1:regdll:C:\\x.dll", CPostSetupLine{"3.6.0.1", "regdll", "C", "\\x.dll"}},
      {"1:rm", CPostSetupLine{"1", "rm", "", ""}},
      {"1::", CPostSetupLine{"1", "", "", ""}},
      {"1:rm:p:", CPostSetupLine{"1", "rm", "p", ""}},
      // Only "#" in the first position makes a comment.
      {" #9.9:rm:${INSTDIR}a", CPostSetupLine{" #9.9", "rm", "${INSTDIR}a", ""}},
      {"#9.9:rm:${INSTDIR}a", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"no colon here", std::nullopt},
  };
  // The optional structs are compared whole, so text that lands in the wrong field fails just as a
  // wrongly accepted line does.
  for (const Case& c : cases) EXPECT_EQ(CPostSetupLine::Parse(c.line), c.parts) << c.line;
}

TEST(PostSetupLineTest, TheInstallFolderVariableWinsOverTheUpdateFolderOne) {
  struct Case {
    const char* path;
    PostSetupFolder folder;
    const char* result;
  };
  const Case cases[] = {
      {"${INSTDIR}bin\\a.dll", PostSetupFolder::kInstall, "/p/bin\\a.dll"},
      {"${INSTDIR}a${INSTDIR}b", PostSetupFolder::kInstall, "/p/a/p/b"},
      {"${INSTDIR}${UPDIR}a", PostSetupFolder::kInstall, "/p/${UPDIR}a"},
      {"${UPDIR}fix.exe", PostSetupFolder::kUpdate, "fix.exe"},
      {"${UPDIR}sub\\${UPDIR}x", PostSetupFolder::kUpdate, "sub\\x"},
      {"x.dll", PostSetupFolder::kNone, "x.dll"},
      {"${instdir}x.dll", PostSetupFolder::kNone, "${instdir}x.dll"},
      {"${INSTDIR", PostSetupFolder::kNone, "${INSTDIR"},
  };
  for (const Case& c : cases) {
    // The folder is passed with its closing separator because substitution adds none:
    // "${INSTDIR}bin\a.dll" becomes "/p/bin\a.dll", the script's own backslash kept.
    const PostSetupPath path = SubstitutePostSetupPath(c.path, "/p/");
    EXPECT_EQ(path.folder, c.folder) << c.path;
    EXPECT_EQ(path.path, c.result) << c.path;
  }
}

TEST(PostSetupLineTest, APathMustStayStrictlyBelowItsFolder) {
  struct Case {
    const char* path;
    bool below;
  };
  // The verdict follows a running depth. "bin\..\a.dll" counts 1, 0, 1 and is below; "bin\..\..\x"
  // counts 1, 0, -1 and is refused there. "C:\Px\a" already fails on the prefix, since the
  // folder's text ends with a separator.
  const Case cases[] = {
      {"C:\\P\\a.dll", true},
      {"C:\\P\\bin\\..\\a.dll", true},
      {"C:\\P\\.\\bin/./a.dll", true},
      {"C:\\P\\bin\\sub\\..\\..\\a", true},
      {"C:\\P\\..\\..\\x", false},
      {"C:\\P\\..\\P\\x", false},  // lexically outside first: refused
      {"C:\\P\\bin\\..\\..\\x", false},
      {"C:\\P\\a/../../x", false},
      {"C:\\P\\.. \\x", false},  // Windows drops the blank
      {"C:\\P\\...\\x", false},
      {"C:\\P\\", false},  // the folder itself
      {"C:\\P\\.", false},
      {"C:\\P\\bin\\..", false},
      {"C:\\Px\\a", false},
      {"D:\\C:\\P\\a", false},
      {"C:\\P\\..a\\x", true},
      {"C:\\P\\a..\\x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBelowFolder(c.path, "C:\\P\\"), c.below) << c.path;
  // The empty text is a prefix of any path, so an empty folder has to be refused before the prefix
  // is compared.
  EXPECT_FALSE(IsBelowFolder("/a", ""));
}

}  // namespace
