// The statistics library's paths with volume: the failed-report file read back at
// start (linear in its lines up to the queue's limit), reports sent one by one to an
// in-process statistics server over loopback HTTP, and the limits on what local files
// and settings can make it do: a report with 20,000 configured products, a start with
// a planted 100 MB failed-report file (time and peak memory), and stopping with a
// queue filled far past its limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "common/profile.h"
#include "platform/event.h"
#include "platform/filesystem.h"
#include "platform/resource_usage.h"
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
  bool Answered() const override { return true; }
  void KeepForNextStart(const QobEvent&, const std::string&) override {}
  void Finish() override {}
  void Abandon() override {}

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
    CQobCollector collector(config, std::make_unique<CountingReporter>(std::min(lines, kQobQueueLimit), done), "u7");
    done.Wait();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_RequeueFailedFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// A reporter that holds every pass at its start until released, and keeps what it is
// handed as the library's own reporter does (in the failed-report file).
class HeldReporter : public IQobReporter {
 public:
  HeldReporter(const QobConfig& config, platform::Event& release) : m_real(config), m_release(release) {}
  void Start() override { m_release.Wait(); }
  int SendReport(const QobEvent&, const std::string&) override { return 0; }
  bool Answered() const override { return false; }
  void KeepForNextStart(const QobEvent& event, const std::string& userText) override {
    m_real.KeepForNextStart(event, userText);
  }
  void Finish() override {}
  void Abandon() override {}

 private:
  CQobReporter m_real;
  platform::Event& m_release;
};

QobConfig BenchConfig(testing_support::StateRootSandbox& sandbox) {
  QobConfig config;
  config.reportPath = kQobDefaultReportPath;
  config.machineId = "0123456789abcdef0123456789abcdef";
  config.sentFilePath = sandbox.Folder("log") + "/QOBCacheData.txt";
  config.failedFilePath = sandbox.Folder("log") + "/QOBCacheDataError.txt";
  config.logFilePath = sandbox.Folder("log") + "/QOBLog.txt";
  return config;
}

// One report call when the settings claim this many products (and configure none of
// them): the call tests the first kQobProductLimit.
void BM_ReportWithConfiguredProducts(benchmark::State& state) {
  testing_support::StateRootSandbox sandbox;
  const auto settings = CProfile::GetProfile(kQobProfileNumber);
  settings->WriteSet(kQobSection, "ProtectionSoftwareNum", static_cast<int>(state.range(0)));
  platform::Event release(platform::Event::Kind::ManualReset);
  CQobCollector collector(BenchConfig(sandbox), std::make_unique<HeldReporter>(BenchConfig(sandbox), release), "u7");
  for (auto _ : state) collector.ReportProtection(*settings);
  release.Set();
}
BENCHMARK(BM_ReportWithConfiguredProducts)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first call of a load that finds a failed-report file of this many megabytes
// (written by someone else: the library keeps its own below 1 MiB): its time, and how
// much the process's resident peak grew (run this benchmark alone for that figure).
void BM_StartWithPlantedFailedFile(benchmark::State& state) {
  testing_support::StateRootSandbox sandbox;
  const QobConfig config = BenchConfig(sandbox);
  const std::string line =
      "SendError /im/update/stat?ID=u7&key=0123456789abcdef0123456789abcdef&type=6&action=010&timestamp=17000000000\r\n";
  const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0)) * 1000 * 1000;
  const auto plant = [&] {
    std::FILE* file = platform::OpenFile(config.failedFilePath, "wb");
    std::string block;
    while (block.size() < 1000 * 1000) block += line;
    for (std::uint64_t written = 0; written < bytes; written += block.size())
      std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
  };
  const std::uint64_t peakBefore = platform::PeakResidentBytesOfThisProcess().value_or(0);
  for (auto _ : state) {
    state.PauseTiming();
    plant();
    platform::Event release(platform::Event::Kind::ManualReset);
    state.ResumeTiming();
    {
      CQobCollector collector(config, std::make_unique<HeldReporter>(config, release), "u7");
      state.PauseTiming();
      release.Set();
    }
    state.ResumeTiming();
  }
  const std::uint64_t peakAfter = platform::PeakResidentBytesOfThisProcess().value_or(0);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_growth_MB"] = static_cast<double>(peakAfter - peakBefore) / 1e6;
}
BENCHMARK(BM_StartWithPlantedFailedFile)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stopping the library (what unloading does) after this many reports were queued while
// the sender was held: every report still queued is written to the failed-report file.
void BM_StopWithQueued(benchmark::State& state) {
  testing_support::StateRootSandbox sandbox;
  const QobConfig config = BenchConfig(sandbox);
  const auto queued = static_cast<std::size_t>(state.range(0));
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(config.failedFilePath.c_str());
    platform::Event release(platform::Event::Kind::ManualReset);
    auto collector = std::make_unique<CQobCollector>(config, std::make_unique<HeldReporter>(config, release), "u7");
    for (std::size_t i = 0; i < queued; ++i) collector->Queue(kQobProtectionReport, "010");
    state.ResumeTiming();
    release.Set();
    collector.reset();
    state.PauseTiming();
    const std::string content = testing_support::ReadTestFile(config.failedFilePath);
    kept = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    state.ResumeTiming();
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_StopWithQueued)->Arg(880000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
