// The collector and its sender thread with a reporter of the test's own.
#include "quorbit/qob_collector.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/event.h"
#include "testing/state_root_sandbox.h"

namespace {

using std::chrono::milliseconds;

// What the sender did, shared by the test and the reporter that the collector owns.
struct Record {
  std::mutex mutex;  // guards everything below: the sender writes, the test reads
  std::condition_variable changed;
  std::vector<std::string> sent;  // "action/user" per SendReport
  std::vector<std::string> kept;  // actions handed over at stop
  std::function<void(const QobEvent&)> duringSend;  // set before the collector exists
  std::function<bool(const QobEvent&)> answers;      // null: every send is answered

  void Add(std::vector<std::string>& list, std::string entry) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(entry));
    changed.notify_all();
  }
  std::vector<std::string> WaitForSent(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return sent.size() >= count; });
    return sent;
  }
};

class RecordingReporter : public IQobReporter {
 public:
  RecordingReporter(std::shared_ptr<Record> record, platform::Event* startGate)
      : m_record(std::move(record)), m_startGate(startGate) {}
  void Start() override {
    if (m_startGate) m_startGate->Wait();
  }
  int SendReport(const QobEvent& event, const std::string& userText) override {
    if (m_record->duringSend) m_record->duringSend(event);
    m_answered = !m_record->answers || m_record->answers(event);
    m_record->Add(m_record->sent, event.action + "/" + userText);
    return m_answered ? 1 : 0;
  }
  bool Answered() const override { return m_answered; }
  void KeepForNextStart(const QobEvent& event, const std::string& userText) override {
    m_record->Add(m_record->kept, event.action + (userText.empty() ? " waiting" : ""));
  }
  void Finish() override {}
  void Abandon() override {}

 private:
  std::shared_ptr<Record> m_record;
  platform::Event* m_startGate;
  bool m_answered = true;  // the pass's alone
};

class CollectorTest : public testing_support::SandboxTest {
 protected:
  // A collector whose sender passes are optionally held at their start until the gate opens.
  std::unique_ptr<CQobCollector> Make(const std::string& userText, platform::Event* startGate = nullptr) {
    QobConfig config;
    config.failedFilePath = m_sandbox.Folder("log") + "/QOBCacheDataError.txt";
    config.logFilePath = LogFile();
    return std::make_unique<CQobCollector>(config, std::make_unique<RecordingReporter>(m_record, startGate), userText);
  }
  std::string LogFile() const { return m_sandbox.Folder("log") + "/QOBLog.txt"; }
  std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

TEST_F(CollectorTest, AnEventQueuedDuringAPassGoesOutInThatPass) {
  CQobCollector* collector = nullptr;
  m_record->duringSend = [&](const QobEvent& event) {
    if (event.action == "first") collector->Queue(kQobProtectionReport, "during");
  };
  auto owned = Make("u7");
  collector = owned.get();
  collector->Queue(kQobProtectionReport, "first");
  EXPECT_EQ(m_record->WaitForSent(2), (std::vector<std::string>{"first/u7", "during/u7"}));
}

TEST_F(CollectorTest, ABurstIsSentInQueueOrder) {
  platform::Event gate(platform::Event::Kind::ManualReset);
  auto collector = Make("u7", &gate);
  collector->Queue(kQobProtectionReport, "one");
  collector->Queue(kQobGeneralEvent, "two");
  gate.Set();
  EXPECT_EQ(m_record->WaitForSent(2), (std::vector<std::string>{"one/u7", "two/u7"}));
}

TEST_F(CollectorTest, WhatIsQueuedAndWhatGoesOut) {
  auto collector = Make("");
  collector->Queue(7, "unknown kind");
  collector->Queue(kQobGeneralEvent, "");
  collector->Queue(kQobGeneralEvent, "general goes without a user");
  EXPECT_EQ(m_record->WaitForSent(1), (std::vector<std::string>{"general goes without a user/"}));
  collector->Queue(kQobProtectionReport, "waits for a user");
  collector->Queue(kQobGeneralEvent, "behind it");
  collector->SetUserText("u8");
  EXPECT_EQ(collector->UserText(), "u8");
  EXPECT_EQ(m_record->WaitForSent(3),
            (std::vector<std::string>{"general goes without a user/", "waits for a user/u8", "behind it/u8"}));
}

TEST_F(CollectorTest, AReportWaitingForAUserIsKeptToWaitAgain) {
  auto collector = Make("");
  collector->Queue(kQobProtectionReport, "010");
  collector.reset();
  EXPECT_TRUE(m_record->sent.empty());
  EXPECT_EQ(m_record->kept, std::vector<std::string>{"010 waiting"});
}

TEST_F(CollectorTest, AnUnansweredReportEndsThePassAndTheRestIsKeptAtOnce) {
  m_record->answers = [](const QobEvent& event) { return event.action != "a"; };
  platform::Event gate(platform::Event::Kind::ManualReset);
  auto collector = Make("u7", &gate);
  for (const char* action : {"a", "b", "c"}) collector->Queue(kQobProtectionReport, action);
  gate.Set();
  m_record->WaitForSent(1);
  {
    std::unique_lock lock(m_record->mutex);
    m_record->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_record->kept.size() >= 2; });
  }
  EXPECT_EQ(m_record->kept, (std::vector<std::string>{"b", "c"}));
  // A new event begins a new pass, which tries the server again.
  collector->Queue(kQobProtectionReport, "d");
  EXPECT_EQ(m_record->WaitForSent(2), (std::vector<std::string>{"a/u7", "d/u7"}));
}

TEST_F(CollectorTest, OverTheQueueLimitTheOldestGoFirstWithALogLine) {
  platform::Event gate(platform::Event::Kind::ManualReset);
  auto collector = Make("u7", &gate);
  for (std::size_t i = 0; i < kQobQueueLimit + 3; ++i) collector->Queue(kQobProtectionReport, std::to_string(i));
  gate.Set();
  const auto sent = m_record->WaitForSent(kQobQueueLimit);
  ASSERT_EQ(sent.size(), kQobQueueLimit);
  EXPECT_EQ(sent[0], "3/u7");
  EXPECT_EQ(sent.back(), std::to_string(kQobQueueLimit + 2) + "/u7");
  const std::string log = testing_support::ReadTestFile(LogFile());
  EXPECT_NE(log.find("the 1 oldest were dropped"), std::string::npos) << log;
}

TEST_F(CollectorTest, StoppingKeepsWhatIsStillQueuedForTheNextStart) {
  platform::Event release(platform::Event::Kind::ManualReset);
  platform::Event sending(platform::Event::Kind::ManualReset);
  m_record->duringSend = [&](const QobEvent&) {
    sending.Set();
    release.WaitFor(std::chrono::seconds(60));  // bounded: the test may fail before its release
  };
  auto collector = Make("u7");
  for (const char* action : {"a", "b", "c", "d"}) collector->Queue(kQobProtectionReport, action);
  ASSERT_TRUE(sending.WaitFor(std::chrono::seconds(60)));
  std::thread stopper([&] { collector.reset(); });
  release.Set();
  stopper.join();
  // Whatever the moment of the stop, every event was either sent or kept, once, in order.
  std::vector<std::string> all;
  for (const std::string& sent : m_record->sent) all.push_back(sent.substr(0, sent.find('/')));
  all.insert(all.end(), m_record->kept.begin(), m_record->kept.end());
  EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(QobTimestamp, LowThenHighWordAsSignedDecimals) {
  EXPECT_EQ(QobTimestamp(9050), "90500");
  EXPECT_EQ(QobTimestamp(1700000000), "17000000000");
  EXPECT_EQ(QobTimestamp(0x80000000LL), "-21474836480");  // 2038: the low word turns negative
  EXPECT_EQ(QobTimestamp(0x100000005LL), "51");           // 2106: the high word counts
}

}  // namespace
