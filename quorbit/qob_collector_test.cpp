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
    m_record->Add(m_record->sent, event.action + "/" + userText);
    return 1;
  }
  void KeepForNextStart(const QobEvent& event, const std::string&) override { m_record->Add(m_record->kept, event.action); }
  void Finish() override {}

 private:
  std::shared_ptr<Record> m_record;
  platform::Event* m_startGate;
};

class CollectorTest : public testing_support::SandboxTest {
 protected:
  // A collector whose sender wakes only when signalled (the periodic wake would hide a
  // lost signal), optionally held at its start until the gate opens.
  std::unique_ptr<CQobCollector> Make(const std::string& userText, platform::Event* startGate = nullptr) {
    QobConfig config;
    config.failedFilePath = m_sandbox.Folder("log") + "/QOBCacheDataError.txt";
    return std::make_unique<CQobCollector>(config, std::make_unique<RecordingReporter>(m_record, startGate), userText,
                                           std::chrono::hours(1));
  }
  std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

TEST_F(CollectorTest, AnEventQueuedDuringAPassGoesOutWithoutAnotherSignal) {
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
  collector->Queue(kQobProtectionReport, "no user: dropped");
  collector->Queue(7, "unknown kind");
  collector->Queue(kQobGeneralEvent, "");
  collector->Queue(kQobGeneralEvent, "general goes without a user");
  EXPECT_EQ(m_record->WaitForSent(1), (std::vector<std::string>{"general goes without a user/"}));
  collector->SetUserText("u8");
  EXPECT_EQ(collector->UserText(), "u8");
  collector->Queue(kQobProtectionReport, "now");
  EXPECT_EQ(m_record->WaitForSent(2).back(), "now/u8");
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
