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
#include "platform/environment.h"
#include "platform/event.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quorbit/qob_collector.h"
#include "quorbit/qob_event.h"
#include "quorbit/quorbit.h"
#include "quorbit/quorbit_test_fixture.h"
#include "testing/test_programs.h"

namespace {

using namespace quorbit_testing;
using platform::RegRoot;
using testing_support::ReadTestFile;
using testing_support::WaitForLines;
using testing_support::WriteTestFile;

// Walks one library load through a series of registry changes. Each step builds on the keys and
// stored states left by the one before, so the steps cannot be reordered.
TEST_F(QuorbitTest, ProtectionReportFollowsTheInstalledProducts) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"},
                     {"VendorA", kKeys + "VendorA\\Old," + kKeys + "VendorA\\New"},
                     {"Gamma", kKeys + "Gamma"}});
  struct Step {
    const char* what;
    std::function<void()> change;
    // The action string expected, with one digit each for Alpha, VendorA and Gamma.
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
         // Removes "New" and creates "Old" before the next report, so the product counts as
         // installed on both occasions: "010" equals the stored states and nothing is queued.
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
         // VendorA itself exists again through its subkey "Other", but neither configured path
         // does, so the digit falls back to 0.
         Uninstall(RegRoot::CurrentUser, "VendorA");
         Install(RegRoot::CurrentUser, "VendorA\\Other");
       },
       "000", 0},
      {"the first and third products", [] {
         // One key under each root shows that a single path is looked up under both.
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
      // Compares the whole list so far, so an extra event from an earlier step makes the
      // comparison fail too.
      EXPECT_EQ(Actions(m_server->WaitForRequests(expected.size())), expected) << step.what;
    }
    // Needs no wait: Report stores the states on the calling thread before it returns.
    EXPECT_EQ(Stored("VendorA"), step.vendorAStored) << step.what;
    // Only after the first step, since the last one installs Alpha and Gamma and stores 1 for
    // both. Until then they are absent with a state of 0, and nothing is written.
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
  // The same adapter choice as in QobConfig::Load, so the key matches the one the library sends.
  const std::string key = GetMachineId(AdapterChoice::PreferBuiltInWired);
  // Events read back get the current user text and machine identity; "earlier" and the empty key
  // in the file are not sent again.
  const std::string reportPath = std::string(kQobDefaultReportPath) + "?ID=u7&key=" + key;
  // Two reports kept from an earlier start come back as one burst, in their order.
  WriteTestFile(FailedFile(),
                "SendError /im/update/stat?ID=earlier&key=&type=6&action=010&timestamp=9050\r\n"
                "SendError /im/update/stat?ID=earlier&key=&type=6&action=011&timestamp=9051\r\n");
  m_server->AnswerWith(404);  // counts as success
  Quorbit& quorbit = Load();
  // As the first call, this passes the user text in with the collector's creation. With Report
  // first, the two type 6 events could be dropped for want of a user.
  quorbit.SetUserInfo(L"u7");
  const std::vector<std::string> expected = {reportPath + "&type=6&action=010&timestamp=9050",
                                             reportPath + "&type=6&action=011&timestamp=9051"};
  EXPECT_EQ(m_server->WaitForRequests(2), expected);
  // The line is written only after the answer has arrived, so seeing the request at the server is
  // not enough.
  EXPECT_EQ(WaitForLines(SentFile(), 2), Line("SendOk ", expected[0]) + Line("SendOk ", expected[1]));

  m_server->AnswerWith(500);
  // Alpha has no stored state, so installing it turns "0" into "1" and queues one report.
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit.Report();
  const std::string failed = m_server->WaitForRequests(3).back();
  EXPECT_EQ(ValueOf(failed, "action"), "1");
  // Only the length is compared, as the clock may have moved on: 1700000000 gives the 11
  // characters of "17000000000".
  EXPECT_EQ(ValueOf(failed, "timestamp").size(), QobTimestamp(platform::NowSeconds()).size());
  // Exactly one line: the two that were there before were cut from the file when the collector
  // read them.
  EXPECT_EQ(WaitForLines(FailedFile(), 1), Line("SendError ", failed));
  // An unchanged size shows that the failure added nothing to the sent file.
  EXPECT_EQ(ReadTestFile(SentFile()).size(), (Line("SendOk ", expected[0]) + Line("SendOk ", expected[1])).size());
  // The identity may be empty on a machine that yields none.
  if (!key.empty()) {
    EXPECT_EQ(key.size(), 32u);
  }
}

TEST_F(QuorbitTest, AReportWaitsForAUserAcrossLoadsAndIsNotLost) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  Install(RegRoot::CurrentUser, "Alpha");
  {
    // A change seen before any user is set waits for one...
    Quorbit& quorbit = Load();
    quorbit.Report();
    EXPECT_EQ(Stored("Alpha"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_server->Requests().empty());
    quorbit.SetUserInfo(L"u7");
    EXPECT_EQ(Actions(m_server->WaitForRequests(1)), std::vector<std::string>{"1"});
    Unload();
  }
  // ...and, when the library goes before a user came, waits again at the next load.
  Uninstall(RegRoot::CurrentUser, "Alpha");
  Load().Report();
  Unload();
  EXPECT_NE(ReadTestFile(FailedFile()).find("SendWait /im/update/stat?ID=&key="), std::string::npos);
  // Reports sent again at a start where the report comes before the user wait as well.
  m_server->AnswerWith(500);
  Install(RegRoot::CurrentUser, "Alpha");
  {
    Quorbit& quorbit = Load();
    quorbit.Report();
    quorbit.SetUserInfo(L"u8");
    m_server->WaitForRequests(3);  // "0" and "1", each failed once
    WaitForLines(FailedFile(), 2);
    Unload();
  }
  m_server->AnswerWith(200);
  Uninstall(RegRoot::CurrentUser, "Alpha");
  Quorbit& quorbit = Load();
  quorbit.Report();  // the change to "0" comes first
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(m_server->Requests().size(), 3u) << "nothing goes before a user";
  quorbit.SetUserInfo(L"u9");
  const auto requests = m_server->WaitForRequests(6);
  EXPECT_EQ(Actions(std::vector<std::string>(requests.begin() + 3, requests.end())),
            (std::vector<std::string>{"0", "1", "0"}));
  EXPECT_EQ(ValueOf(requests.back(), "ID"), "u9");
}

TEST_F(QuorbitTest, UserTextsGoOutAsWinINetSendsThemAndCannotForgeACachedReport) {
  // Linux: the code page is set for the library through its environment (and the
  // text module, which the stand-in of basalt shares with this process); Windows:
  // WinINet converts with the system's.
  const bool linux = platform::kPathSeparator == '/';
  if (linux) {
    platform::SetEnv("ZENTU_ANSI_CODEPAGE", "1252");
    platform::text::SetAnsiCodePage(platform::text::kCodePage1252);
  }
  const std::uint32_t codePage = linux ? platform::text::kCodePage1252 : platform::text::SystemAnsiCodePage();
  const std::string eAcute = platform::text::ToCodePage(codePage, "\xC3\xA9").value();
  struct Case {
    std::wstring user;
    std::string onTheWire;  // the ID value as the server receives it
  };
  const Case cases[] = {
      {L"a#b", "a#b"},
      {L"u&type=1&action=FORGED&timestamp=42", "u&type=1&action=FORGED&timestamp=42"},
      {L"u\r\nSendError /im/update/stat?ID=f&type=1&action=FORGED&timestamp=42",
       "u%0D%0ASendError%20/im/update/stat?ID=f&type=1&action=FORGED&timestamp=42"},
      {L"\u00e9t\u00e9", eAcute + "t" + eAcute},
  };
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  bool installed = false;
  for (const Case& c : cases) {
    installed = !installed;
    if (installed) {
      Install(RegRoot::CurrentUser, "Alpha");
    } else {
      Uninstall(RegRoot::CurrentUser, "Alpha");
    }
    const std::size_t before = m_server->Requests().size();
    m_server->AnswerWith(500);
    {
      Quorbit& quorbit = Load();
      quorbit.SetUserInfo(c.user);
      quorbit.Report();
      WaitForLines(FailedFile(), 1);
      Unload();
    }
    auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const std::string sent = requests.back();
    EXPECT_EQ(sent.substr(0, sent.find("&key=")), std::string(kQobDefaultReportPath) + "?ID=" + c.onTheWire);
    const std::string line = ReadTestFile(FailedFile());
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "one line: " << line;

    m_server->AnswerWith(200);
    Load().SetUserInfo(c.user);
    requests = m_server->WaitForRequests(before + 2);
    WaitForLines(SentFile(), 1);
    Unload();
    requests = m_server->Requests();
    ASSERT_EQ(requests.size(), before + 2) << "the kept report alone, nothing forged";
    EXPECT_EQ(requests.back(), sent) << "the same report, to the byte";
    EXPECT_EQ(ReadTestFile(FailedFile()), "");
    std::filesystem::remove(platform::PathFromUtf8(SentFile()));
  }
  if (linux) platform::SetEnv("ZENTU_ANSI_CODEPAGE", "");
}

TEST_F(QuorbitTest, OnlyTheFirstProductsWithinTheLimitAreTestedWithALogLine) {
  Set("ProtectionSoftwareNum", std::to_string(kQobProductLimit + 44));
  Set("protectionName1", "Alpha");
  Set("Protection1", kKeys + "Alpha");
  Install(RegRoot::CurrentUser, "Alpha");
  Quorbit& quorbit = Load();
  quorbit.SetUserInfo(L"u7");
  quorbit.Report();
  const auto requests = m_server->WaitForRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ValueOf(requests[0], "action"), "1" + std::string(kQobProductLimit - 1, '0'));
  EXPECT_NE(ReadTestFile(LogFile()).find(std::to_string(kQobProductLimit + 44) + " protection products configured: the first " +
                                         std::to_string(kQobProductLimit) + " were tested"),
            std::string::npos)
      << ReadTestFile(LogFile());
}

TEST_F(QuorbitTest, FailedReportsAreSentAgainByTheNextLoad) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  // Makes both attempts below fail, which puts two lines into the failed file.
  m_server->AnswerWith(500);
  {
    Quorbit& quorbit = Load();
    quorbit.SetUserInfo(L"u7");
    Install(RegRoot::CurrentUser, "Alpha");
    quorbit.Report();
    // Alpha's state goes from 1 back to 0, so the second report carries "0".
    Uninstall(RegRoot::CurrentUser, "Alpha");
    quorbit.Report();
    // Without this wait the unload could keep a report before it was ever sent, and fewer than two
    // requests would be on record.
    WaitForLines(FailedFile(), 2);
    Unload();
  }
  const std::vector<std::string> first = m_server->Requests();
  ASSERT_EQ(Actions(first), (std::vector<std::string>{"1", "0"}));
  // Adds a line with an empty ID, which ParseFailedReports must skip.
  WriteTestFile(FailedFile(), ReadTestFile(FailedFile()) +
                                  "SendError /im/update/stat?ID=&key=&type=6&action=111&timestamp=1\r\n");

  // Set before loading, because the sender starts on the old reports at once.
  m_server->AnswerWith(200);
  Load().SetUserInfo(L"u7");
  // Two requests from the first load and two from this one.
  const std::vector<std::string> all = m_server->WaitForRequests(4);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), first) << "sent again with their first timestamps";
  WaitForLines(SentFile(), 2);
  // Empty because the file was cut at the start and neither report failed again.
  EXPECT_EQ(ReadTestFile(FailedFile()), "");
  // Ends the sender before counting, so a fifth request cannot still follow.
  Unload();
  EXPECT_EQ(m_server->Requests().size(), 4u) << "the line without an ID was dropped";
}

// A report that fails stays in the file while newer ones go out, and returns with the next load.
TEST_F(QuorbitTest, EveryReportReachesAServerThatWasUnreachableAtFirst) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}, {"Beta", kKeys + "Beta"}});
  m_server->Refuse();
  Quorbit* quorbit = &Load();
  quorbit->SetUserInfo(L"u7");
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit->Report();
  // Alpha is installed and Beta is not, hence "10".
  EXPECT_NE(WaitForLines(FailedFile(), 1).find("action=10&"), std::string::npos);

  m_server->Accept();
  Install(RegRoot::CurrentUser, "Beta");
  quorbit->Report();
  // The first request to arrive is the new "11"; the failed "10" is not tried again within the
  // same load.
  EXPECT_EQ(Actions(m_server->WaitForRequests(1)), std::vector<std::string>{"11"});

  Unload();
  Load().SetUserInfo(L"u7");
  // The earlier report comes second, as it was sent only after the reload.
  EXPECT_EQ(Actions(m_server->WaitForRequests(2)), (std::vector<std::string>{"11", "10"}));
}

TEST_F(QuorbitTest, WithoutAConnectionTheSenderConnectsAgainAndLosesNothing) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  // The connect at Start and the one in SendReport both fail, so the event must end up in the
  // failed file.
  Set(kQobHostKey, "");  // no connection can be made at the sender's start
  Quorbit* quorbit = &Load();
  quorbit->SetUserInfo(L"u7");
  Install(RegRoot::CurrentUser, "Alpha");
  quorbit->Report();
  EXPECT_NE(WaitForLines(FailedFile(), 1).find("SendError /im/update/stat?ID=u7&"), std::string::npos);

  // Enough without a reload, because ConnectAfresh reads the host again for the next event.
  Set(kQobHostKey, m_server->Address());
  // Changes the state from 1 to 0, so that there is something new to report.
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
  // A steady clock, so a change of the system time neither shortens nor prolongs the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t count;
  while ((count = platform::CountThreadsNamed(CQobCollector::kSenderThreadName)) != expected &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // After a timeout this is the last count seen, so the caller's comparison fails with the real
  // number.
  return count;
}

// Every file below a folder, by path.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  // Errors end the walk and do not throw; a folder that cannot be opened gives an empty set.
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
  EXPECT_EQ(platform::CountThreadsNamed(CQobCollector::kSenderThreadName), 0u) << "nothing to send, no sender";
}

TEST_F(QuorbitTest, SixteenThreadsReportingOneChangeSendOneReport) {
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}, {"Beta", kKeys + "Beta"}});
  Install(RegRoot::CurrentUser, "Beta");
  constexpr int kRuns = 20;
  constexpr int kThreads = 16;
  std::vector<std::string> expected;
  for (int run = 0; run < kRuns; ++run) {
    // Each run a fresh load, so the first calls race as well.
    if (run % 2 == 0) {
      Install(RegRoot::CurrentUser, "Alpha");
    } else {
      Uninstall(RegRoot::CurrentUser, "Alpha");
    }
    expected.push_back(run % 2 == 0 ? "11" : "01");
    Quorbit& quorbit = Load();
    platform::Event go(platform::Event::Kind::ManualReset);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        go.Wait();
        if (i == 0) quorbit.SetUserInfo(L"u7");
        quorbit.Report();
      });
    }
    go.Set();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(Actions(m_server->WaitForRequests(expected.size())), expected) << "run " << run;
    // The server counts a report when it reads it, before its answer is back: unloading
    // then would break the request off and keep the report for the next load, which
    // sends it again. Unload once the library has taken the answer.
    WaitForLines(SentFile(), expected.size());
    Unload();
  }
  EXPECT_EQ(Actions(m_server->Requests()), expected) << "exactly one report per change";
}

TEST_F(QuorbitTest, UnloadingWithTheSenderIdleEndsCleanly) {
  Load().SetUserInfo(L"u7");
  Unload();
  EXPECT_EQ(WaitForSenders(0), 0u);
  Load().Report();
  Unload();
  EXPECT_EQ(WaitForSenders(0), 0u);
  // Unloaded right after the first call, while a pass may still be starting.
  ConfigureProducts({{"Alpha", kKeys + "Alpha"}});
  for (int i = 0; i < 20; ++i) {
    if (i % 2 == 0) {
      Install(RegRoot::CurrentUser, "Alpha");
    } else {
      Uninstall(RegRoot::CurrentUser, "Alpha");
    }
    Quorbit& quorbit = Load();
    quorbit.SetUserInfo(L"u7");
    quorbit.Report();
    Unload();
  }
  EXPECT_EQ(WaitForSenders(0), 0u);
  // Every change went out, or was kept and went out at a later load.
  Load().SetUserInfo(L"u7");
  const auto requests = m_server->WaitForRequests(20);
  std::set<std::string> actions;
  for (const std::string& action : Actions(requests)) actions.insert(action);
  EXPECT_EQ(actions, (std::set<std::string>{"0", "1"}));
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
  if (platform::kPathSeparator == '/') {
    // (On Windows the sender holds the library until it has sent them.)
    const std::string sent = ReadTestFile(SentFile());
    const std::string failed = ReadTestFile(FailedFile());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n') + std::count(failed.begin(), failed.end(), '\n'), 3)
        << "every report was either sent or kept:\n" << sent << failed;
  }

  m_server->DelayAnswers(std::chrono::milliseconds(0));
  Load().SetUserInfo(L"u7");
  WaitForLines(SentFile(), 3);
  std::set<std::string> actions;
  for (const std::string& action : Actions(m_server->Requests())) actions.insert(action);
  EXPECT_EQ(actions, (std::set<std::string>{"100", "110", "111"}));
}

}  // namespace
