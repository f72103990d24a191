// The bytes of update.status: what a download left for a later installation, in the
// framework archive layout that earlier updaters wrote and read (little-endian, no
// header):
//   automatic flag (int32), server product version, server updater version, display
//   version (archive strings), downloaded count (int32), row count (archive count),
//   then each row as its raw 660-byte record.
// An archive string is written in its UTF-16 form (FF, FE FF, length, code units); the
// 8-bit form (length, bytes in the ANSI code page) is accepted on reading.
//
// Pure: no files, no engine; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/engine/data_file.h"

struct UpdateStatusData {
  std::int32_t automatic = 0;
  std::string serverVersion;         // UTF-8 inside, UTF-16 on disk
  std::string serverUpdaterVersion;
  std::string displayVersion;
  std::int32_t downloadedCount = 0;
  std::vector<CDataFile> rows;

  bool operator==(const UpdateStatusData& other) const;
};

class CUpdateStatusCodec {
 public:
  static std::string Encode(const UpdateStatusData& status);
  // Empty when the bytes end early or a length does not fit in what remains; bytes
  // after the last row are ignored, as the archive never reads them.
  static std::optional<UpdateStatusData> Decode(std::string_view bytes);
};
