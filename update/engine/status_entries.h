// The stages and components of the status reports to the update server and of the
// status-log entries written after each report, with the entries' formats: account,
// stage, component, then a detail for some.
#pragma once

// The stage of a status report ("&s=").
inline constexpr const char* kReportDownload = "download";
inline constexpr const char* kReportSetup = "setup";

// The stage and component fields of a status-log entry.
inline constexpr const char* kStageDownload = "ZENTU_UPDATE_STATUS_DOWNLOAD";
inline constexpr const char* kStageSetup = "ZENTU_UPDATE_STATUS_SETUP";
inline constexpr const char* kComponentClient = "ZENTU_UPDATE_CLIENT";
inline constexpr const char* kComponentSelf = "ZENTU_UPDATE_SELF";

// The product's entries; the download's end with the result code, a failed
// installation's with the file it failed at.
inline constexpr const char* kDownloadSucceededEntry = "[主程序下载成功]%s--%s--%s--%d";
inline constexpr const char* kDownloadFailedEntry = "[主程序下载失败]%s--%s--%s--%d";
inline constexpr const char* kSetupSucceededEntry = "[主程序安装成功]%s--%s--%s--\n\r";
inline constexpr const char* kSetupFailedEntry = "[主程序安装失败]%s--%s--%s--:%s";
// The updater's own; a failed download ends with the archive's name.
inline constexpr const char* kSelfDownloadSucceededEntry = "[自身下载成功]%s--%s--%s--";
inline constexpr const char* kSelfDownloadFailedEntry = "[自身下载失败]%s--%s--%s--:%s";
inline constexpr const char* kSelfSetupSucceededEntry = "[自身安装成功]%s--%s--%s--";
inline constexpr const char* kSelfSetupFailedEntry = "[自身安装失败]%s--%s--%s--";
