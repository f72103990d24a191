// The installation against the shell pipeline that does the same work, whole processes
// side by side, runs interleaved:
//   the updater:  `update uicheck` walked through check, download and install;
//   the pipeline: curl fetches the cabinets (one process, one connection), cp sets the
//                 old files aside, cabextract unpacks (one process per folder), rm
//                 removes the backups, and one syncfs (`sync -f`) puts it all on the disk.
// Two releases, made by the release builder: 2,000 files / 200 MB and 20,000 small files,
// each half replacing installed files and half new, in folders of 100. The large one is
// also installed by an updater that pins the release's publisher (which checks the signed
// manifest and hashes every archive).
//
// Reported per release: min / median / max seconds of each side and of the ratio of each
// round (updater / pipeline), also against the pipeline plus the removal of its downloads
// (which the updater does after its commit and the pipeline leaves undone; timed apart,
// after the pipeline's syncfs), the updater's peak resident memory, and the flush calls of
// one run of each side under `strace -f -c` (fsync, fdatasync, syncfs, sync_file_range,
// sync) per written file. The release, the server and this program stay in their own
// processes or on the disk, so that a child's peak is its own.
//
//   install_bench [--runs N] [--only large|small] [--updater <program>] [--no-strace]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/resource_usage.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/trusted_root_for_test.h"
#include "update/engine/update_config.h"
#include "update/util/release_manifest.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramBeside;

struct Scenario {
  const char* name;
  int files;
  std::size_t fileBytes;
  bool withPinned;
};
constexpr Scenario kScenarios[] = {
    {"large", 2000, 100 * 1024, true},  // 200 MB
    {"small", 20000, 2 * 1024, false},
};
constexpr int kFilesPerFolder = 100;

std::string TrustFixture(const std::string& name) {
  return platform::PathToUtf8(fs::path(ProgramBeside("update")).parent_path() / "trust-fixtures" / name);
}

// Bytes that compress about as well as programs do: random runs with repeated stretches.
std::string FileContent(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    const std::uint64_t value = random();
    const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
    for (std::size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    if ((value & 3) == 0 && at + 64 < bytes.size()) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), 56, static_cast<char>(value >> 56));
      at += 56;
    }
  }
  return bytes;
}

void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// One release on the disk: the installed product as a template, the release folder, and
// what the pipeline needs to do the same work.
struct Release {
  std::string root, installed, release;
  std::vector<std::string> names;     // every file of the release, "/" separated
  std::vector<std::string> replaced;  // those that exist in the installed product
  std::string sample;                 // a new file's relative name and its size, to check an installation
  std::size_t sampleSize = 0;

  Release(const Scenario& scenario, const std::string& parent) {
    root = parent + "/" + scenario.name;
    installed = root + "/installed";
    release = root + "/release";
    const std::string fresh = root + "/new";
    std::mt19937_64 random(42);
    std::string list;
    for (int i = 0; i < scenario.files; ++i) {
      const bool replacing = i % 2 == 0;
      const std::string folder = (replacing ? "bin/m" : "skin/s") + std::to_string(i / (2 * kFilesPerFolder));
      const std::string name = folder + "/file" + std::to_string(i) + (replacing ? ".dll" : ".dat");
      names.push_back(name);
      if (replacing) {
        replaced.push_back(name);
        Write(installed + "/" + name, "old " + std::to_string(i));
        std::string listed = name;
        std::replace(listed.begin(), listed.end(), '/', '\\');
        list += listed + ":3.5.0.4:1:0\r\n";
      }
      Write(fresh + "/" + name, FileContent(random, scenario.fileBytes));
    }
    sample = names.back();
    sampleSize = scenario.fileBytes;
    Write(installed + "/allverx.dat", list);
    const std::vector<std::string> arguments = {
        "--installed", installed, "--installed-version", "3.5.0.4", "--new", fresh, "--version", "3.6.0.1",
        "--out", release, "--key", TrustFixture("trusted-signer.key"), "--cert", TrustFixture("trusted-signer.pem")};
    const auto code = platform::RunProgramAndWait(ProgramBeside("zentu-release-builder"), arguments,
                                                  root + "/builder.txt");
    if (code != 0) std::fprintf(stderr, "release not built, see %s/builder.txt\n", root.c_str());
    fs::remove_all(fresh);
  }
};

// The reference update server in a process of its own.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& release, const std::string& output) {
    const std::string command = "exec \"" + ProgramBeside("zentu-update-server") + "\" --release \"" + release +
                                "\" > \"" + output + "\" 2>&1";
    m_pid = platform::StartProgram("/bin/bash", {"-c", command});
    for (int i = 0; i < 200 && m_address.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(output);
      std::string word;
      while (in >> word)
        if (word == "on" && in >> word) m_address = word;
    }
  }
  ~ServerProcess() {
    if (m_pid) platform::TerminateProcessById(*m_pid);
  }
  const std::string& Address() const { return m_address; }

 private:
  std::optional<std::uint32_t> m_pid;
  std::string m_address;
};

enum class Side { kPipeline, kUpdater, kUpdaterPinned };
const char* SideName(Side side) {
  return side == Side::kPipeline ? "pipeline" : side == Side::kUpdater ? "updater" : "updater pinned";
}

// The pipeline as a script over one sandbox: the same fetches, the same set-aside
// copies and the same unpacking, folder by folder.
std::string PipelineScript(const Release& release, const std::string& sandbox, const std::string& address) {
  std::ofstream urls(sandbox + "/urls.cfg");
  std::map<std::string, std::vector<std::string>> byFolder;
  for (const std::string& name : release.names) {
    std::string encoded = name;
    for (std::size_t at = 0; (at = encoded.find('/', at)) != std::string::npos;) encoded.replace(at, 1, "%5C");
    urls << "url = \"http://" << address << "/im/update/" << encoded << ".dat\"\n"
         << "output = \"" << sandbox << "/downloads/" << name << ".dat\"\n";
    byFolder[fs::path(name).parent_path().string()].push_back(sandbox + "/downloads/" + name + ".dat");
  }
  std::ofstream replaced(sandbox + "/replaced.txt");
  for (const std::string& name : release.replaced) replaced << name << "\n";
  const std::string product = sandbox + "/Product";
  std::string script = "set -euo pipefail\n";
  script += "curl -sS -f --create-dirs --config '" + sandbox + "/urls.cfg'\n";
  script += "mkdir -p '" + sandbox + "/aside'\n";
  script += "(cd '" + product + "' && xargs -d '\\n' -a '" + sandbox + "/replaced.txt' cp --parents -t '" + sandbox +
            "/aside')\n";
  for (const auto& [folder, cabinets] : byFolder) {
    script += "cabextract -q -d '" + product + "/" + folder + "'";
    for (const std::string& cabinet : cabinets) script += " '" + cabinet + "'";
    script += "\n";
  }
  script += "rm -r '" + sandbox + "/aside'\n";
  script += "sync -f '" + product + "'\n";
  const std::string path = sandbox + "/pipeline.sh";
  std::ofstream(path) << script;
  return path;
}

struct RunResult {
  double seconds = 0;
  double removalSeconds = 0;  // the pipeline: removing its downloads afterwards
  std::uint64_t peakBytes = 0;
  bool ok = false;
};

// The flush calls that `strace -c` counted, by system call.
std::map<std::string, long> ReadStraceCounts(const std::string& path) {
  std::map<std::string, long> counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.size() < 5 || tokens.back() == "total" || tokens.back() == "syscall") continue;
    counts[tokens.back()] = std::atol(tokens[3].c_str());
  }
  return counts;
}

const char* kFlushCalls = "fsync,fdatasync,syncfs,sync_file_range,sync,msync";

// One run of one side in a fresh sandbox, optionally under strace.
RunResult RunSide(Side side, const Release& release, const std::string& address, const std::string& updater,
                  const std::string& straceOutput = {}) {
  testing_support::StateRootSandbox sandbox;
  const std::string product = sandbox.Folder("Product");
  fs::copy(release.installed, product, fs::copy_options::recursive);
  std::string program;
  std::vector<std::string> arguments;
  if (side == Side::kPipeline) {
    program = "/bin/bash";
    arguments = {PipelineScript(release, sandbox.Root(), address)};
  } else {
    testing_support::InstallProduct({product + "/", "3.5.0.4", "1.0.0.1"});
    if (side == Side::kUpdaterPinned) {
      std::string digest;
      platform::ReadWholeFile(TrustFixture("trusted-signer.sha256"), digest);
      testing_support::SetUninstallValue(kReleasePublisherSetting, digest.substr(0, 64));
    }
    platform::SetEnv(kServerOverrideVariable, address);
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "next,next");
    program = updater;
    arguments = {"uicheck"};
  }
  std::optional<testing_support::TrustedRootForTest> root;
  if (side == Side::kUpdaterPinned) root.emplace(TrustFixture("trusted-root.pem"));
  if (!straceOutput.empty()) {
    arguments.insert(arguments.begin(), {"-f", "-c", "-o", straceOutput, "-e", std::string("trace=") + kFlushCalls, program});
    program = "/usr/bin/strace";
  }
  // What earlier runs left unwritten is not this run's to pay for.
  platform::RunProgramAndWait("/bin/sync", {});
  const auto measured = platform::RunProgramMeasured(program, arguments, sandbox.Root() + "/output.txt");
  platform::UnsetEnv("ZENTU_WIZARD_BUTTONS");
  platform::UnsetEnv(kServerOverrideVariable);
  RunResult result;
  if (!measured || measured->exitCode != 0) {
    std::fprintf(stderr, "%s failed; its output:\n", SideName(side));
    std::string output;
    platform::ReadWholeFile(sandbox.Root() + "/output.txt", output);
    std::fprintf(stderr, "%s\n", output.substr(0, 4000).c_str());
    return result;
  }
  result.seconds = measured->seconds;
  result.peakBytes = measured->peakResidentBytes.value_or(0);
  std::error_code error;
  result.ok = fs::file_size(product + "/" + release.sample, error) == release.sampleSize;
  if (!result.ok) std::fprintf(stderr, "%s: the release was not installed\n", SideName(side));
  // The updater removes its downloads after the commit; the pipeline leaves them. What
  // the same removal costs it, after its syncfs, is timed on its own.
  if (side == Side::kPipeline && straceOutput.empty()) {
    const auto removal = platform::RunProgramMeasured("/bin/rm", {"-r", sandbox.Root() + "/downloads"},
                                                      sandbox.Root() + "/removal.txt");
    if (removal && removal->exitCode == 0) result.removalSeconds = removal->seconds;
  }
  return result;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only, updater = ProgramBeside("update");
  bool withStrace = true;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (option == "--only" && i + 1 < argc) only = argv[++i];
    else if (option == "--updater" && i + 1 < argc) updater = fs::absolute(argv[++i]).string();
    else if (option == "--no-strace") withStrace = false;
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--only large|small] [--updater <program>] [--no-strace]\n", argv[0]);
      return 2;
    }
  }
  for (const char* tool : {"/usr/bin/curl", "/usr/bin/cabextract"})
    if (!fs::exists(tool)) {
      std::fprintf(stderr, "%s is missing: scripts/install-deps.sh\n", tool);
      return 2;
    }
  withStrace = withStrace && fs::exists("/usr/bin/strace");
  const std::string parent =
      platform::PathToUtf8(fs::temp_directory_path() / ("zentu-install-bench-" + std::to_string(std::random_device()())));
  std::printf("updater: %s\n", updater.c_str());
  for (const Scenario& scenario : kScenarios) {
    if (!only.empty() && only != scenario.name) continue;
    std::printf("\n== %s: %d files of %zu bytes, half replaced, half new, %d runs\n", scenario.name, scenario.files,
                scenario.fileBytes, runs);
    std::fflush(stdout);
    const Release release(scenario, parent);
    const ServerProcess server(release.release, release.root + "/server.txt");
    if (server.Address().empty()) {
      std::fprintf(stderr, "the update server did not start\n");
      return 1;
    }
    std::vector<Side> sides = {Side::kPipeline, Side::kUpdater};
    if (scenario.withPinned) sides.push_back(Side::kUpdaterPinned);
    std::map<Side, std::vector<double>> seconds, ratios, ratiosWithRemoval;
    std::vector<double> removals;
    std::uint64_t updaterPeak = 0;
    for (int round = 0; round < runs; ++round) {
      // Interleaved, and the order turned every round, so that neither side always
      // follows the other.
      std::vector<Side> order = sides;
      if (round % 2) std::reverse(order.begin(), order.end());
      std::map<Side, double> thisRound;
      double pipelineRemoval = 0;
      for (const Side side : order) {
        const RunResult result = RunSide(side, release, server.Address(), updater);
        if (!result.ok) return 1;
        thisRound[side] = result.seconds;
        seconds[side].push_back(result.seconds);
        if (side == Side::kPipeline) {
          removals.push_back(result.removalSeconds);
          pipelineRemoval = result.removalSeconds;
        }
        if (side != Side::kPipeline) updaterPeak = std::max(updaterPeak, result.peakBytes);
      }
      for (const Side side : sides)
        if (side != Side::kPipeline) {
          ratios[side].push_back(thisRound[side] / thisRound[Side::kPipeline]);
          ratiosWithRemoval[side].push_back(thisRound[side] / (thisRound[Side::kPipeline] + pipelineRemoval));
        }
      std::printf("  round %d:", round + 1);
      for (const Side side : sides) std::printf("  %s %.2f s", SideName(side), thisRound[side]);
      std::printf("\n");
      std::fflush(stdout);
    }
    std::printf("  %-16s %8s %8s %8s\n", "seconds", "min", "median", "max");
    for (const Side side : sides) {
      const Spread s = SpreadOf(seconds[side]);
      std::printf("  %-16s %8.2f %8.2f %8.2f\n", SideName(side), s.min, s.median, s.max);
    }
    {
      const Spread s = SpreadOf(removals);
      std::printf("  %-16s %8.2f %8.2f %8.2f  (the pipeline's downloads removed after it, not in its time)\n",
                  "removal", s.min, s.median, s.max);
    }
    for (const Side side : sides) {
      if (side == Side::kPipeline) continue;
      const Spread s = SpreadOf(ratios[side]);
      std::printf("  %-16s %8.2f %8.2f %8.2f  (ratio to the pipeline, per round)\n", SideName(side), s.min,
                  s.median, s.max);
      const Spread r = SpreadOf(ratiosWithRemoval[side]);
      std::printf("  %-16s %8.2f %8.2f %8.2f  (ratio to the pipeline with that removal)\n", SideName(side), r.min,
                  r.median, r.max);
    }
    std::printf("  updater peak resident: %.1f MB (this program: %.1f MB)\n", updaterPeak / 1e6,
                platform::PeakResidentBytesOfThisProcess().value_or(0) / 1e6);
    if (withStrace) {
      for (const Side side : sides) {
        const std::string output = release.root + "/strace-" + std::to_string(static_cast<int>(side)) + ".txt";
        if (!RunSide(side, release, server.Address(), updater, output).ok) return 1;
        long total = 0;
        std::string detail;
        for (const auto& [call, count] : ReadStraceCounts(output)) {
          total += count;
          detail += " " + call + "=" + std::to_string(count);
        }
        std::printf("  flushes %-15s %6ld, %.3f per written file:%s\n", SideName(side), total,
                    static_cast<double>(total) / scenario.files, detail.c_str());
      }
    }
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(release.root, ignored);
  }
  std::error_code ignored;
  fs::remove_all(parent, ignored);
  return 0;
}
