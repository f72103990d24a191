#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testing/cabinet_writer.h"
#include "testing/faulting_file_operations.h"
#include "testing/test_programs.h"
#include "update/engine/post_setup_test_fixture.h"
#include "update/util/file_helpers.h"
#include "update/util/update_strings.h"

namespace {

using namespace post_setup_testing;

TEST_F(PostSetupTest, LinesApplyOnlyAboveTheInstalledVersionAndTheVersionListIsReplaced) {
  WriteTestFile(m_installFolder + "old.dll", "old");
  WriteTestFile(m_installFolder + "gone.dll", "gone");
  WriteTestFile(m_installFolder + "a.txt", "a");
  ASSERT_EQ(Run("# 9.9.9.9:rm:${INSTDIR}a.txt\r\n"
                "3.5.0.4:rm:${INSTDIR}old.dll\r\n"
                "3.5.0.5:rm:${INSTDIR}gone.dll\r\n"
                "9.9.9.9:RM:${INSTDIR}a.txt\r\n"
                "\r\n"
                "no colon\r\n"
                "3.6.0.1:rm:${INSTDIR}missing.dll\r\n"
                "3.6.0.1:rm:${INSTDIR}bin\r\n"),
            1);
  EXPECT_EQ(ReadTestFile(m_installFolder + "old.dll"), "old");
  EXPECT_FALSE(PathExists(m_installFolder + "gone.dll"));
  EXPECT_EQ(ReadTestFile(m_installFolder + "a.txt"), "a");
  EXPECT_TRUE(RunLogHas("[info]begin post setup..."));
  EXPECT_TRUE(RunLogHas("[info]success rm:" + m_installFolder + "gone.dll"));
  EXPECT_FALSE(RunLogHas("[info]success rm:" + m_installFolder + "old.dll"));
  EXPECT_TRUE(RunLogHas("[error]unknown post setup command."));
  // rm and unknown commands never stop the script.
  EXPECT_TRUE(RunLogHas("[error]failed rm:" + m_installFolder + "missing.dll"));
  EXPECT_TRUE(RunLogHas("[error]failed rm:" + m_installFolder + "bin"));
  EXPECT_TRUE(VersionListReplaced());
  EXPECT_EQ(m_progress.texts, (std::vector<std::string>{LoadUpdateString(kStringPreparingCommands),
                                                        LoadUpdateString(kStringUpdatingVersionList)}));
  EXPECT_EQ(m_engine->m_resultCode, kResultNone);
}

TEST_F(PostSetupTest, ARemovedFileIsSetAsideThroughTheJournal) {
  WriteTestFile(m_installFolder + "gone.dll", "gone");
  ASSERT_EQ(Run("3.6.0.1:rm:${INSTDIR}gone.dll\n"), 1);
  EXPECT_EQ(ReadTestFile(m_installFolder + "gone.dll.backup"), "gone");
  EXPECT_EQ(m_engine->m_journal.SetAsideFiles(),
            (std::vector<std::string>{m_installFolder + "gone.dll", m_installFolder + "allverx.dat"}));
  // Cut off now, the next start puts both back.
  const auto interrupted = CInstallJournal::Read(m_files, m_engine->m_journal.Path());
  ASSERT_TRUE(interrupted);
  CInstallJournal::Undo(m_files, *interrupted, UndoBounds());
  EXPECT_EQ(ReadTestFile(m_installFolder + "gone.dll"), "gone");
  EXPECT_EQ(ReadTestFile(m_installFolder + "allverx.dat"), kOldList);
}

TEST_F(PostSetupTest, SignedProgramsRunWithTheirParametersAndAreWaitedFor) {
  const std::string fix = InstallCopy(Client(), "tools/fix.exe");
  const std::string once = InstallCopy(Client(), "once.exe");
  // The second line has no parameters field, so its parameters are empty.
  ASSERT_EQ(Run("3.6.0.1:execwait:${INSTDIR}tools\\fix.exe:/S a=b:c\n"
                "3.6.0.1:execwaitdel:${INSTDIR}once.exe\n"),
            1);
  // Each run writes its arguments one per line and closes with "--"; the lone "--" at the end is
  // once.exe, started without arguments.
  EXPECT_EQ(ReadTestFile(m_record), "/S\na=b:c\n--\n--\n");
  EXPECT_TRUE(RunLogHas("[info]success execwait:" + fix + " /S a=b:c"));
  // The trailing blank belongs to the format "%s %s", which keeps it when the parameters are
  // empty.
  EXPECT_TRUE(RunLogHas("[info]success execwaitdel:" + once + " "));
  EXPECT_TRUE(PathExists(fix));
  EXPECT_FALSE(PathExists(once));
  EXPECT_TRUE(PathExists(once + ".backup"));  // until the clean-up, for recovery
}

TEST_F(PostSetupTest, ASignedServerIsRegisteredAndUnregistered) {
  InstallCopy(testing_support::LibraryBeside("zentu-test-com-server"), "bin/server.dll");
  const std::string key = "CLSID\\{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}";
  platform::RegKey probe;
  // Registering and unregistering take separate runs so that the key can be seen in between.
  ASSERT_EQ(Run("3.6.0.1:regdll:${INSTDIR}bin\\server.dll\n"), 1);
  EXPECT_TRUE(RunLogHas("[info]success regdll:" + m_installFolder + Local("bin/server.dll")));
  EXPECT_TRUE(probe.Open(platform::RegRoot::ClassesRoot, key));
  // On Windows a key deleted while a handle to it is open lingers until that handle is closed, so
  // the probe lets go before unregdll runs.
  probe.Close();
  ASSERT_EQ(Run("3.6.0.1:unregdll:${INSTDIR}bin\\server.dll\n"), 1);
  EXPECT_TRUE(RunLogHas("[info]success unregdll:" + m_installFolder + Local("bin/server.dll")));
  EXPECT_FALSE(probe.Open(platform::RegRoot::ClassesRoot, key));
}

// Each command's failure: its line, and whether it stops the script with its code.
TEST_F(PostSetupTest, EachCommandsFailureLineAndCode) {
  InstallCopy(Client(), "unsigned.exe", false);
  InstallCopy(testing_support::LibraryBeside("zentu-test-com-server"), "unsigned.dll", false);
  InstallCopy(testing_support::LibraryBeside("zentu-test-plain-library"), "plain.dll");
  struct Case {
    const char* line;
    const char* failureLine;  // path (and parameters) follow
    ResultCode code;          // none: the script goes on
  };
  const Case cases[] = {
      {"3.6.0.1:execwait:${INSTDIR}unsigned.exe:/S", "[error]failed execwait:$unsigned.exe /S", kResultExecWaitFailed},
      {"3.6.0.1:execwaitdel:${INSTDIR}unsigned.exe:/S", "[error]failed execwaitdel:$unsigned.exe /S",
       kResultExecWaitDelFailed},
      {"3.6.0.1:execwait:${INSTDIR}missing.exe", "[error]failed execwait:$missing.exe ", kResultExecWaitFailed},
      {"3.6.0.1:regdll:${INSTDIR}unsigned.dll", "[error]failed regdll:$unsigned.dll", kResultRegDllFailed},
      {"3.6.0.1:regdll:${INSTDIR}plain.dll", "[error]failed regdll:$plain.dll", kResultRegDllFailed},
      {"3.6.0.1:regdll:${INSTDIR}missing.dll", "[error]failed regdll:$missing.dll", kResultRegDllFailed},
      {"3.6.0.1:unregdll:${INSTDIR}unsigned.dll", "[error]failed unregdll:$unsigned.dll", kResultNone},
      {"3.6.0.1:unregdll:${INSTDIR}plain.dll", "[error]failed unregdll:$plain.dll", kResultNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteTestFile(m_installFolder + "allverx.dat", kOldList);
    WriteTestFile(m_installFolder + "next.txt", "next");
    m_engine->m_resultCode = kResultNone;
    const int result = Run(std::string(c.line) + "\n3.6.0.1:rm:${INSTDIR}next.txt\n");
    std::string line = c.failureLine;
    line.replace(line.find('$'), 1, m_installFolder);
    EXPECT_TRUE(RunLogHas(line));
    EXPECT_EQ(result, c.code == kResultNone ? 1 : 0);
    EXPECT_EQ(m_engine->m_resultCode, c.code);
    // A stop leaves the lines after it and the version list alone.
    EXPECT_EQ(PathExists(m_installFolder + "next.txt") != 0, c.code != kResultNone);
    EXPECT_EQ(VersionListReplaced(), c.code == kResultNone);
  }
  // Nothing unsigned was started.
  EXPECT_FALSE(PathExists(m_record));
  EXPECT_TRUE(PathExists(m_installFolder + "unsigned.exe"));
  EXPECT_TRUE(RunLogHas("[error]not started or loaded, no valid signature: " + m_installFolder +
                        "unsigned.exe (not signed)"));
}

TEST_F(PostSetupTest, APathWithoutAVariableStopsTheScript) {
  ASSERT_EQ(Run("3.6.0.1:regdll:x.dll\n3.6.0.1:rm:${INSTDIR}allverx.dat\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultPostSetupPathUnresolved);
  EXPECT_TRUE(RunLogHas("[error]failed to replace x.dll"));
  EXPECT_EQ(ReadTestFile(m_installFolder + "allverx.dat"), kOldList);
}

TEST_F(PostSetupTest, PathsLeavingTheirFolderAreRefusedAsTheCommandsFailure) {
  const std::string outside = WriteTestFile(m_sandbox.Root() + kSep + "outside.txt", "outside");
  // A signed program outside the installation folder is still not started.
  const std::string outsideProgram = m_sandbox.Root() + kSep + "fix.exe";
  std::filesystem::copy_file(platform::PathFromUtf8(Client()), platform::PathFromUtf8(outsideProgram));
  m_signed.insert(outsideProgram);
  ASSERT_EQ(Run("3.6.0.1:rm:${INSTDIR}..\\outside.txt\n"
                "3.6.0.1:rm:${INSTDIR}..\\..\\x\n"
                "3.6.0.1:unregdll:${INSTDIR}sub\\..\\..\\x.dll\n"
                "3.6.0.1:execwait:${INSTDIR}..\\fix.exe:/S\n"),
            0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExecWaitFailed);
  const std::string refused = "[error]post setup path refused, it leaves its folder: ";
  EXPECT_TRUE(RunLogHas(refused + m_installFolder + "..\\outside.txt"));
  EXPECT_TRUE(RunLogHas("[error]failed rm:" + m_installFolder + "..\\outside.txt"));
  EXPECT_TRUE(RunLogHas(refused + m_installFolder + "..\\..\\x"));
  EXPECT_TRUE(RunLogHas("[error]failed unregdll:" + m_installFolder + "sub\\..\\..\\x.dll"));
  EXPECT_TRUE(RunLogHas("[error]failed execwait:" + m_installFolder + "..\\fix.exe /S"));
  EXPECT_EQ(ReadTestFile(outside), "outside");
  EXPECT_FALSE(PathExists(m_record));

  // An update-folder path that climbs out is refused before anything is fetched.
  m_engine->m_resultCode = kResultNone;
  ASSERT_EQ(Run("3.6.0.1:execwaitdel:${UPDIR}..\\..\\fix.exe\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultExecWaitDelFailed);
  EXPECT_FALSE(Requested("fix.exe.dat"));
  EXPECT_TRUE(PathExists(outsideProgram));
}

TEST_F(PostSetupTest, TheScriptAndItsArchivesMustArrive) {
  ASSERT_EQ(m_engine->RunPostSetup(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultPostSetupNotFetched);
  EXPECT_TRUE(RunLogHas("[error]failed to download postsetup.dat"));
  EXPECT_EQ(m_progress.texts, (std::vector<std::string>{LoadUpdateString(kStringPreparingCommands)}));

  ASSERT_EQ(Run("3.6.0.1:execwait:${UPDIR}tools\\fix.exe:/S\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultArchiveNotDownloaded);
  EXPECT_TRUE(RunLogHas("[error]failed to download tools\\fix.exe.dat"));
  EXPECT_TRUE(Requested("/im/update/tools\\fix.exe.dat") || Requested("/im/update/tools/fix.exe.dat"));
  EXPECT_EQ(ReadTestFile(m_installFolder + "allverx.dat"), kOldList);
}

TEST_F(PostSetupTest, AnArchiveFetchedOnDemandIsUnpackedAndRunFromTheUpdateFolder) {
  const std::string program = ReadTestFile(Client());
  PutRelease("fix.exe.dat", testing_support::MakeCabinet({{"fix.exe", program}}));
  const std::string fetched = m_engine->m_config.m_updateFolder + "fix.exe";
  m_signed.insert(fetched);
  ASSERT_EQ(Run("3.6.0.1:execwait:${UPDIR}fix.exe:/S\n"
                "3.6.0.1:execwaitdel:${UPDIR}fix.exe:again\n"),
            1);
  EXPECT_TRUE(Requested("/im/update/fix.exe.dat"));
  EXPECT_EQ(ReadTestFile(m_record), "/S\n--\nagain\n--\n");
  EXPECT_TRUE(RunLogHas("[info]success execwait:" + fetched + " /S"));
  EXPECT_TRUE(RunLogHas("[info]success execwaitdel:" + fetched + " again"));
  EXPECT_FALSE(PathExists(fetched));  // deleted from the update folder, not set aside
  EXPECT_FALSE(PathExists(fetched + ".backup"));

  // A damaged archive: kResultPostSetupArchiveNotExtracted, and nothing runs.
  PutRelease("bad.exe.dat", "MSCF but not a cabinet");
  ASSERT_EQ(Run("3.6.0.1:execwait:${UPDIR}bad.exe\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultPostSetupArchiveNotExtracted);
  EXPECT_TRUE(RunLogHas("[error]failed to decompression bad.exe"));
}

TEST_F(PostSetupTest, AVersionListThatCannotBeCopiedFailsTheStage) {
  std::filesystem::remove(platform::PathFromUtf8(m_engine->m_config.m_updateFolder + "allverx.dat"));
  ASSERT_EQ(Run("# nothing to do\n"), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultVersionListNotCopied);
  EXPECT_TRUE(RunLogHas("[error]failed to update allverx.dat!"));
  EXPECT_EQ(ReadTestFile(m_installFolder + "allverx.dat"), kOldList);
}

}  // namespace

namespace {

using Tree = std::map<std::string, std::string>;

// Short contents as they are, longer ones (programs) by size and hash, for readable
// failures.
std::string Digest(const std::string& content) {
  // Up to 40 bytes the content itself is compared and printed. The hash of longer content is
  // compared only within one run of the test program, which is all std::hash promises.
  if (content.size() <= 40) return content;
  return std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(content));
}

// Every file below the folder, by its path relative to it, with its content.
Tree ReadTree(const std::string& folder) {
  Tree tree;
  const std::filesystem::path root = platform::PathFromUtf8(folder);
  // Only regular files are entered, so a folder left empty makes no difference to the comparison.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      tree[entry.path().lexically_relative(root).generic_string()] = Digest(ReadTestFile(platform::PathToUtf8(entry.path())));
  return tree;
}

// A failure at each post-setup step after an extraction that replaced two files and
// added one; each script first removes a file of the installation. Afterwards both the
// recovery of the failed installation and the start after an installation cut off at
// that moment leave every file that was there byte-identical, and nothing outside the
// installation and update folders changed.
class PostSetupRecoveryTest : public PostSetupTest {
 protected:
  PostSetupRecoveryTest() {
    // 3000 bytes exceed Digest's limit, so this file is compared by size and hash, unlike the
    // short readme.
    WriteTestFile(m_installFolder + Local("bin/core.dll"), std::string(3000, 'o'));
    WriteTestFile(m_installFolder + "readme.txt", "old readme");
    WriteTestFile(m_installFolder + "gone.dll", "gone");
    InstallCopy(Client(), "unsigned.exe", false);
    InstallCopy(testing_support::LibraryBeside("zentu-test-plain-library"), "plain.dll");
  }

  // What the extraction stage leaves: backups through the journal, rows flagged.
  void Extract() {
    // Extract runs once for each case on the same engine; without this the rows of earlier cases
    // would pile up.
    m_engine->m_updateList.clear();
    // The first two names exist and are set aside, the third is new and only announced to the
    // journal.
    for (const char* name : {"bin\\core.dll", "readme.txt", "bin\\new.dll"}) {
      CDataFile row;
      row.SetName(name);
      row.m_flags = CDataFile::kFlagRead | CDataFile::kFlagDownloaded | CDataFile::kFlagExtracted;
      const std::string file = m_installFolder + Local(name);
      if (PathExists(file)) {
        // The old file has to move before the new content is written, or the backup would hold the
        // new one. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(m_engine->m_journal.MoveAside(file));
        row.m_flags |= CDataFile::kFlagBackedUp;
      } else {
        ASSERT_TRUE(m_engine->m_journal.WillCreate(file));
      }
      WriteTestFile(file, std::string("new ") + name);
      m_engine->m_updateList.push_back(row);
    }
  }
};

TEST_F(PostSetupRecoveryTest, AFailureAtEachStepIsUndone) {
  InstallCopy(testing_support::LibraryBeside("zentu-test-com-server"), "server.dll");
  InstallCopy(Client(), "fix.exe");
  InstallCopy(Client(), "once.exe");
  const std::string script =
      "3.6.0.1:rm:${INSTDIR}gone.dll\n"
      "3.6.0.1:regdll:${INSTDIR}server.dll\n"
      "3.6.0.1:unregdll:${INSTDIR}server.dll\n"
      "3.6.0.1:execwait:${INSTDIR}fix.exe:/S\n"
      "3.6.0.1:execwaitdel:${INSTDIR}once.exe\n";
  struct Case {
    const char* step;
    std::optional<FileOperation> fault;  // injected where the path ends with faultPath
    std::string faultPath;
    std::string extraLines;
    ResultCode code;  // none: the stage came through, and a later stage fails
  };
  const Case cases[] = {
      {"rm", FileOperation::kSetAside, "gone.dll", "", kResultNone},
      {"regdll", FileOperation::kRegisterServer, "server.dll", "", kResultRegDllFailed},
      {"unregdll", FileOperation::kUnregisterServer, "server.dll", "", kResultNone},
      {"execwait", FileOperation::kRunProgram, "fix.exe", "", kResultExecWaitFailed},
      {"execwaitdel", FileOperation::kRunProgram, "once.exe", "", kResultExecWaitDelFailed},
      {"execwaitdel's removal", FileOperation::kSetAside, "once.exe", "", kResultExecWaitDelFailed},
      {"version list set aside", FileOperation::kSetAside, "allverx.dat", "", kResultVersionListNotCopied},
      {"version list written", FileOperation::kWriteNew, "allverx.dat", "", kResultVersionListNotCopied},
      {"fetched archive missing", std::nullopt, "", "3.6.0.1:execwait:${UPDIR}fix.exe\n", kResultArchiveNotDownloaded},
      {"no variable", std::nullopt, "", "3.6.0.1:rm:gone.dll\n", kResultPostSetupPathUnresolved},
      {"hostile path", std::nullopt, "", "3.6.0.1:execwait:${INSTDIR}..\\..\\x\n", kResultExecWaitFailed},
  };
  const std::string outside = WriteTestFile(m_sandbox.Root() + kSep + "outside.txt", "outside");
  const Tree before = ReadTree(m_installFolder);
  for (const bool interrupted : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.step) + (interrupted ? ", interrupted" : ", failed"));
      ASSERT_TRUE(m_engine->m_journal.Begin({"3.6.0.1", "1.0.0.1", "3.6", "3.5.0.4"}));
      Extract();
      m_engine->m_resultCode = kResultNone;
      int result = 0;
      {
        testing_support::ScopedFileFault fault(m_files, [&](FileOperation operation, const std::string& path) {
          return c.fault == operation && path.ends_with(c.faultPath);
        });
        result = Run(script + c.extraLines);
      }
      EXPECT_EQ(result, c.code == kResultNone ? 1 : 0);
      EXPECT_EQ(m_engine->m_resultCode, c.code);
      Tree expected = before;
      if (interrupted) {
        const auto journal = CInstallJournal::Read(m_files, m_engine->m_journal.Path());
        ASSERT_TRUE(journal);
        CInstallJournal::Undo(m_files, *journal, UndoBounds());
      } else {
        // As the install request recovers.
        m_engine->m_journal.Abandon();
        m_engine->RecoverFromBackups();
        // A file new to this version stays.
        expected["bin/new.dll"] = "new bin\\new.dll";
      }
      m_engine->m_journal.End();
      EXPECT_EQ(ReadTree(m_installFolder), expected);
      EXPECT_EQ(ReadTestFile(outside), "outside");
      std::filesystem::remove(platform::PathFromUtf8(m_installFolder + Local("bin/new.dll")));
    }
  }
}

}  // namespace
