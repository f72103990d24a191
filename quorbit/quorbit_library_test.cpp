// The library as the client uses it: loaded by name, reached through its three
// exports, reporting to the statistics test server (in-process on Linux, a native
// process under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "common/machine_identity.h"
#include "common/profile.h"
#include "outside/basalt/basalt.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quorbit/qob_collector.h"
#include "quorbit/qob_event.h"
#include "quorbit/quorbit.h"
#include "testing/state_root_sandbox.h"
#include "testing/statistics_server_handle.h"
#include "testing/test_programs.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using testing_support::ReadTestFile;
using testing_support::WaitForLines;
using testing_support::WriteTestFile;

// Product keys live below the key that the sandbox clears on both roots.
const std::string kKeys = "Software\\ZENTU\\QobTest\\";

// One load of the library, as the client binds it.
class Quorbit {
 public:
  Quorbit() {
    m_library = platform::DynamicLibrary::Load(testing_support::LibraryBeside("quorbit"));
    if (!m_library) return;
    m_add = m_library->FindFunction<AddIntoQOBFunction>("AddIntoQOB");
    m_setUser = m_library->FindFunction<SetUserInfoFunction>("SetUserInfo");
    m_report = m_library->FindFunction<RePortProtectionSoftwareInfoFunction>("RePortProtectionSoftwareInfo");
  }
  bool Bound() const { return m_add && m_setUser && m_report; }
  void AddIntoQOB() { m_add(); }
  void SetUserInfo(const std::wstring& user) { m_setUser(user.c_str()); }
  void Report() { m_report(); }

 private:
  std::unique_ptr<platform::DynamicLibrary> m_library;  // unloaded with this object
  AddIntoQOBFunction m_add = nullptr;
  SetUserInfoFunction m_setUser = nullptr;
  RePortProtectionSoftwareInfoFunction m_report = nullptr;
};

// The value of one query key of a recorded target.
std::string ValueOf(const std::string& target, const std::string& key) {
  const auto at = target.find(key + "=");
  if (at == std::string::npos) return "<none>";
  const auto start = at + key.size() + 1;
  return target.substr(start, target.find('&', start) - start);
}

std::vector<std::string> Actions(const std::vector<std::string>& targets) {
  std::vector<std::string> actions;
  for (const std::string& target : targets) actions.push_back(ValueOf(target, "action"));
  return actions;
}

class QuorbitTest : public testing_support::SandboxTest {
 protected:
  void SetUp() override {
    m_server = testing_support::StatisticsServerHandle::Create();
    ASSERT_NE(m_server, nullptr);
    m_settings = CProfile::GetProfile(kQobProfileNumber);
    Set(kQobHostKey, m_server->Address());
    wchar_t folder[250] = {};
    ASSERT_EQ(CCommPath::instance()->GetLogPathW(folder, 250), 1);
    m_logFolder = platform::text::WideToUtf8(folder);
  }

  Quorbit& Load() {
    m_library = std::make_unique<Quorbit>();
    EXPECT_TRUE(m_library->Bound());
    return *m_library;
  }
  void Unload() { m_library.reset(); }

  void Set(const std::string& key, const std::string& value) { m_settings->WriteSet(kQobSection, key, value); }
  int Stored(const std::string& name) { return m_settings->ReadSet(kQobSection, name, -1); }

  // Products 1 to n, each a key below kKeys (or a key text of its own).
  void ConfigureProducts(const std::vector<std::pair<std::string, std::string>>& nameAndSpecification) {
    Set("ProtectionSoftwareNum", std::to_string(nameAndSpecification.size()));
    for (std::size_t i = 0; i < nameAndSpecification.size(); ++i) {
      Set("protectionName" + std::to_string(i + 1), nameAndSpecification[i].first);
      Set("Protection" + std::to_string(i + 1), nameAndSpecification[i].second);
    }
  }
  static void Install(RegRoot root, const std::string& key) {
    RegKey created;
    ASSERT_TRUE(created.Create(root, kKeys + key)) << key;
  }
  static void Uninstall(RegRoot root, const std::string& key) { RegKey::DeleteTree(root, kKeys + key); }

  std::string SentFile() const { return m_logFolder + kQobSentFileName; }
  std::string FailedFile() const { return m_logFolder + kQobFailedFileName; }
  static std::string Line(const std::string& prefix, const std::string& target) { return prefix + target + "\r\n"; }

  std::unique_ptr<testing_support::StatisticsServerHandle> m_server;
  std::unique_ptr<CProfile> m_settings;
  std::string m_logFolder;
  std::unique_ptr<Quorbit> m_library;  // declared last: unloaded first
};

TEST_F(QuorbitTest, ProtectionReportFollowsTheInstalledProducts) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"},
                     {"VendorA", kKeys + "VendorA\\Old," + kKeys + "VendorA\\New"},
                     {"Gamma", kKeys + "Gamma"}});
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* queued;  // nullptr: nothing
    int vendorAStored;
  };
  const Step steps[] = {
      {"the second product appears under HKLM (its primary path)",
       [] { Install(RegRoot::LocalMachine, "VendorA\\New"); }, "010", 1},
      {"nothing changed", [] {}, nullptr, 1},
      {"uninstalled", [] { Uninstall(RegRoot::LocalMachine, "VendorA"); }, "000", 0},
      {"the primary path under HKCU", [] { Install(RegRoot::CurrentUser, "VendorA\\New"); }, "010", 1},
      {"only the alternative path, under HKLM: still installed",
       [] {
         Uninstall(RegRoot::CurrentUser, "VendorA");
         Install(RegRoot::LocalMachine, "VendorA\\Old");
       },
       nullptr, 1},
      {"only the alternative path, under HKCU: still installed",
       [] {
         Uninstall(RegRoot::LocalMachine, "VendorA");
         Install(RegRoot::CurrentUser, "VendorA\\Old");
       },
       nullptr, 1},
      {"a key beside the configured one does not count",
       [] {
         Uninstall(RegRoot::CurrentUser, "VendorA");
         Install(RegRoot::CurrentUser, "VendorA\\Other");
       },
       "000", 0},
      {"the first and third products", [] {
         Install(RegRoot::LocalMachine, "Alpha");
         Install(RegRoot::CurrentUser, "Gamma");
       }, "101", 0},
  };
  Quorbit& quorbit = Load();
  quorbit.SetUserInfo(L"u7");
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    step.change();
    quorbit.Report();
    if (step.queued) {
      expected.push_back(step.queued);
      EXPECT_EQ(Actions(m_server->WaitForRequests(expected.size())), expected) << step.what;
    }
    EXPECT_EQ(Stored("VendorA"), step.vendorAStored) << step.what;
    if (&step == &steps[0]) {
      EXPECT_EQ(Stored("Alpha"), -1) << "a product never installed gets no state";
      EXPECT_EQ(Stored("Gamma"), -1);
    }
  }
  // A step that queued what it should not shows up before the last one's event.
  EXPECT_EQ(Actions(m_server->Requests()), expected);
  EXPECT_EQ(Stored("Alpha"), 1);
  EXPECT_EQ(Stored("Gamma"), 1);
}

TEST_F(QuorbitTest, ReportsOnTheWireAndInTheReportFiles) {
  const std::string key = GetMachineId(AdapterChoice::PreferBuiltInWired);
  const std::string reportPath = std::string(kQobDefaultReportPath) + "?ID=u7&key=" + key;
  // Two reports kept from an earlier start come back as one burst, in their order.
  WriteTestFile(FailedFile(),
                "SendError /im/update/stat?ID=earlier&key=&type=6&action=010&timestamp=9050\r\n"
                "SendError /im/update/stat?ID=earlier&key=&type=6&action=011&timestamp=9051\r\n");
  m_server->AnswerWith(404);  // counts as success
  Quorbit& quorbit = Load();
  quorbit.SetUserInfo(L"u7");
  const std::vector<std::string> expected = {reportPath + "&type=6&action=010&timestamp=9050",
                                             reportPath + "&type=6&action=011&timestamp=9051"};
  EXPECT_EQ(m_server->WaitForRequests(2), expected);
  EXPECT_EQ(WaitForLines(SentFile(), 2), Line("SendOk ", expected[0]) + Line("SendOk ", expected[1]));

  m_server->AnswerWith(500);
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit.Report();
  const std::string failed = m_server->WaitForRequests(3).back();
  EXPECT_EQ(ValueOf(failed, "action"), "1");
  EXPECT_EQ(ValueOf(failed, "timestamp").size(), QobTimestamp(platform::NowSeconds()).size());
  EXPECT_EQ(WaitForLines(FailedFile(), 1), Line("SendError ", failed));
  EXPECT_EQ(ReadTestFile(SentFile()).size(), (Line("SendOk ", expected[0]) + Line("SendOk ", expected[1])).size());
  if (!key.empty()) {
    EXPECT_EQ(key.size(), 32u);
  }
}

TEST_F(QuorbitTest, AReportWithoutUserTextIsDroppedWithoutATrace) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  Load().Report();
  Unload();  // sent or not by then, it has gone without a trace
  EXPECT_TRUE(m_server->Requests().empty());
  EXPECT_EQ(ReadTestFile(SentFile()), "");
  EXPECT_EQ(ReadTestFile(FailedFile()), "");
  EXPECT_EQ(Stored("Alpha"), 1) << "the state was stored all the same";
}

TEST_F(QuorbitTest, FailedReportsAreSentAgainByTheNextLoad) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  m_server->AnswerWith(500);
  {
    Quorbit& quorbit = Load();
    quorbit.SetUserInfo(L"u7");
    Install(RegRoot::CurrentUser, "Alpha");
    quorbit.Report();
    Uninstall(RegRoot::CurrentUser, "Alpha");
    quorbit.Report();
    WaitForLines(FailedFile(), 2);
    Unload();
  }
  const std::vector<std::string> first = m_server->Requests();
  ASSERT_EQ(Actions(first), (std::vector<std::string>{"1", "0"}));
  WriteTestFile(FailedFile(), ReadTestFile(FailedFile()) +
                                  "SendError /im/update/stat?ID=&key=&type=6&action=111&timestamp=1\r\n");

  m_server->AnswerWith(200);
  Load().SetUserInfo(L"u7");
  const std::vector<std::string> all = m_server->WaitForRequests(4);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), first) << "sent again with their first timestamps";
  WaitForLines(SentFile(), 2);
  EXPECT_EQ(ReadTestFile(FailedFile()), "");
  Unload();
  EXPECT_EQ(m_server->Requests().size(), 4u) << "the line without an ID was dropped";
}

TEST_F(QuorbitTest, EveryReportReachesAServerThatWasUnreachableAtFirst) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}, {"Beta", kKeys + "Beta"}});
  m_server->Refuse();
  Quorbit* quorbit = &Load();
  quorbit->SetUserInfo(L"u7");
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit->Report();
  EXPECT_NE(WaitForLines(FailedFile(), 1).find("action=10&"), std::string::npos);

  m_server->Accept();
  Install(RegRoot::CurrentUser, "Beta");
  quorbit->Report();
  EXPECT_EQ(Actions(m_server->WaitForRequests(1)), std::vector<std::string>{"11"});

  Unload();
  Load().SetUserInfo(L"u7");
  EXPECT_EQ(Actions(m_server->WaitForRequests(2)), (std::vector<std::string>{"11", "10"}));
}

TEST_F(QuorbitTest, WithoutAConnectionTheSenderConnectsAgainAndLosesNothing) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Set(kQobHostKey, "");  // no connection can be made at the sender's start
  Quorbit* quorbit = &Load();
  quorbit->SetUserInfo(L"u7");
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit->Report();
  EXPECT_NE(WaitForLines(FailedFile(), 1).find("SendError /im/update/stat?ID=u7&"), std::string::npos);

  Set(kQobHostKey, m_server->Address());
  Uninstall(RegRoot::CurrentUser, "Alpha");
  quorbit->Report();
  EXPECT_EQ(Actions(m_server->WaitForRequests(1)), std::vector<std::string>{"0"});

  Unload();
  Load().SetUserInfo(L"u7");
  EXPECT_EQ(Actions(m_server->WaitForRequests(2)), (std::vector<std::string>{"0", "1"}));
}

// The sender threads of this process once the count is as expected, or after a while
// (a joined thread may still be listed for a moment).
std::size_t WaitForSenders(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t count;
  while ((count = platform::CountThreadsNamed(CQobCollector::kSenderThreadName)) != expected &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return count;
}

// Every file below a folder, by path.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(platform::PathFromUtf8(folder), error), end;
       !error && it != end; it.increment(error))
    files.insert(platform::PathToUtf8(it->path()));
  return files;
}

TEST_F(QuorbitTest, AddIntoQOBStartsNoThreadAndTouchesNoFile) {
  std::filesystem::remove(platform::PathFromUtf8(m_settings->FileName()));
  const auto files = FilesBelow(m_sandbox.Root());
  Quorbit& quorbit = Load();
  quorbit.AddIntoQOB();
  EXPECT_EQ(platform::CountThreadsNamed(CQobCollector::kSenderThreadName), 0u);
  EXPECT_EQ(FilesBelow(m_sandbox.Root()), files);
  quorbit.SetUserInfo(L"u7");
  EXPECT_EQ(platform::CountThreadsNamed(CQobCollector::kSenderThreadName), 1u);
}

TEST_F(QuorbitTest, ConcurrentFirstCallsCreateOneSender) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  Quorbit& quorbit = Load();
  platform::Event go(platform::Event::Kind::ManualReset);
  std::thread reporter([&] {
    go.Wait();
    quorbit.Report();
  });
  std::thread user([&] {
    go.Wait();
    quorbit.SetUserInfo(L"u7");
  });
  go.Set();
  reporter.join();
  user.join();
  EXPECT_EQ(platform::CountThreadsNamed(CQobCollector::kSenderThreadName), 1u);
}

TEST_F(QuorbitTest, UnloadingWithTheSenderIdleEndsCleanly) {
  Load().SetUserInfo(L"u7");
  EXPECT_EQ(platform::CountThreadsNamed(CQobCollector::kSenderThreadName), 1u);
  Unload();
  EXPECT_EQ(WaitForSenders(0), 0u);
  Load().Report();
  Unload();
  EXPECT_EQ(WaitForSenders(0), 0u);
  // Unloaded right after the first call, while the new sender may still be starting (on
  // Windows it then passes through the loader, whose lock the unload holds).
  for (int i = 0; i < 20; ++i) {
    Load().SetUserInfo(L"u7");
    Unload();
  }
  EXPECT_EQ(WaitForSenders(0), 0u);
  EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(QuorbitTest, AClientThatEndsWithoutUnloadingEndsCleanly) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  m_server->DelayAnswers(std::chrono::milliseconds(200));
  EXPECT_EQ(platform::RunProgramAndWait(testing_support::ProgramBeside("zentu-test-quorbit-client"),
                                        {testing_support::LibraryBeside("quorbit"), "u7"},
                                        testing_support::kProgramTimeLimit),
            0);
  if (platform::kPathSeparator == '/') {
    // exit() runs the library's clean-up with the sender alive: the report was sent or
    // kept. (Windows ends the sender before the library hears of the process's end.)
    const std::string lines = ReadTestFile(SentFile()) + ReadTestFile(FailedFile());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  }
}

TEST_F(QuorbitTest, UnloadingWithReportsQueuedKeepsThemForTheNextLoad) {
  ConfigureProducts({{"A", kKeys + "A"}, {"B", kKeys + "B"}, {"C", kKeys + "C"}});
  m_server->DelayAnswers(std::chrono::milliseconds(300));
  Quorbit* quorbit = &Load();
  quorbit->SetUserInfo(L"u7");
  for (const char* product : {"A", "B", "C"}) {
    Install(RegRoot::CurrentUser, product);
    quorbit->Report();
  }
  m_server->WaitForRequests(1);
  Unload();  // while the first report is on its way
  const std::string sent = ReadTestFile(SentFile());
  const std::string failed = ReadTestFile(FailedFile());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n') + std::count(failed.begin(), failed.end(), '\n'), 3)
      << "every report was either sent or kept:\n" << sent << failed;

  m_server->DelayAnswers(std::chrono::milliseconds(0));
  Load().SetUserInfo(L"u7");
  WaitForLines(SentFile(), 3);
  std::set<std::string> actions;
  for (const std::string& action : Actions(m_server->Requests())) actions.insert(action);
  EXPECT_EQ(actions, (std::set<std::string>{"100", "110", "111"}));
}

}  // namespace
