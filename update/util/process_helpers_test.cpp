/*
 * Runs real helper programs and libraries and checks the traces they leave. The test client writes
 * its arguments to a record file, the COM test server creates a registry key, and deletions are
 * checked by looking for the file or key afterwards. The fixture sets the record path before each
 * test and removes it again, so the tests do not share a record through the environment.
 */
#include "update/util/process_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "testing/com_test_server.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "update/util/file_helpers.h"

namespace {

using testing_support::ReadTestFile;

// The test client records its arguments in the file ZENTU_TEST_RECORD_FILE names.
class ProcessHelpersTest : public testing_support::SandboxTest {
 protected:
  // Members are initialised before this body runs, so m_record is ready. The variable has to be
  // set before a client starts, since a child process takes over the environment at its start.
  ProcessHelpersTest() { platform::SetEnv("ZENTU_TEST_RECORD_FILE", m_record); }
  ~ProcessHelpersTest() override { platform::UnsetEnv("ZENTU_TEST_RECORD_FILE"); }

  // A copy of the test client in the sandbox, to be run (and deleted).
  std::string CopyOfClient() {
    // Keeps the built program's own file name, so that any extension it has on this platform is
    // kept too.
    const std::string copy = m_sandbox.Folder("programs") + platform::kPathSeparator +
                             std::filesystem::path(testing_support::ProgramBeside("zentu-test-client")).filename().string();
    // copy_file throws when the target exists, so a second copy within one test works only after
    // the first has been deleted.
    std::filesystem::copy_file(platform::PathFromUtf8(testing_support::ProgramBeside("zentu-test-client")),
                               platform::PathFromUtf8(copy));
    return copy;
  }

  // Can use m_sandbox because the base class is constructed before this member.
  const std::string m_record = m_sandbox.Folder("record") + platform::kPathSeparator + "args.txt";
};

TEST_F(ProcessHelpersTest, RunAndWaitSplitsTheParametersAtBlanksAndWaits) {
  // The two blanks after "/S" must not produce an empty argument: the record shows three arguments
  // and then the "--" that ends a run.
  ASSERT_EQ(RunAndWait(testing_support::ProgramBeside("zentu-test-client"), "/S  a=1 b"), 1);
  // Waited for: the record is complete when the call returns.
  EXPECT_EQ(ReadTestFile(m_record), "/S\na=1\nb\n--\n");
  ASSERT_EQ(RunAndWait(testing_support::ProgramBeside("zentu-test-client"), ""), 1);
  // The client appends to its record, so the second run, without arguments, adds just its "--"
  // line.
  EXPECT_EQ(ReadTestFile(m_record), "/S\na=1\nb\n--\n--\n");
}

TEST_F(ProcessHelpersTest, AnExitCodeStillCountsAsStarted) {
  // The result tells only whether the program was started, so the way it ends must not turn 1 into
  // 0.
  EXPECT_EQ(RunAndWait(testing_support::ProgramBeside("zentu-test-sleeper"), "1 3"), 1);
}

TEST_F(ProcessHelpersTest, WhatCannotBeStartedFailsAndIsNotDeleted) {
  const std::string notAProgram =
      testing_support::WriteTestFile(m_sandbox.Folder("data") + platform::kPathSeparator + "data.bin", "zz");
  EXPECT_EQ(RunAndWait("", ""), 0);
  EXPECT_EQ(RunAndWait(m_sandbox.Root() + platform::kPathSeparator + "missing.exe", ""), 0);
  // RunAndDelete returns as soon as the start fails and does not reach its deletion step.
  EXPECT_EQ(RunAndDelete(m_sandbox.Root() + platform::kPathSeparator + "missing.exe", ""), 0);
  // Windows would hand a document to its program; Linux starts only programs.
  if (platform::kPathSeparator == '/') {
    EXPECT_EQ(RunAndDelete(notAProgram, ""), 0);
    EXPECT_TRUE(PathExists(notAProgram));
  }
  EXPECT_FALSE(PathExists(m_record));
}

TEST_F(ProcessHelpersTest, RunAndDeleteDeletesTheFileAfterItRan) {
  const std::string client = CopyOfClient();
  EXPECT_EQ(RunAndDelete(client, "x"), 1);
  EXPECT_EQ(ReadTestFile(m_record), "x\n--\n");
  EXPECT_FALSE(PathExists(client));

  // The caller's deletion instead of the plain one, and its failure counts.
  const std::string second = CopyOfClient();
  std::string deleted;
  // This deletion notes the path and reports failure, so the result must be 0 even though the
  // program ran.
  EXPECT_EQ(RunAndDelete(second, "", [&](const std::string& file) {
              deleted = file;
              return false;
            }),
            0);
  EXPECT_EQ(deleted, second);
  // The file is still there, which shows that the plain deletion does not step in when the
  // caller's own one fails.
  EXPECT_TRUE(PathExists(second));
}

TEST_F(ProcessHelpersTest, RegisterServerCallsTheLibrarysExportsByName) {
  const std::string server = testing_support::LibraryBeside("zentu-test-com-server");
  // The key by which the tests recognise that the server's registration export really ran.
  const std::string key = "CLSID\\{6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}";
  platform::RegKey probe;
  ASSERT_EQ(RegisterServer(server), 1);
  EXPECT_TRUE(probe.Open(platform::RegRoot::ClassesRoot, key));
  // Releases the key before the server removes it and lets the same object try to open it again.
  probe.Close();
  ASSERT_EQ(UnregisterServer(server), 1);
  EXPECT_FALSE(probe.Open(platform::RegRoot::ClassesRoot, key));
}

TEST_F(ProcessHelpersTest, RegisterServerFailsWithoutTheLibraryOrItsExport) {
  // Together these calls cover a library without the exports, a missing file, an empty path and a
  // file that does not load; each has to end in 0.
  EXPECT_EQ(RegisterServer(testing_support::LibraryBeside("zentu-test-plain-library")), 0);
  EXPECT_EQ(UnregisterServer(testing_support::LibraryBeside("zentu-test-plain-library")), 0);
  EXPECT_EQ(RegisterServer(m_sandbox.Root() + platform::kPathSeparator + "missing.dll"), 0);
  EXPECT_EQ(RegisterServer(""), 0);
  const std::string notALibrary =
      testing_support::WriteTestFile(m_sandbox.Folder("data") + platform::kPathSeparator + "fake.dll", "MZ no");
  EXPECT_EQ(RegisterServer(notALibrary), 0);
}

TEST_F(ProcessHelpersTest, DeleteRegistryKeyDeletesOnlyAKeyWithoutSubkeys) {
  platform::RegKey key;
  // One call creates the whole chain, so "a" exists as the parent of "b" without having been
  // created separately.
  ASSERT_TRUE(key.Create(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a\\b"));
  ASSERT_TRUE(key.SetString("v", "1"));
  key.Close();
  // Refused while "b" exists below it. The next call deletes "b" although it holds the value "v":
  // subkeys block a deletion, values do not.
  EXPECT_EQ(DeleteRegistryKey(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a"), 0);
  EXPECT_EQ(DeleteRegistryKey(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a\\b"), 1);
  EXPECT_FALSE(key.Open(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a\\b"));
  EXPECT_EQ(DeleteRegistryKey(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a"), 1);
  // The key is gone by now and cannot be opened, so a repeated deletion reports failure.
  EXPECT_EQ(DeleteRegistryKey(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest\\a"), 0);
  EXPECT_TRUE(key.Open(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest"));
  key.Close();
  // The deletions above leave the parent key in place, so the test clears it away itself.
  platform::RegKey::DeleteTree(platform::RegRoot::CurrentUser, "Software\\ZENTU\\HelperTest");
}

}  // namespace
