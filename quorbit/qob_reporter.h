// What the sender does with events: IQobReporter, and CQobReporter, which sends them to
// the statistics server over HTTP and records every attempt in the report files.
//
// A reporter is used by one sender pass at a time, from Start to Finish; Abandon may
// come from any thread, and KeepForNextStart from whoever stops the library once no
// pass runs.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "common/http_client_core.h"
#include "quorbit/qob_event.h"

// Where the reports go, fixed when the collector is created.
struct QobConfig {
  std::string reportPath;      // setting "QOBLogPath"
  std::string sentFilePath;    // basalt's log folder + "QOBCacheData.txt"
  std::string failedFilePath;  // basalt's log folder + "QOBCacheDataError.txt"
  std::string logFilePath;     // basalt's log folder + "QOBLog.txt"; empty: no log file
  std::string machineId;       // 32 hexadecimal characters, or empty

  // The process's values: settings profile 7, basalt's log folder and the machine's
  // identity (the built-in wired adapter first).
  static QobConfig Load();
};

// The report's object path, values appended as they are: the report path, "?ID=",
// the user text, "&key=", the machine identity, "&type=", "&action=", "&timestamp=".
std::string QobObjectPath(const QobConfig& config, const std::string& userText, const QobEvent& event);
// The same path as a report file's line holds it, the user text escaped (see
// failed_reports.h).
std::string QobCachePath(const QobConfig& config, const std::string& userText, const QobEvent& event);

class IQobReporter {
 public:
  virtual ~IQobReporter() = default;
  // At the start of a sender pass, before its first event.
  virtual void Start() = 0;
  // Sends one event with the current user text: 1 when the server took it, else 0.
  virtual int SendReport(const QobEvent& event, const std::string& userText) = 0;
  // Whether the last SendReport had an answer from the server, whatever its status.
  virtual bool Answered() const = 0;
  // An event that is not sent now: recorded so that the next start sends it (one
  // without a user text is kept to wait for a user there).
  virtual void KeepForNextStart(const QobEvent& event, const std::string& userText) = 0;
  // At the end of a sender pass: lets go of the connection.
  virtual void Finish() = 0;
  // From any thread: the request under way and every later one break off as failed.
  virtual void Abandon() = 0;
};

class CQobReporter : public IQobReporter {
 public:
  // Every request of the statistics client waits at most this long to connect, for
  // its request to go out and for the answer.
  static constexpr platform::HttpTimeouts kTimeouts{std::chrono::seconds(5), std::chrono::seconds(5),
                                                     std::chrono::seconds(5)};

  explicit CQobReporter(QobConfig config);

  // Reads "WebServicsHost" and connects afresh to it.
  void Start() override;
  // Without a connection it first connects afresh; an event it cannot send gets a
  // "SendError " line like any other failure, so the next start sends it again. A
  // success (200, 206, 304 or 404) gets a "SendOk " line; the answer is not read.
  int SendReport(const QobEvent& event, const std::string& userText) override;
  bool Answered() const override { return m_answered; }
  void KeepForNextStart(const QobEvent& event, const std::string& userText) override;
  void Finish() override;
  void Abandon() override { m_abandoned = true; }

  // The statistics library's profile of the HTTP client: user agent "zentu-QOB-proxy",
  // no cache-busting parameter, 404 counted as success, no log, the product's proxy,
  // the time-outs above and the abandon flag.
  static HttpClientProfile Profile(const std::atomic<bool>* abandoned = nullptr);

 private:
  int ConnectAfresh();
  void AppendFailed(std::string_view prefix, const std::string& path);

  const QobConfig m_config;
  std::atomic<bool> m_abandoned{false};  // set by Abandon on any thread, read by requests
  CHttpClientCore m_client;
  bool m_answered = false;
};
