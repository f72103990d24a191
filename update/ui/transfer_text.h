// The text of the download's speed line: bytes so far of the archive and its length,
// the speed and the time left, in the string table's words ("已接收 298.0 MB / 500.2 MB，
// 速度: 6.2 MB/秒，剩余时间: 0分32秒").
#pragma once

#include <cstdint>
#include <string>

#include "update/engine/update_notify.h"

// "512 B", "100.0 KB", "298.0 MB", "1.5 GB" (powers of 1024).
std::string FormatByteCount(std::uint64_t bytes);
// "45秒", "1分20秒", "2小时05分"; "计算中" while unknown (negative).
std::string FormatTimeLeft(std::int64_t seconds);
std::string DescribeTransfer(const DownloadProgress& progress);
