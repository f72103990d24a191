// Building the update list from a server list and a local list of 100,000 rows each,
// through the real download from an in-process reference server. Its cost must grow
// linearly with the two lists.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "tools/update_server/reference_update_server.h"
#include "update/engine/update_engine.h"

namespace {

std::string List(int rows, int changedEvery) {
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * 40);
  for (int i = 0; i < rows; ++i) {
    text += "bin\\module" + std::to_string(i) + ".dll:3.6.0." + std::to_string(changedEvery && i % changedEvery == 0 ? 2 : 1) +
            ":" + std::to_string(1000 + i) + ":0\n";
  }
  return text;
}

void BM_BuildUpdateList(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  testing_support::StateRootSandbox sandbox;
  const std::string install =
      testing_support::InstallProduct({sandbox.Folder("Product") + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"});
  const std::string release = sandbox.Folder("release");
  testing_support::WriteTestFile(release + platform::kPathSeparator + "allverx.dat", List(rows, 100));
  testing_support::WriteTestFile(install + "allverx.dat", List(rows, 0));
  zentu_tools::ReferenceUpdateServer server(release);
  server.Start();
  platform::SetEnv(kServerOverrideVariable, server.Address());
  CUpdateEngine engine;
  engine.m_config.Load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.BuildUpdateList());
  }
  state.counters["rows"] = rows;
  state.counters["changed"] = static_cast<double>(engine.m_updateList.size());
  state.SetComplexityN(rows);
  platform::UnsetEnv(kServerOverrideVariable);
}
BENCHMARK(BM_BuildUpdateList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
