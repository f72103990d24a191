// The system's clock: the wall clock and a plain sleep.
#include <thread>

#include "platform/clock.h"
#include "update/util/clock.h"

namespace {

class CSystemClock : public IClock {
 public:
  std::int64_t NowSeconds() override { return platform::NowSeconds(); }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

IClock& SystemClock() {
  static CSystemClock* const clock = new CSystemClock;
  return *clock;
}
