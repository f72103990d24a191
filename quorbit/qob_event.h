// One queued statistics event, and the settings that the statistics library reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct QobEvent {
  int type = 0;           // 6 protection report; 1 the only other kind queued
  std::string action;     // the payload: for type 6 one "1" or "0" per product
  std::string timestamp;  // creation time, see QobTimestamp

  bool operator==(const QobEvent&) const = default;
};

inline constexpr int kQobGeneralEvent = 1;
inline constexpr int kQobProtectionReport = 6;

// The creation stamp: the low 32 bits of the time in seconds as a signed decimal,
// immediately followed by the high 32 bits ("%d%d"), so a "0" follows the seconds
// until 2106.
std::string QobTimestamp(std::int64_t secondsSince1970);

// Settings profile 7, section "USE_UCD".
inline constexpr int kQobProfileNumber = 7;
inline constexpr const char* kQobSection = "USE_UCD";
inline constexpr const char* kQobReportPathKey = "QOBLogPath";
inline constexpr const char* kQobDefaultReportPath = "/im/update/stat";
inline constexpr const char* kQobHostKey = "WebServicsHost";
// The statistics server defaults to the product's web host, which is also its update
// server ("/im/update/stat" is that server's report path).
#ifndef ZENTU_WEB_SERVICES_HOST
#define ZENTU_WEB_SERVICES_HOST "update.zentu.com"
#endif
inline constexpr const char* kQobDefaultHost = ZENTU_WEB_SERVICES_HOST;

// The two report files in basalt's log folder, and the library's own log beside them.
inline constexpr const char* kQobSentFileName = "QOBCacheData.txt";
inline constexpr const char* kQobFailedFileName = "QOBCacheDataError.txt";
inline constexpr const char* kQobLogFileName = "QOBLog.txt";

// Limits on what local files and settings can make the library do. Over each, the
// oldest go first, with a log line.
inline constexpr int kQobProductLimit = 256;                         // products tested per report
inline constexpr std::size_t kQobQueueLimit = 1000;                  // events waiting to be sent
inline constexpr std::uint64_t kQobFailedFileLimit = 1024 * 1024;    // bytes of the failed-report file
inline constexpr std::uint64_t kQobLogFileLimit = 256 * 1024;        // bytes of the log
