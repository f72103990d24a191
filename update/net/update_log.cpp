#include "update/net/update_log.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"
#include "update/util/folder_paths.h"

namespace {

constexpr std::size_t kMessageUnits = 1023;

std::string ExpandFormat(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  char small[1024];
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  std::string message;
  if (static_cast<std::size_t>(needed) < sizeof small) {
    message.assign(small, static_cast<std::size_t>(needed));
  } else {
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    message.assign(large.data(), static_cast<std::size_t>(needed));
  }
  return platform::text::TruncateUtf16(message, kMessageUnits);
}

// The data folder as a freshly loaded configuration finds it.
std::string LoadedDataFolder() { return PrepareDataFolder(); }

CUpdateLog& ProcessLog() {
  // Never destroyed: objects destroyed at exit may still log (their lines are dropped
  // once the exit handler has closed the stream).
  static CUpdateLog* const instance = [] {
    auto* log = new CUpdateLog(CUpdateLog::Sources{&LoadedDataFolder, &platform::NowSeconds});
    std::atexit([] { ProcessLog().Close(); });
    return log;
  }();
  return *instance;
}

}  // namespace

CUpdateLog& CUpdateLog::Instance() { return ProcessLog(); }

CUpdateLog::CUpdateLog(Sources sources) : m_sources(std::move(sources)) {
  const std::string folder = m_sources.dataFolder();
  const std::string date = platform::FormatLocalTime(m_sources.now(), "%Y%m%d");
  const std::string path = folder + "update" + date + ".log";
  m_runLog = platform::OpenFile(path, "ab");
  if (m_runLog) m_runLogPath = path;
}

CUpdateLog::~CUpdateLog() { Close(); }

void CUpdateLog::Close() {
  std::lock_guard lock(m_mutex);
  if (m_runLog) std::fclose(m_runLog);
  m_runLog = nullptr;
}

std::string CUpdateLog::RunLogPath() const {
  std::lock_guard lock(m_mutex);
  return m_runLog ? m_runLogPath : std::string();
}

std::string CUpdateLog::EncodeLine(std::int64_t now, const std::string& message) {
  const std::string line = platform::FormatLocalTime(now, "%H:%M:%S") + " " + message + "\n";
  const auto converted = platform::text::ToCodePage(platform::text::AnsiCodePage(), line);
  if (!converted) return {};
  // Text mode on the system's own platform: every line feed is stored as CR LF. No
  // multibyte code page uses 0x0A inside a character, so this is safe after conversion.
  std::string bytes;
  bytes.reserve(converted->size() + 8);
  for (const char c : *converted) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

void CUpdateLog::Write(const char* format, ...) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_runLog) return;
  }
  va_list arguments;
  va_start(arguments, format);
  const std::string bytes = EncodeLine(m_sources.now(), ExpandFormat(format, arguments));
  va_end(arguments);
  if (bytes.empty()) return;
  std::lock_guard lock(m_mutex);
  if (!m_runLog) return;
  std::fwrite(bytes.data(), 1, bytes.size(), m_runLog);
  // Flushed per line, so that a crash loses nothing of what led to it.
  std::fflush(m_runLog);
}

void CUpdateLog::WriteStatus(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string bytes = EncodeLine(m_sources.now(), ExpandFormat(format, arguments));
  va_end(arguments);
  if (bytes.empty()) return;
  std::FILE* file = platform::OpenFile(m_sources.dataFolder() + "updateSta.log", "ab");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}
