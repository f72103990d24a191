#include "update/ui/transfer_text.h"

#include <cstdio>

#include "update/util/update_strings.h"

std::string FormatByteCount(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatTimeLeft(std::int64_t seconds) {
  if (seconds < 0) return LoadUpdateString(kStringTimeUnknown);
  if (seconds >= 3600)
    return FormatUpdateString(kStringHoursMinutes, static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60));
  if (seconds >= 60) return FormatUpdateString(kStringMinutesSeconds, static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return FormatUpdateString(kStringSeconds, static_cast<int>(seconds));
}

std::string DescribeTransfer(const DownloadProgress& progress) {
  const std::string received = FormatByteCount(progress.fileBytes);
  const std::string speed = FormatByteCount(progress.bytesPerSecond);
  if (progress.fileLength == 0) return FormatUpdateString(kStringTransferNoLength, received.c_str(), speed.c_str());
  return FormatUpdateString(kStringTransferProgress, received.c_str(), FormatByteCount(progress.fileLength).c_str(), speed.c_str(),
                            FormatTimeLeft(progress.secondsLeft).c_str());
}
