// The process's collector: created on first use, stopped when the library is unloaded
// or the process ends (a sender thread left running in unloaded code would crash the
// client). On Windows a running sender pass holds the library itself, so its clean-up
// runs only once no pass runs, or on the pass's own thread as it lets go.
#include "quorbit/qob_collector.h"

#include "platform/http_client.h"
#include "platform/library_thread.h"

namespace {

// Guards g_collector: the exports' first calls may come from two threads at once.
std::mutex g_mutex;
CQobCollector* g_collector = nullptr;

// Stops the collector when the library is unloaded or the process ends normally.
struct ExitGuard {
  ~ExitGuard() { CQobCollector::ReleaseInstance(); }
};

}  // namespace

CQobCollector& CQobCollector::Instance(const std::string* initialUserText) {
  std::lock_guard lock(g_mutex);
  if (!g_collector) {
    // Clean-up at exit runs in the reverse order of readiness: the guard, made after
    // the HTTP client is ready, stops the sender before the HTTP client (and its TLS
    // library) clean up under a sender that still runs.
    platform::PrepareHttpClient();
    static ExitGuard guard;
    QobConfig config = QobConfig::Load();
    auto reporter = std::make_unique<CQobReporter>(config);
    g_collector = new CQobCollector(std::move(config), std::move(reporter),
                                    initialUserText ? *initialUserText : std::string());
  } else if (initialUserText) {
    g_collector->SetUserText(*initialUserText);
  }
  return *g_collector;
}

void CQobCollector::ReleaseInstance() {
  // At the end of a Windows process every other thread was ended wherever it was,
  // maybe holding a lock: the queue is only written down, nothing is freed.
  if (platform::ProcessIsEnding()) {
    std::unique_lock lock(g_mutex, std::try_to_lock);
    if (lock.owns_lock() && g_collector) g_collector->KeepQueuedAtProcessEnd();
    return;
  }
  CQobCollector* collector = nullptr;
  {
    std::lock_guard lock(g_mutex);
    std::swap(collector, g_collector);
  }
  delete collector;
}
