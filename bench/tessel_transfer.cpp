// A fixed transfer for counting instructions: two steady objects stream 10,368-byte
// packages one way over the in-process link model until the receiver has the given
// number of megabytes, then stop. Prints the megabytes delivered. Timing-free, so that
// it can run under callgrind (scripts/tessel-callgrind.sh).
//   tessel_transfer <megabytes> [delay ms] [loss %] [Mbit/s, 0 unlimited] [original]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tessel/piece_header.h"
#include "tessel/steady_protocol.h"
#include "testing/message_pipe.h"

namespace {

std::atomic<long long> g_bytes{0};

int OnPackage(const void*, int length, int) {
  g_bytes += length;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <megabytes> [delay ms] [loss %%] [Mbit/s] [original]\n", argv[0]);
    return 2;
  }
  const long long target = std::atoll(argv[1]) * 1'000'000LL;
  testing_support::PipeConditions link;
  link.delay = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 1);
  link.loss = (argc > 3 ? std::atof(argv[3]) : 0) / 100;
  link.bitsPerSecond = (argc > 4 ? std::atoll(argv[4]) : 0) * 1'000'000ULL;
  link.queueBytes = 256 * 1024;
  link.seed = 11;
  tessel::SteadyOptions mode;
  mode.fast = !(argc > 5 && std::strcmp(argv[5], "original") == 0);
  testing_support::MessagePipe pipe(link);
  tessel::CSteadyProtocol sender(nullptr, &pipe.End(0), 1, mode);
  tessel::CSteadyProtocol receiver(&OnPackage, &pipe.End(1), 2, mode);
  sender.Start();
  receiver.Start();
  std::vector<std::uint8_t> package(tessel::kMaxPackage, 0x42);
  while (g_bytes.load() < target) {
    if (sender.Send(package.data(), static_cast<int>(package.size()), 0) != 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  sender.Stop();
  receiver.Stop();
  std::printf("delivered %.3f MB\n", static_cast<double>(g_bytes.load()) / 1e6);
  return 0;
}
