// What the sender thread does with events: IQobReporter, and CQobReporter, which sends
// them to the statistics server over HTTP and records every attempt in the report
// files.
//
// A reporter is used by the sender thread alone, from Start to Finish.
#pragma once

#include <string>

#include "common/http_client_core.h"
#include "quorbit/qob_event.h"

// Where the reports go, fixed when the collector is created.
struct QobConfig {
  std::string reportPath;     // setting "QOBLogPath"
  std::string sentFilePath;   // basalt's log folder + "QOBCacheData.txt"
  std::string failedFilePath;  // basalt's log folder + "QOBCacheDataError.txt"
  std::string machineId;      // 32 hexadecimal characters, or empty

  // The process's values: settings profile 7, basalt's log folder and the machine's
  // identity (the built-in wired adapter first).
  static QobConfig Load();
};

// The report's object path, values appended as they are: the report path, "?ID=",
// the user text, "&key=", the machine identity, "&type=", "&action=", "&timestamp=".
std::string QobObjectPath(const QobConfig& config, const std::string& userText, const QobEvent& event);

class IQobReporter {
 public:
  virtual ~IQobReporter() = default;
  // On the sender thread, before the first event.
  virtual void Start() = 0;
  // Sends one event with the current user text: 1 when the server took it, else 0.
  virtual int SendReport(const QobEvent& event, const std::string& userText) = 0;
  // An event that the thread stops before sending: recorded so that the next start
  // sends it.
  virtual void KeepForNextStart(const QobEvent& event, const std::string& userText) = 0;
  // On the sender thread, after the last event: lets go of the connection.
  virtual void Finish() = 0;
};

class CQobReporter : public IQobReporter {
 public:
  explicit CQobReporter(QobConfig config);

  // Reads "WebServicsHost" and connects afresh to it.
  void Start() override;
  // Without a connection it first connects afresh; an event it cannot send gets a
  // "SendError " line like any other failure, so the next start sends it again. A
  // success (200, 206, 304 or 404) gets a "SendOk " line; the answer is not read.
  int SendReport(const QobEvent& event, const std::string& userText) override;
  void KeepForNextStart(const QobEvent& event, const std::string& userText) override;
  void Finish() override;

  // The statistics library's profile of the HTTP client: user agent "zentu-QOB-proxy",
  // no cache-busting parameter, 404 counted as success, no log, the product's proxy.
  static HttpClientProfile Profile();

 private:
  int ConnectAfresh();

  const QobConfig m_config;
  CHttpClientCore m_client;
};
