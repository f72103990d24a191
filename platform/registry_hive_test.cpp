// The registry stand-in's file form: what the registry editor writes is read whole, and
// a file that cannot be read whole is refused and left alone.
#include "platform/registry_hive.h"

#include <gtest/gtest.h>


#include "platform/filesystem.h"
#include "platform/registry.h"
#include "platform/state_root.h"
#include "platform/text.h"
#include "testing/state_root_sandbox.h"

namespace platform {
namespace {

// Checks the .reg text form in two ways. The first tests call the parser and serializer directly,
// on an export file and on inline texts, covering a round trip, the older form and a table of
// refusals. The fixture tests then go through RegKey and real hive files, to show that a refused
// file stays untouched and that names which could not be read back are rejected before they are
// stored.
constexpr const char* kRoot = "HKEY_CURRENT_USER";

// Low byte first, as the hive stores text. No terminator is added, so callers put the nulls they
// expect into the text.
std::vector<std::uint8_t> Utf16Data(std::u16string_view text) {
  std::vector<std::uint8_t> data;
  for (const char16_t unit : text) {
    data.push_back(static_cast<std::uint8_t>(unit));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

// Reads the file again on each call. If the read fails, the test is marked as failed but goes on
// with whatever bytes it has.
std::string EditorExport() {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(ZENTU_EDITOR_EXPORT, bytes));
  return bytes;
}

// The values the export was made from (scripts/regedit-export.sh).
void ExpectTheExportedValues(const RegistryHive& hive) {
  const HiveKey* key = hive.Find("Software\\ZentuTest");
  ASSERT_NE(key, nullptr);
  const HiveValue* record = key->FindValue("KvID1");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type, kRegBinary);
  ASSERT_EQ(record->data.size(), 352u);
  EXPECT_EQ(record->data[0], 0xa5);
  EXPECT_EQ(record->data[21], 0xcb);  // the last byte of the first line
  EXPECT_EQ(record->data[22], 0x19);  // the first of the first continuation line
  EXPECT_EQ(record->data[351], 0x2d);
  // A dword of 1 is held as four bytes, low byte first.
  EXPECT_EQ(key->FindValue("LastUser")->data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(key->FindValue("Name")->data, Utf16Data(u"\u5f20\u4e09 \"quoted\" back\\slash" + std::u16string(1, u'\0')));
  const HiveValue* path = key->FindValue("Path");
  // This type has no quoted form in Serialize, so the value passes through numbered hex on the way
  // back.
  EXPECT_EQ(path->type, kRegExpandSz);
  EXPECT_EQ(path->data, Utf16Data(std::u16string(u"%USERPROFILE%\\Documents\\kovra\\im\\a folder name long enough to wrap the line") +
                                  u'\0'));
  const HiveValue* list = key->FindValue("List");
  EXPECT_EQ(list->type, kRegMultiSz);
  // The length is given because the literal contains nulls, at which a plain constructor would
  // stop: 3+1+3+1+5+1 characters plus the closing null make 15.
  EXPECT_EQ(list->data, Utf16Data(std::u16string(u"one\0two\0three\0\0", 15)));
  EXPECT_EQ(key->FindValue("")->data, Utf16Data(std::u16string(u"default") + u'\0'));
  // A key without values must survive the round trip as well.
  EXPECT_NE(hive.Find("Software\\ZentuTest\\Empty"), nullptr);
}

TEST(RegistryHiveFile, AnEditorExportReadsWholeAndWritesBackWithoutLoss) {
  RegistryHive::ParseError error;
  const std::optional<RegistryHive> hive = RegistryHive::Parse(EditorExport(), kRoot, &error);
  ASSERT_TRUE(hive) << "line " << error.line << ": " << error.reason;
  ExpectTheExportedValues(*hive);

  // Written back and read again: the same values; binary lines wrapped as the editor did.
  const std::string written = hive->Serialize(kRoot);
  const std::optional<RegistryHive> again = RegistryHive::Parse(written, kRoot);
  ASSERT_TRUE(again);
  ExpectTheExportedValues(*again);
  // A second write gives identical text, so rewriting a hive repeatedly does not make it drift.
  EXPECT_EQ(again->Serialize(kRoot), written);
  // Skips the two bytes of the byte-order mark and reads the rest as 16-bit units in the machine's
  // own order, which has to be little-endian here. The temporary buffer lives until the end of
  // this statement, long enough for the copy.
  std::string exported = text::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(EditorExport().data() + 2),
                                                          (EditorExport().size() - 2) / 2));
  // Serialize ends lines with a bare line feed, so the carriage returns have to go before the two
  // texts can be compared.
  std::erase(exported, '\r');
  // A value's lines: up to the first line end not after a continuation mark.
  const auto block = [](const std::string& text, const std::string& start) {
    auto end = text.find(start);
    if (end == std::string::npos) return std::string();
    const auto from = end;
    // Goes from one line end to the next while the character before it is a backslash, so the
    // block covers the wrapped lines without the final line feed.
    while ((end = text.find('\n', end + 1)) != std::string::npos && text[end - 1] == '\\') {
    }
    return text.substr(from, end - from);
  };
  EXPECT_EQ(block(written, "\"KvID1\"=hex:"), block(exported, "\"KvID1\"=hex:"));
  // The longer prefix "hex(2):" and another name length shift the first break, so this checks that
  // both are counted.
  EXPECT_EQ(block(written, "\"Path\"=hex(2):"), block(exported, "\"Path\"=hex(2):"));
}

TEST(RegistryHiveFile, OlderFormsCommentsAndDeletionsAreRead) {
  // The code page is shared state, set for the one Parse call that reads the older text.
  text::SetAnsiCodePage(text::kCodePageGbk);
  // "REGEDIT4" keeps text in the ANSI code page (here GBK: two Chinese characters).
  const std::string older =
      "REGEDIT4\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Name\"=\"\xD5\xC5\xC8\xFD\"\r\n"
      "\"Path\"=hex(2):25,41,25,00\r\n\"Gone\"=dword:00000002\r\n\"Gone\"=-\r\n"
      "[HKEY_CURRENT_USER\\Software\\B\\C]\r\n[-HKEY_CURRENT_USER\\Software\\B]\r\n\"Ignored\"=dword:1\r\n";
  const std::optional<RegistryHive> hive = RegistryHive::Parse(older, kRoot);
  // Set back before the first ASSERT, which could otherwise leave the test with GBK still in force
  // for later ones.
  text::SetAnsiCodePage(0);
  ASSERT_TRUE(hive);
  const HiveKey* key = hive->Find("Software\\A");
  ASSERT_NE(key, nullptr);
  // The four code page bytes become two characters, and the terminator comes from the quoted form.
  EXPECT_EQ(key->FindValue("Name")->data, Utf16Data(std::u16string(u"\u5f20\u4e09") + u'\0'));
  // Hex text in the older form holds one byte per character here, so its four bytes, terminator
  // included, widen to eight.
  EXPECT_EQ(key->FindValue("Path")->data, Utf16Data(std::u16string(u"%A%") + u'\0'));
  // Written first and then removed by "=-" further down, which shows that lines take effect in
  // file order.
  EXPECT_EQ(key->FindValue("Gone"), nullptr);
  EXPECT_EQ(hive->Find("Software\\B"), nullptr);
  // Deleting the parent takes the subkey along, and the value line after it must not bring either
  // back.
  EXPECT_EQ(hive->Find("Software\\B\\C"), nullptr);
}

TEST(RegistryHiveFile, AnythingElseRefusesTheWholeFileWithItsLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n";
  const struct {
    std::string text;
    std::size_t line;
  } cases[] = {
      {"not a registry file\n", 1},
      {header + "\"a\"=\"x\"\ngarbage line\n", 5},
      {header + "\"a\"=hex:01,zz\n", 4},
      {header + "\"a\"=hex:01,\\\n", 4},  // continued, then the file ends
      {header + "\"a\"=\"unknown \\t escape\"\n", 4},
      {header + "\"a\"=\"x\" trailing\n", 4},
      {header + "\"a\"=dword:123456789\n", 4},
      {header + "[HKEY_LOCAL_MACHINE\\Other]\n", 4},
      {"Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", 2},
      {header + "[HKEY_CURRENT_USER\\Open\n", 4},
      {header + "\"bad \xC3\x28 utf-8\"=dword:1\n", 0},
  };
  for (const auto& c : cases) {
    RegistryHive::ParseError error;
    EXPECT_FALSE(RegistryHive::Parse(c.text, kRoot, &error)) << c.text;
    // The last case expects 0: invalid UTF-8 is found while the text is decoded, before lines are
    // counted.
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_FALSE(error.reason.empty());
  }
}

using RegistryHiveFileTest = testing_support::SandboxTest;

TEST_F(RegistryHiveFileTest, AFileThatCannotBeReadWholeIsLeftAloneAndSaysWhy) {
  RegKey key;
  // Gives another root a hive of its own first, to be opened again at the end.
  ASSERT_TRUE(key.Create(RegRoot::LocalMachine, "Software\\Kept"));
  // Must match the name LockedHive builds from the root, or the calls below would find no file and
  // start from an empty hive.
  const std::string path = StateSubfolder("registry") + "/HKEY_CURRENT_USER.reg";
  const std::string foreign = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\ZENTU]\n"
                              "\"a\"=dword:1\n\"b\"=something we do not know\n";
  ASSERT_TRUE(WriteFileAtomically(path, foreign));

  testing::internal::CaptureStderr();
  RegKey user;
  // Opening takes the shared lock while creating and deleting take the exclusive one. All three
  // parse the file and must stop before any save.
  EXPECT_FALSE(user.Open(RegRoot::CurrentUser, "Software\\ZENTU"));
  EXPECT_FALSE(user.Create(RegRoot::CurrentUser, "Software\\New"));
  EXPECT_FALSE(RegKey::DeleteTree(RegRoot::CurrentUser, "Software\\ZENTU"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("HKEY_CURRENT_USER.reg line 5: unreadable value data"), std::string::npos) << said;

  std::string after;
  ASSERT_TRUE(ReadWholeFile(path, after));
  EXPECT_EQ(after, foreign);  // nothing written over it
  RegKey machine;
  // Roots live in separate files, so one that is refused does not affect the others.
  EXPECT_TRUE(machine.Open(RegRoot::LocalMachine, "Software\\Kept"));  // the other roots work
}

TEST_F(RegistryHiveFileTest, NamesThatCouldNotBeReadBackAreRefused) {
  RegKey key;
  // Rejected before the hive is locked or read, and the key stays closed.
  EXPECT_FALSE(key.Create(RegRoot::CurrentUser, "Software\\Line\nBreak"));
  ASSERT_TRUE(key.Create(RegRoot::CurrentUser, "Software\\ZENTU"));
  // The length of 10 carries the text past its null; without it the name would be just "nul" and
  // be accepted.
  EXPECT_FALSE(key.SetDword(std::string("nul\0inside", 10), 1));
  EXPECT_FALSE(key.SetDword("line\nbreak", 1));
  // C3 opens a two-byte sequence, but 28 is not a continuation byte.
  EXPECT_FALSE(key.SetDword("bad \xC3\x28 utf-8", 1));
  // Quote and backslash need escaping in the file, while the bracket checks that a value line is
  // not taken for a key line.
  EXPECT_TRUE(key.SetDword("quote \" and ] and back\\slash", 7));
  RegKey reopened;
  ASSERT_TRUE(reopened.Open(RegRoot::CurrentUser, "Software\\ZENTU"));
  // Reads the value back from the file through a second key, so the name has passed through Quote
  // and ReadQuoted.
  EXPECT_EQ(reopened.QueryDword("quote \" and ] and back\\slash"), 7u);
}

}  // namespace
}  // namespace platform
