// A release of 2,000 files / 200 MB, made at run time by the release builder and served
// by the in-process reference server, taken by the `update` program (check, list,
// download and, where the installation is built, extraction into the product folder),
// against the same cabinets fetched with libcurl and unpacked with libmspack alone.
// Reported: each side's time, the ratio updater / baseline, and the peak resident
// memory of the `update` process. The release is signed: the updater runs once as an
// installation that pins nothing and once as one that pins the release's publisher (which
// checks the manifest and hashes every archive as it arrives and again before it is
// installed).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <mspack.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/resource_usage.h"
#include "testing/installed_product.h"
#include "testing/state_root_sandbox.h"
#include "testing/test_programs.h"
#include "testing/trusted_root_for_test.h"
#include "tools/release_builder/release_builder.h"
#include "tools/update_server/reference_update_server.h"
#include "update/engine/update_config.h"
#include "update/util/release_manifest.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 2000;

// The test PKI built beside the programs (testing/make_test_pki.sh).
std::string TrustFixture(const std::string& name) {
  return platform::PathToUtf8(fs::path(platform::PathFromUtf8(testing_support::ProgramBeside("update"))).parent_path() /
                              "trust-fixtures" / name);
}
constexpr std::size_t kFileBytes = 100 * 1024;  // 2,000 x 100 KiB = 200 MB

// Bytes that compress about as well as programs do: random runs with repeated stretches.
std::string FileContent(std::mt19937_64& random) {
  std::string bytes(kFileBytes, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    const std::uint64_t value = random();
    const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
    for (std::size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    if ((value & 3) == 0 && at + 64 < bytes.size()) {  // a repeated stretch
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), 56, static_cast<char>(value >> 56));
      at += 56;
    }
  }
  return bytes;
}

// The release, built once: an installed product with the 2,000 files at 3.5.0.4 and a
// new version in which every file changed.
struct Release {
  std::string root;  // outside any sandbox, removed at exit
  std::string installedTemplate, release;
  std::vector<std::string> archives;  // relative names on the server
  Release() {
    root = platform::PathToUtf8(fs::temp_directory_path() / ("zentu-install-bench-" + std::to_string(std::random_device()())));
    installedTemplate = root + "/installed";
    const std::string fresh = root + "/new";
    release = root + "/release";
    std::mt19937_64 random(42);
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "bin/m" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dll";
      testing_support::WriteTestFile(installedTemplate + "/" + name, "old " + std::to_string(i));
      testing_support::WriteTestFile(fresh + "/" + name, FileContent(random));
      std::string listed = name;
      for (char& c : listed) c = c == '/' ? '\\' : c;
      list += listed + ":3.5.0.4:1:0\r\n";
      archives.push_back(listed + ".dat");
    }
    testing_support::WriteTestFile(installedTemplate + "/allverx.dat", list);
    zentu_tools::ReleaseSpec spec;
    spec.installedFolder = installedTemplate;
    spec.installedVersion = "3.5.0.4";
    spec.newFolder = fresh;
    spec.version = "3.6.0.1";
    spec.releaseFolder = release;
    spec.identity = zentu_tools::SigningIdentity{TrustFixture("trusted-signer.key"), TrustFixture("trusted-signer.pem")};
    zentu_tools::ReleaseReport report;
    std::string error;
    if (!zentu_tools::BuildRelease(spec, report, error)) std::fprintf(stderr, "release not built: %s\n", error.c_str());
  }
  ~Release() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static Release& Get() {
    static Release release;
    return release;
  }
};

// Set by the baseline, which runs first: all of it, and its download alone.
double g_baselineSeconds = 0;
double g_baselineFetchSeconds = 0;

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

void BM_CurlAndMspackAlone(benchmark::State& state) {
  Release& release = Release::Get();
  zentu_tools::ReferenceUpdateServer server(release.release);
  server.Start();
  double fetchSeconds = 0, unpackSeconds = 0;
  for (auto _ : state) {
    testing_support::StateRootSandbox sandbox;
    const std::string downloads = sandbox.Folder("downloads"), unpacked = sandbox.Folder("unpacked");
    const auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    std::vector<std::string> files;
    for (std::size_t i = 0; i < release.archives.size(); ++i) {
      files.push_back(downloads + "/" + std::to_string(i) + ".cab");
      std::FILE* file = std::fopen(files.back().c_str(), "wb");
      const std::string url = "http://" + server.Address() + "/im/update/" + release.archives[i];
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("download failed");
      std::fclose(file);
    }
    curl_easy_cleanup(curl);
    const auto fetched = std::chrono::steady_clock::now();
    mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
      mscabd_cabinet* cabinet = cabd->open(cabd, files[i].c_str());
      if (!cabinet) {
        state.SkipWithError("cabinet not readable");
        break;
      }
      const std::string target = unpacked + "/" + std::to_string(i);
      cabd->extract(cabd, cabinet->files, target.c_str());
      cabd->close(cabd, cabinet);
    }
    mspack_destroy_cab_decompressor(cabd);
    const auto end = std::chrono::steady_clock::now();
    fetchSeconds += std::chrono::duration<double>(fetched - start).count();
    unpackSeconds += std::chrono::duration<double>(end - fetched).count();
  }
  server.Stop();
  const double n = static_cast<double>(state.iterations());
  g_baselineSeconds = (fetchSeconds + unpackSeconds) / n;
  g_baselineFetchSeconds = fetchSeconds / n;
  state.counters["fetch_s"] = fetchSeconds / n;
  state.counters["unpack_s"] = unpackSeconds / n;
  state.counters["MB"] = kFiles * static_cast<double>(kFileBytes) / 1e6;
}
BENCHMARK(BM_CurlAndMspackAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_UpdaterInstallsTheRelease(benchmark::State& state) {
  Release& release = Release::Get();
  zentu_tools::ReferenceUpdateServer server(release.release);
  server.Start();
  double seconds = 0;
  int downloaded = 0;
  for (auto _ : state) {
    testing_support::StateRootSandbox sandbox;
    const std::string product = sandbox.Folder("Product");
    std::error_code error;
    fs::copy(release.installedTemplate, product, fs::copy_options::recursive, error);
    testing_support::InstallProduct({product + platform::kPathSeparator, "3.5.0.4", "1.0.0.1"});
    const bool pinned = state.range(0) != 0;
    std::optional<testing_support::TrustedRootForTest> root;
    if (pinned) {
      std::string digest;
      platform::ReadWholeFile(TrustFixture("trusted-signer.sha256"), digest);
      testing_support::SetUninstallValue(kReleasePublisherSetting, digest.substr(0, 64));
      root.emplace(TrustFixture("trusted-root.pem"));
    }
    platform::SetEnv(kServerOverrideVariable, server.Address());
    platform::SetEnv("ZENTU_WIZARD_BUTTONS", "next,next");
    const std::size_t requestsBefore = server.Requests().size();
    const auto start = std::chrono::steady_clock::now();
    const auto code = platform::RunProgramAndWait(testing_support::ProgramBeside("update"), {"uicheck"},
                                                  sandbox.Root() + "/output.txt");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!code) state.SkipWithError("update did not run");
    std::string installed;
    platform::ReadWholeFile(product + "/bin/m19/file1999.dll", installed);
    if (installed.size() != kFileBytes) state.SkipWithError("the release was not installed");
    downloaded = 0;
    const auto requests = server.Requests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) downloaded += requests[i].path.ends_with(".dll.dat") ? 1 : 0;
    platform::UnsetEnv("ZENTU_WIZARD_BUTTONS");
    platform::UnsetEnv(kServerOverrideVariable);
  }
  server.Stop();
  const double perRun = seconds / static_cast<double>(state.iterations());
  state.counters["archives_fetched_last_run"] = downloaded;
  if (g_baselineSeconds > 0) state.counters["ratio_to_curl_mspack"] = perRun / g_baselineSeconds;
  // While the program does not extract yet, this is the comparison that holds.
  if (g_baselineFetchSeconds > 0) state.counters["ratio_to_curl_fetch"] = perRun / g_baselineFetchSeconds;
  if (const auto peak = platform::PeakResidentBytesOfEndedChildren()) state.counters["update_peak_rss_MB"] = *peak / 1e6;
}
BENCHMARK(BM_UpdaterInstallsTheRelease)->ArgName("pinned")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
