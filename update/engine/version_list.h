// Version lists ("allverx.dat") and the version comparison. A list file is 8-bit text,
// one row per line (an empty line included), fields separated by ":":
//   current generation: name ":" version ":" time ":" number
//   old generation:     name ":" low ":" high   (the file's 64-bit Windows file time)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/engine/data_file.h"

// The version list's file name: on the server, in the update folder and in the
// installation folder.
inline constexpr const char* kVersionListName = "allverx.dat";

// -2 when either text is missing; else 1 when a is newer, -1 when older, 0 when equal,
// comparing the dotted decimal parts from the left until either text runs out of dots.
int CompareVersions(const char* a, const char* b);

// One parsed line, before it becomes a 660-byte record.
struct ListRow {
  std::string name;
  std::string version;
  std::int32_t number = -1;
  std::int32_t time = 0;
  CDataFile ToDataFile() const;
};

// Parses one line (without its line end) of either generation.
ListRow ParseListLine(const std::string& line, bool oldGeneration);

// Windows file time (100 ns since 1601, UTC) to seconds since 1970 through local time,
// kept to 32 bits; 0 when the time cannot be converted.
std::int32_t FileTimeToSeconds(std::uint64_t fileTime);

// Calls onRow for every row of a list file in order; false when it cannot be opened.
bool ForEachListRow(const std::string& path, bool oldGeneration, const std::function<void(ListRow&&)>& onRow);

// Appends the rows of a list file; 1 when the file could be opened, 0 otherwise.
int ReadListFile(const std::string& path, std::vector<CDataFile>& list, bool oldGeneration);
