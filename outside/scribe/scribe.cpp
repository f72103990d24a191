/*
 * Routes printf-style log lines from named frontends to one process-wide destination. A frontend
 * formats its line only when the manager wants lines, then passes it to Emit, which gives it to
 * the installed sink or, without one, writes it to the file chosen from the environment at
 * construction. The frontends, the sink and the file share one mutex, while the wanted flag is
 * atomic so that a disabled log call takes no lock.
 */
#include "outside/scribe/scribe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

class Frontend : public IScribeFrontend {
 public:
  Frontend(ScribeManager& manager, std::string name) : m_manager(manager), m_name(std::move(name)) {}
  void Log(const char* source, int line, int level, const char* format, ...) override {
    if (!m_manager.Wanted()) return;
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 2047 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_manager.Emit(ScribeLine{m_name, source ? source : "", line, level, text});
  }

 private:
  ScribeManager& m_manager;
  const std::string m_name;
};

}  // namespace

struct ScribeManager::State {
  std::mutex mutex;  // guards frontends, sink and the file: callers log from any thread
  std::map<std::string, std::unique_ptr<Frontend>> frontends;
  std::function<void(const ScribeLine&)> sink;
  std::FILE* file = nullptr;
  std::atomic<bool> wanted{false};  // read unlocked on every log call
};

ScribeManager::ScribeManager() : m_state(new State) {
  if (const char* target = std::getenv("ZENTU_SCRIBE_LOG"); target && *target) {
    m_state->file = std::string(target) == "stderr" ? stderr : std::fopen(target, "a");
    m_state->wanted = m_state->file != nullptr;
  }
}

ScribeManager* ScribeManager::instance() {
  static ScribeManager* const manager = new ScribeManager;  // lives until the process ends
  return manager;
}

IScribeFrontend* ScribeManager::getFrontend(const char* name) {
  std::lock_guard lock(m_state->mutex);
  // The map holds pointers, so a frontend's address stays the same as others are added; a null
  // name shares the entry of the empty one.
  auto& frontend = m_state->frontends[name ? name : ""];
  if (!frontend) frontend = std::make_unique<Frontend>(*this, name ? name : "");
  return frontend.get();
}

void ScribeManager::setSink(std::function<void(const ScribeLine&)> sink) {
  std::lock_guard lock(m_state->mutex);
  m_state->sink = std::move(sink);
  m_state->wanted = m_state->sink != nullptr || m_state->file != nullptr;
}

bool ScribeManager::Wanted() const { return m_state->wanted.load(std::memory_order_relaxed); }

void ScribeManager::Emit(const ScribeLine& line) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->sink) {
    // Runs with the mutex held, so a sink must not log, request a frontend or replace the sink:
    // the mutex is not recursive.
    m_state->sink(line);
  } else if (m_state->file) {
    std::fprintf(m_state->file, "[%s] %s:%d level %d %s\n", line.frontend.c_str(), line.source.c_str(), line.line,
                 line.level, line.text.c_str());
    std::fflush(m_state->file);
  }
}
