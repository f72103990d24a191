// The updater's download path against the curl program on the same files from the
// same server (scripts/download-bench.sh serves them with nginx on loopback): one
// large archive, or many small ones over one connection. Runs are interleaved, the
// order swapped every run; reported: each side's min / median / max wall time and the
// ratio updater / curl of every run (min / median / max).
//
//   download_bench --server <host:port> --list <file of names> --out <folder> [--runs 5]
//
// Names in the list are relative to /im/update/ on the server, one per line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/http_client_core.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "update/net/download.h"
#include "update/net/update_http_client.h"
#include "update/net/update_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every name as the updater fetches it, over the one connection of its client.
bool UpdaterSide(const std::string& server, const std::vector<std::string>& names, const std::string& out) {
  HttpClientSettings settings;
  settings.serverHost = server;
  CHttpClientCore http(CUpdateHttpClient::Profile([settings] { return settings; }, [] { return std::string("1"); },
                                                  [](const std::string& line) { CUpdateLog::Instance().Write("%s", line.c_str()); }));
  DownloadOptions options;
  options.retry.maxRetries = 0;
  for (const std::string& name : names) {
    std::uint32_t bytes = 0;
    if (!DownloadToUpdateFolder(http, CUpdateLog::Instance(), "/im/update/", out + "/", name, &bytes, options)) return false;
  }
  return true;
}

// The same with the curl program: one process, one connection, every file in a config.
bool CurlSide(const std::string& server, const std::vector<std::string>& names, const std::string& out) {
  const std::string config = out + ".curl";
  {
    std::ofstream file(config);
    for (const std::string& name : names)
      file << "url = \"http://" << server << "/im/update/" << name << "?dummy=1\"\noutput = \"" << out << "/" << name
           << "\"\n";
  }
  const auto code = platform::RunProgramAndWait("/usr/bin/curl", {"-s", "-f", "--create-dirs", "-K", config}, "/dev/null");
  return code && *code == 0;
}

struct Figures {
  std::vector<double> times;
  double Min() const { return *std::min_element(times.begin(), times.end()); }
  double Max() const { return *std::max_element(times.begin(), times.end()); }
  double Median() const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string server, listPath, out;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--server") server = value;
    else if (option == "--list") listPath = value;
    else if (option == "--out") out = value;
    else if (option == "--runs") runs = std::max(1, std::atoi(value.c_str()));
  }
  std::vector<std::string> names;
  std::ifstream list(listPath);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) names.push_back(line);
  if (server.empty() || names.empty() || out.empty()) {
    std::fprintf(stderr, "usage: %s --server <host:port> --list <names> --out <folder> [--runs n]\n", argv[0]);
    return 2;
  }
  // The updater's run log goes to a state root of the benchmark's own.
  platform::SetEnv("ZENTU_STATE_ROOT", out + "-state");

  Figures updater, curl, ratio;
  for (int run = 0; run < runs; ++run) {
    double times[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      const bool curlTurn = (turn == 0) == (run % 2 == 0);
      std::error_code error;
      fs::remove_all(out, error);
      fs::create_directories(out, error);
      const auto start = Clock::now();
      const bool ok = curlTurn ? CurlSide(server, names, out) : UpdaterSide(server, names, out);
      const double seconds = Seconds(Clock::now() - start);
      if (!ok) {
        std::fprintf(stderr, "%s failed in run %d\n", curlTurn ? "curl" : "the updater", run + 1);
        return 1;
      }
      times[curlTurn ? 1 : 0] = seconds;
    }
    updater.times.push_back(times[0]);
    curl.times.push_back(times[1]);
    ratio.times.push_back(times[0] / times[1]);
    std::printf("run %d: updater %.3f s, curl %.3f s, ratio %.3f\n", run + 1, times[0], times[1], times[0] / times[1]);
  }
  std::error_code error;
  fs::remove_all(out, error);
  fs::remove_all(out + "-state", error);
  fs::remove(out + ".curl", error);
  std::printf("%zu files: updater %.3f / %.3f / %.3f s, curl %.3f / %.3f / %.3f s (min / median / max)\n",
              names.size(), updater.Min(), updater.Median(), updater.Max(), curl.Min(), curl.Median(), curl.Max());
  std::printf("ratio updater / curl: %.3f / %.3f / %.3f (min / median / max over %d interleaved runs)\n", ratio.Min(),
              ratio.Median(), ratio.Max(), runs);
  return 0;
}
