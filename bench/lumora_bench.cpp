// Picture preparation of a 6000 × 4000 JPEG of several MB down to at most 200 KiB,
// against libvips doing the same reduction (same target size, JPEG out) in the same
// run, reported as a ratio; and the two bicubic scalers that were candidates, on the
// same planes (libswscale, which the component uses, and pixman).
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "bench/lumora_photo.h"
#include "lumora/image_files.h"
#include "lumora/picture.h"
#include "lumora/prepare_image.h"
#include "lumora/test_support.h"
#include "platform/process.h"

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
