#include <gtest/gtest.h>

#include "testing/engine_states.h"
#include "testing/update_server_fixture.h"
#include "update/util/install_settings.h"

namespace {

class UpdateListTest : public testing_support::UpdateServerTest {
 protected:
  void Lists(const std::string& server, const std::string& local) {
    PutRelease("allverx.dat", server);
    testing_support::WriteTestFile(m_installFolder + "allverx.dat", local);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const CDataFile& row : m_engine->m_updateList) names.push_back(row.Name());
    return names;
  }
  // 500 s after 1970 minus one second, as an old-generation "low:high" pair.
  static std::string FileTimeOf(std::int64_t seconds) {
    // File times count steps of 100 ns from 1601: the constant moves the start to 1970, and ten
    // million steps make a second. The low 32 bits are written first.
    const std::uint64_t t = 116444736000000000ULL + static_cast<std::uint64_t>(seconds) * 10000000ULL;
    return std::to_string(t & 0xFFFFFFFF) + ":" + std::to_string(t >> 32);
  }
};

TEST_F(UpdateListTest, TextualVersionDifferencesCountAndTimesDoNot) {
  Lists("bin\\core.dll:3.6.0.1:500:0\nnew.dll:1.0:1:0\na.dll:3.6.0.10:1:0\nb.dll:3.6.0.1:1:0\n",
        "bin\\core.dll:3.6.0.1:400:0\na.dll:3.6.0.9:1:0\nb.dll:3.6.0.2:1:0\n");
  EXPECT_EQ(m_engine->BuildUpdateList(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.dll", "a.dll", "b.dll"}));
  EXPECT_EQ(m_engine->m_updateListSize, 3);
  EXPECT_EQ(m_engine->m_updateList[0].Version(), "1.0");
}

TEST_F(UpdateListTest, TheUpdaterAndOnlyTheExactListNameAreSkipped) {
  // An empty local list loads without error and makes every server row new, so only the name
  // filter can drop rows here.
  Lists("RUDU.exe:2:1:0\nrudu.EXE:2:1:0\nallverx.dat:2:1:0\nAllverx.dat:2:1:0\n", "");
  EXPECT_EQ(m_engine->BuildUpdateList(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"Allverx.dat"});
}

TEST_F(UpdateListTest, OldGenerationComparesOnlyTheTime) {
  testing_support::SetUninstallValue("im", "3.2.0.3");
  // The next run reads the older installation.
  m_engine = testing_support::NewRunEngine(Services());
  Lists("bin\\core.dll:3.6.0.1:500:0\nsame.dll:9:100:0\n",
        "bin\\core.dll:" + FileTimeOf(499) + "\nsame.dll:" + FileTimeOf(100) + "\n");
  EXPECT_EQ(m_engine->BuildUpdateList(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"bin\\core.dll"});
}

TEST_F(UpdateListTest, NothingChangedRecordsTheServerVersion) {
  Lists("a.dll:1.0:1:0\n", "a.dll:1.0:1:0\n");
  PutRelease("version.dat", "im:3.6.0.1\r\n");
  ASSERT_EQ(m_engine->CheckVersion(), 1);
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultNone);
  EXPECT_EQ(m_engine->m_upToDate, 1);
  std::string im;
  ReadInstallSetting("im", &im);
  EXPECT_EQ(im, "3.6.0.1");
}

TEST_F(UpdateListTest, ResultCodesForMissingLists) {
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultServerListNotFetched);
  EXPECT_TRUE(RunLogHas("[error]can't get allverx.dat from server."));

  PutRelease("allverx.dat", "a.dll:1.0:1:0\n");  // no local list: a failure, not "all new"
  EXPECT_EQ(m_engine->BuildUpdateList(), 0);
  EXPECT_EQ(m_engine->m_resultCode, kResultLocalListUnreadable);
  EXPECT_TRUE(RunLogHas("[error]can't load local allverx.dat."));
  EXPECT_TRUE(m_engine->m_updateList.empty());
}

}  // namespace
