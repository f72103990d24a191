// CUpdateLog: the updater's two plain-text logs in the per-user data folder.
//  - the run log "update<yyyymmdd>.log", named after the day the log was first used,
//    kept open for the life of the process and closed by an exit handler;
//  - the status log "updateSta.log", opened, appended and closed per line, so that each
//    line is on disk when WriteStatus returns.
// A line is the local time "%H:%M:%S", one blank and the message (cut to 1023 UTF-16
// units), converted to the ANSI code page, with every line feed stored as CR LF.
// Both logs are append-only; failures to open or write are silent.
//
// Thread-safe: the main and worker threads write concurrently; each line is one write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define ZENTU_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZENTU_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

class CUpdateLog {
 public:
  // Where the logs go and what time it is; the defaults ask a freshly loaded
  // configuration for the data folder (the status log on every line) and the system
  // clock for the time.
  struct Sources {
    std::function<std::string()> dataFolder;
    std::function<std::int64_t()> now;
  };

  // The process-wide log, created on first use and never destroyed. (An engine under
  // test writes the log its services give instead.)
  static CUpdateLog& Instance();

  explicit CUpdateLog(Sources sources);
  ~CUpdateLog();
  CUpdateLog(const CUpdateLog&) = delete;
  CUpdateLog& operator=(const CUpdateLog&) = delete;

  // printf-style, UTF-8: one line to the run log. Nothing when the run log is not open.
  void Write(const char* format, ...) ZENTU_PRINTF_FORMAT(2, 3);
  // printf-style, UTF-8: one line to the status log.
  void WriteStatus(const char* format, ...) ZENTU_PRINTF_FORMAT(2, 3);

  // Closes the run log; later Write calls do nothing.
  void Close();

  // The path of the run log, empty when it could not be opened.
  std::string RunLogPath() const;

  // The bytes one line occupies on disk; empty when the text cannot be converted.
  static std::string EncodeLine(std::int64_t now, const std::string& message);

 private:
  Sources m_sources;
  std::string m_runLogPath;
  // Guards m_runLog: lines come from the main and the worker thread, and the exit
  // handler closes the stream while another thread might still write.
  mutable std::mutex m_mutex;
  std::FILE* m_runLog = nullptr;
};
