// Building the update list, as whole processes: the `update` program in its background
// mode against the floor (update_list_floor: a libcurl fetch and an std::unordered_map
// set difference), both asking the same in-process reference server for the same list
// and reading the same local list. The lists are as releases make them: every row of
// the installed product, 5 % of the server's rows at a new version, 5 % new files (and
// as many gone), the server's list in another order than the installed one. The server
// serves no archives, so the updater ends at its first download, right after the list.
//
// Runs are interleaved, the order swapped every run; reported per list size: each
// side's min / median / max wall time and peak resident memory, and the ratios updater
// / floor (min / median / max over the runs). Peaks come from GNU time.
//
//   update_list_bench [--rows 10000,100000,1000000] [--runs 5] [--updater <program>]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "tools/update_server/reference_update_server.h"
#include "update/engine/update_config.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Lists {
  std::string local, server;
  std::size_t changed = 0;
};

// Names as a product has them: a few folders deep, words and numbers.
std::string FileName(std::mt19937_64& random, std::size_t i) {
  static const char* const kFolders[] = {"bin", "plugins", "skin", "res", "lang", "emoji", "sounds", "lib"};
  static const char* const kExtensions[] = {".dll", ".png", ".ini", ".xml", ".wav", ".dat"};
  std::string name = kFolders[random() % 8];
  if (random() % 2) name += "\\sub" + std::to_string(random() % 40);
  name += "\\file" + std::to_string(i) + kExtensions[random() % 6];
  return name;
}

std::string Row(const std::string& name, const std::string& version, std::mt19937_64& random) {
  return name + ":" + version + ":" + std::to_string(1'700'000'000 + random() % 10'000'000) + ":" +
         std::to_string(random() % 1'000'000) + "\r\n";
}

Lists MakeLists(std::size_t rows) {
  std::mt19937_64 random(rows);
  std::vector<std::string> names;
  names.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) names.push_back(FileName(random, i));
  Lists lists;
  std::vector<std::string> server;
  server.reserve(rows);
  // The installed list in the builder's order (by name); 5 % of it gone from the server.
  std::vector<std::string> installed = names;
  std::sort(installed.begin(), installed.end());
  for (std::size_t i = 0; i < installed.size(); ++i) {
    const std::string version = "3.5.0." + std::to_string(i % 50);
    lists.local += Row(installed[i], version, random);
    switch (i % 20) {
      case 0: break;  // removed in the new version
      case 1: server.push_back(Row(installed[i], "3.6.0.1", random)), ++lists.changed; break;
      default: server.push_back(Row(installed[i], version, random)); break;
    }
  }
  for (std::size_t i = 0; i < rows / 20; ++i, ++lists.changed) server.push_back(Row(FileName(random, rows + i), "3.6.0.1", random));
  std::shuffle(server.begin(), server.end(), random);
  for (const std::string& row : server) lists.server += row;
  return lists;
}

struct Measured {
  int exitCode = -1;
  double seconds = 0;
  double peakMegabytes = 0;
};

// The program's wall time, and its peak resident size as GNU time tells it (time forks
// and execs, so the child's peak is its own; the few kilobytes time adds are the same
// for both sides).
Measured Measure(const std::string& work, const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> timed = {"-f", "%M", "-o", work + "/peak.txt", program};
  timed.insert(timed.end(), arguments.begin(), arguments.end());
  Measured measured;
  const auto start = Clock::now();
  measured.exitCode = platform::RunProgramAndWait("/usr/bin/time", timed, work + "/output.txt").value_or(-1);
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double kilobytes = 0;
  std::ifstream(work + "/peak.txt") >> kilobytes;
  measured.peakMegabytes = kilobytes * 1024 / 1e6;
  return measured;
}

struct Figures {
  std::vector<double> values;
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  std::string Text(const char* format) const {
    char text[128];
    std::snprintf(text, sizeof text, (std::string(format) + " / " + format + " / " + format).c_str(), Min(), Median(), Max());
    return text;
  }
};

// The number in the run log's "[info]N files to download." line.
long FilesToDownload(const std::string& dataFolder) {
  long found = -1;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(platform::PathFromUtf8(dataFolder), error)) {
    if (entry.path().filename().string().rfind("update2", 0) != 0) continue;
    std::ifstream log(entry.path());
    for (std::string line; std::getline(log, line);) {
      const std::size_t at = line.find("[info]");
      if (at != std::string::npos && line.find(" files to download.") != std::string::npos)
        found = std::atol(line.c_str() + at + 6);
    }
  }
  return found;
}

int Bench(std::size_t rows, int runs, const std::string& updater) {
  testing_support::StateRootSandbox sandbox;
  const std::string install =
      testing_support::InstallProduct({sandbox.Folder("Product") + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"});
  const std::string release = sandbox.Folder("release");
  const std::string work = sandbox.Folder("work");
  {
    Lists lists = MakeLists(rows);
    testing_support::WriteTestFile(release + "/allverx.dat", lists.server);
    testing_support::WriteTestFile(install + "allverx.dat", lists.local);
    testing_support::WriteTestFile(release + "/version.dat", "selfUpdate:1.0.0.1\r\nim:3.6.0.1\r\nDisplayVersion:3.6\r\n");
    std::printf("%zu rows: server list %.1f MB, %zu new or changed\n", rows, lists.server.size() / 1e6, lists.changed);
  }
  zentu_tools::ReferenceUpdateServer server(release);
  if (!server.Start()) return 1;
  platform::SetEnv(kServerOverrideVariable, server.Address());
  platform::SetEnv("ZENTU_WIZARD_BUTTONS", "");
  const std::string floor = testing_support::ProgramBeside("update_list_floor");
  const std::string url = "http://" + server.Address() + "/im/update/allverx.dat";
  const std::string dataFolder = *platform::DocumentsFolder() + "/kovra/im";

  Figures updaterTime, floorTime, updaterPeak, floorPeak, timeRatio, peakRatio;
  for (int run = 0; run < runs; ++run) {
    Measured sides[2];
    for (int turn = 0; turn < 2; ++turn) {
      const bool floorTurn = (turn == 0) == (run % 2 == 0);
      Measured& measured = sides[floorTurn ? 1 : 0];
      measured = floorTurn ? Measure(work, floor, {url, install + "allverx.dat"}) : Measure(work, updater, {"check"});
      if (measured.exitCode != 0) {
        std::fprintf(stderr, "%s failed in run %d\n", floorTurn ? "the floor" : "the updater", run + 1);
        return 1;
      }
      if (floorTurn) {
        std::ifstream output(work + "/output.txt");
        long found = -1;
        output >> found;
        if (static_cast<std::size_t>(found) != rows / 10) std::fprintf(stderr, "the floor found %ld rows\n", found);
      }
    }
    const long listed = FilesToDownload(dataFolder);
    if (listed != static_cast<long>(rows / 10)) {
      std::fprintf(stderr, "the updater listed %ld files in run %d\n", listed, run + 1);
      return 1;
    }
    updaterTime.values.push_back(sides[0].seconds);
    floorTime.values.push_back(sides[1].seconds);
    updaterPeak.values.push_back(sides[0].peakMegabytes);
    floorPeak.values.push_back(sides[1].peakMegabytes);
    timeRatio.values.push_back(sides[0].seconds / sides[1].seconds);
    peakRatio.values.push_back(sides[0].peakMegabytes / sides[1].peakMegabytes);
  }
  server.Stop();
  platform::UnsetEnv(kServerOverrideVariable);
  std::printf("  time   updater %s s, floor %s s, ratio %s\n", updaterTime.Text("%.3f").c_str(),
              floorTime.Text("%.3f").c_str(), timeRatio.Text("%.2f").c_str());
  std::printf("  peak   updater %s MB, floor %s MB, ratio %s\n", updaterPeak.Text("%.0f").c_str(),
              floorPeak.Text("%.0f").c_str(), peakRatio.Text("%.2f").c_str());
  std::printf("  (min / median / max over %d interleaved runs)\n", runs);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {10'000, 100'000, 1'000'000};
  int runs = 5;
  std::string updater = testing_support::ProgramBeside("update");
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--rows") {
      sizes.clear();
      std::istringstream list(value);
      for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoul(size));
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--updater") {
      updater = value;
    } else {
      std::fprintf(stderr, "usage: %s [--rows 10000,100000,1000000] [--runs 5] [--updater <program>]\n", argv[0]);
      return 2;
    }
  }
  for (const std::size_t rows : sizes)
    if (Bench(rows, runs, updater) != 0) return 1;
  return 0;
}
