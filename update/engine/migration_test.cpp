#include <gtest/gtest.h>

#include "platform/process.h"
#include "testing/test_programs.h"
#include "testing/update_server_fixture.h"
#include "update/util/install_settings.h"

namespace {

// The real program against the reference server: the one-off migration of the local
// version list.
using MigrationTest = testing_support::UpdateServerTest;

TEST_F(MigrationTest, Since26beta3CopiesTheServerListAndRecordsIt) {
  PutRelease("allverx.dat", "a.dll:3.6.0.1:1:0\r\n");
  testing_support::WriteTestFile(m_installFolder + "allverx.dat", "old");
  EXPECT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"since26beta3"},
                                        testing_support::kProgramTimeLimit), 0);
  EXPECT_EQ(testing_support::ReadTestFile(m_installFolder + "allverx.dat"), "a.dll:3.6.0.1:1:0\r\n");
  std::string marker;
  ReadInstallSetting("since26beta3", &marker);
  EXPECT_EQ(marker, "updated");
  ASSERT_FALSE(m_server.Requests().empty());
  EXPECT_EQ(m_server.Requests().back().path, "/im/update/allverx.dat");
}

TEST_F(MigrationTest, NothingIsRecordedWhenTheListCannotBeFetched) {
  EXPECT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"since26beta3"},
                                        testing_support::kProgramTimeLimit), 0);
  std::string marker;
  ReadInstallSetting("since26beta3", &marker);
  EXPECT_EQ(marker, "");
}

}  // namespace
