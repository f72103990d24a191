// The statistics library's two paths with volume: the failed-report file read back at
// start (its cost must grow linearly with its lines: the queue has no limit), and
// reports sent one by one to an in-process statistics server over loopback HTTP.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "common/profile.h"
#include "platform/event.h"
#include "quorbit/qob_collector.h"
#include "quorbit/report_files.h"
#include "testing/state_root_sandbox.h"
#include "tools/statistics_server/statistics_server.h"

namespace {

// Counts what it is given; sets the event at the expected count.
class CountingReporter : public IQobReporter {
 public:
  CountingReporter(std::size_t expected, platform::Event& done) : m_expected(expected), m_done(done) {}
  void Start() override {}
  int SendReport(const QobEvent&, const std::string&) override {
    if (++m_sent == m_expected) m_done.Set();
    return 1;
  }
  void KeepForNextStart(const QobEvent&, const std::string&) override {}
  void Finish() override {}

 private:
  const std::size_t m_expected;
  platform::Event& m_done;
  std::size_t m_sent = 0;  // the sender thread's alone
};

void BM_RequeueFailedFile(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  testing_support::StateRootSandbox sandbox;
  QobConfig config;
  config.failedFilePath = sandbox.Folder("log") + "/QOBCacheDataError.txt";
  std::string content;
  for (std::size_t i = 0; i < lines; ++i)
    content += "SendError /im/update/stat?ID=u7&key=0123456789abcdef0123456789abcdef&type=6&action=010&timestamp=" +
               std::to_string(1700000000 + i) + "0\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::WriteTestFile(config.failedFilePath, content);
    platform::Event done(platform::Event::Kind::ManualReset);
    state.ResumeTiming();
    CQobCollector collector(config, std::make_unique<CountingReporter>(lines, done), "u7");
    done.Wait();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_RequeueFailedFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendReportOverHttp(benchmark::State& state) {
  testing_support::StateRootSandbox sandbox;
  zentu_tools::StatisticsServer server;
  if (!server.Start()) {
    state.SkipWithError("no loopback server");
    return;
  }
  CProfile::GetProfile(kQobProfileNumber)->WriteSet(kQobSection, kQobHostKey, server.Address());
  QobConfig config;
  config.reportPath = kQobDefaultReportPath;
  config.machineId = "0123456789abcdef0123456789abcdef";
  config.sentFilePath = sandbox.Folder("log") + "/QOBCacheData.txt";
  config.failedFilePath = sandbox.Folder("log") + "/QOBCacheDataError.txt";
  CQobReporter reporter(config);
  reporter.Start();
  const QobEvent event{kQobProtectionReport, "010", "17000000000"};
  for (auto _ : state) {
    if (!reporter.SendReport(event, "u7")) state.SkipWithError("a report failed");
  }
  reporter.Finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendReportOverHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
