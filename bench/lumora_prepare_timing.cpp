// lumora-prepare-timing: times the picture preparation of one file, for comparing the
// Windows build (GDI+, run under Wine) with the Linux one on the same photo.
//
//   lumora-prepare-timing <picture> [runs, default 5]
//
// Prints the result, the prepared size and the milliseconds of each run and their median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumora/image_files.h"
#include "lumora/picture.h"
#include "lumora/prepare_image.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: lumora-prepare-timing <picture> [runs]\n");
    return 2;
  }
  const int runs = arguments.size() > 2 ? std::max(1, std::atoi(arguments[2].c_str())) : 5;
  lumora::ImagingScope imaging;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    lumora::UploadCall call;
    const auto start = std::chrono::steady_clock::now();
    const std::string result = lumora::PrepareImage(arguments[1], call);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    {
      // Closed again before the file is removed (GDI+ keeps a decoded file open).
      const auto prepared = lumora::Picture::Decode(call.basePath);
      std::printf("run %d: result %s, %lld bytes, %d x %d, %.1f ms\n", run + 1, result.c_str(),
                  static_cast<long long>(lumora::GetFileSizeOf(call.basePath)), prepared ? prepared->Width() : 0,
                  prepared ? prepared->Height() : 0, times.back());
    }
    lumora::DeleteIfExists(call.basePath);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.1f ms\n", times[times.size() / 2]);
  return 0;
}
