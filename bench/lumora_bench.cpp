// Picture preparation of a 6000 × 4000 JPEG of several MB down to at most 200 KiB,
// against libvips doing the same reduction (same target size, JPEG out) in the same
// run, reported as a ratio; the peak memory of one ImageUp call for pictures whose
// headers or sizes would make it large; and the two bicubic scalers that were
// candidates, on the same planes (libswscale, which the component uses, and pixman).
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench/lumora_photo.h"
#include "lumora/image_files.h"
#include "lumora/picture.h"
#include "lumora/prepare_image.h"
#include "testing/lumora_test_support.h"
#include "platform/process.h"
#include "platform/resource_usage.h"
#include "tools/upload_server/upload_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// libvips through its command-line tool, on one thread like the component; the tool's
// start-up is measured apart and taken off, so that the ratio compares the image work.
double VipsSeconds(const std::string& in, const std::string& out, int width, int height) {
  const auto start = Clock::now();
  platform::RunProgramAndWait("/usr/bin/vips", {"--vips-concurrency=1", "thumbnail", in, out + "[Q=75]", std::to_string(width), "--height",
                                                std::to_string(height), "--size", "force"});
  return SecondsSince(start);
}

double VipsStartupSeconds() {
  const auto start = Clock::now();
  platform::RunProgramAndWait("/usr/bin/vips", {"--vips-concurrency=1", "--version"});
  return SecondsSince(start);
}

void BM_PrepareVersusVips(benchmark::State& state) {
  const std::string& photo = lumora_bench::PhotoPath();
  lumora::ImagingScope imaging;
  double ours = 0, vips = 0, startup = 0;
  std::int64_t bytes = 0;
  int width = 0, height = 0;
  for (auto _ : state) {
    lumora::UploadCall call;
    const auto start = Clock::now();
    const std::string result = lumora::PrepareImage(photo, call);
    const double seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
    ours += seconds;
    bytes = lumora::GetFileSizeOf(call.basePath);
    const auto prepared = lumora::Picture::Decode(call.basePath);
    width = prepared->Width();
    height = prepared->Height();
    const std::string vipsOut = call.basePath + ".vips.jpg";
    vips += VipsSeconds(photo, vipsOut, width, height);
    startup += VipsStartupSeconds();
    lumora::DeleteIfExists(call.basePath);
    lumora::DeleteIfExists(vipsOut);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["source_MB"] = static_cast<double>(lumora::GetFileSizeOf(photo)) / 1e6;
  state.counters["result_KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["width"] = width;
  state.counters["height"] = height;
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["vips_ms"] = 1000 * (vips - startup) / n;
  state.counters["vips_startup_ms"] = 1000 * startup / n;
  state.counters["vips_over_ours"] = (vips - startup) / ours;
}
BENCHMARK(BM_PrepareVersusVips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A file of size bytes that starts with a picture's signature and goes on as noise.
void WriteSignatureAndNoise(const std::string& path, const std::string& signature, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  out << signature;
  std::mt19937_64 random(3);
  std::vector<std::uint64_t> block(1 << 13);
  for (std::uint64_t left = size - signature.size(); left > 0;) {
    for (auto& word : block) word = random();
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

enum PeakCase { kHugeClaim, kHugeJpeg, kJpegMarkerAndJunk, kBitmap192MiB };

// One ImageUp call of a picture in a process of its own (lumora-imageup-peak beside
// this program), against the upload test server in this one: the child's resident
// peak before and after the call, its time, and what it sent.
void BM_ImageUpPeakMemory(benchmark::State& state) {
  std::string picture;
  bool written = true;  // a file of this case's own, removed after it
  switch (state.range(0)) {
    case kHugeClaim:  // 300,000 bytes that claim 16384 × 16384
      picture = lumora_bench::HugeClaimPath();
      written = false;
      break;
    case kHugeJpeg:  // a real 16384 × 16384 JPEG
      picture = lumora_bench::HugeJpegPath();
      written = false;
      break;
    case kJpegMarkerAndJunk:
      picture = lumora_bench::FolderPath("junk.jpg");
      WriteSignatureAndNoise(picture, "\xFF\xD8\xFF", 200ull * 1000 * 1000);
      break;
    case kBitmap192MiB:  // 8192 × 8192, 24 bits: 192 MiB of pixels
      picture = lumora_bench::FolderPath("big.bmp");
      lumora_testing::WriteNoiseBmp(picture, 8192, 8192);
      break;
  }
  zentu_tools::UploadTestServer server;
  if (!server.Start()) {
    state.SkipWithError("no upload test server");
    return;
  }
  const std::string helper =
      (std::filesystem::path(platform::CurrentProgramPath()).parent_path() / "lumora-imageup-peak").string();
  const std::string result = lumora_bench::FolderPath("peak.txt");
  double before = 0, after = 0, seconds = 0;
  std::string reply;
  for (auto _ : state) {
    platform::RunProgramAndWait(helper, {"127.0.0.1", std::to_string(server.Port()), "/upload/count", picture, result});
    std::ifstream in(result);
    in >> before >> after >> seconds;
    std::getline(in >> std::ws, reply);
  }
  state.counters["file_MB"] = static_cast<double>(lumora::GetFileSizeOf(picture)) / 1e6;
  state.counters["peak_MB"] = after / 1e6;
  state.counters["call_MB"] = (after - before) / 1e6;
  state.counters["call_s"] = seconds;
  state.SetLabel("sent: " + reply);
  if (written) std::filesystem::remove(picture);
}
BENCHMARK(BM_ImageUpPeakMemory)
    ->ArgName("picture")
    ->Arg(kHugeClaim)
    ->Arg(kHugeJpeg)
    ->Arg(kJpegMarkerAndJunk)
    ->Arg(kBitmap192MiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The scaler candidates: 2250 × 1500 to 1800 × 1200 (the 0.3 pass of the photo after
// decoding at the DCT scale 3/8).
constexpr int kSourceWidth = 2250, kSourceHeight = 1500, kTargetWidth = 1800, kTargetHeight = 1200;

void BM_BicubicSwscale(benchmark::State& state) {
  // Through the component: a bitmap source is held as planes, so Scale is the scaler alone.
  const std::string bmp = (std::filesystem::temp_directory_path() / "lumora-bench-scale.bmp").string();
  lumora_testing::WriteNoiseBmp(bmp, kSourceWidth, kSourceHeight);
  lumora::ImagingScope imaging;
  const auto source = lumora::Picture::Decode(bmp);
  for (auto _ : state) {
    auto scaled = source->Scale(static_cast<double>(kTargetWidth) / kSourceWidth);
    benchmark::DoNotOptimize(scaled);
  }
  lumora::DeleteIfExists(bmp);
}

void BM_BicubicPixman(benchmark::State& state) {
  std::vector<std::uint32_t> source(static_cast<std::size_t>(kSourceWidth) * kSourceHeight);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  std::vector<std::uint32_t> target(static_cast<std::size_t>(kTargetWidth) * kTargetHeight);
  for (auto _ : state) {
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSourceWidth, kSourceHeight, source.data(), kSourceWidth * 4);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, kTargetWidth, kTargetHeight, target.data(), kTargetWidth * 4);
    const double sx = static_cast<double>(kSourceWidth) / kTargetWidth, sy = static_cast<double>(kSourceHeight) / kTargetHeight;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(in, &transform);
    int count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(in, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
    free(parameters);
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, kTargetWidth, kTargetHeight);
    pixman_image_unref(in);
    pixman_image_unref(out);
    benchmark::DoNotOptimize(target.data());
  }
}

}  // namespace

BENCHMARK(BM_BicubicSwscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicPixman)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
