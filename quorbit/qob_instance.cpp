// The process's collector: created on first use, stopped when the library is unloaded
// or the process ends (a sender thread left running in unloaded code would crash the
// client).
#include "quorbit/qob_collector.h"

#include "platform/library_thread.h"

namespace {

struct ProcessCollector {
  // Guards the pointer: the exports' first calls may come from two threads at once.
  std::mutex mutex;
  std::unique_ptr<CQobCollector> collector;

  // Runs when the library is unloaded and when the process ends normally.
  ~ProcessCollector() { CQobCollector::ReleaseInstance(); }
};

ProcessCollector g_process;

}  // namespace

CQobCollector& CQobCollector::Instance(const std::string* initialUserText) {
  std::lock_guard lock(g_process.mutex);
  if (!g_process.collector) {
    QobConfig config = QobConfig::Load();
    auto reporter = std::make_unique<CQobReporter>(config);
    g_process.collector = std::make_unique<CQobCollector>(std::move(config), std::move(reporter),
                                                          initialUserText ? *initialUserText : std::string());
  } else if (initialUserText) {
    g_process.collector->SetUserText(*initialUserText);
  }
  return *g_process.collector;
}

void CQobCollector::ReleaseInstance() {
  if (platform::ProcessIsEnding()) {
    // Every other thread was ended wherever it was, maybe holding a lock: nothing of
    // the collector is touched or freed.
    (void)g_process.collector.release();
    return;
  }
  std::unique_ptr<CQobCollector> collector;
  {
    std::lock_guard lock(g_process.mutex);
    collector.swap(g_process.collector);
  }
}
