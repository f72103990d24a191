// Version lists ("allverx.dat") and the version comparison. A list file is 8-bit text,
// one row per line, fields separated by ":":
//   current generation: name ":" version ":" time ":" number
//   old generation:     name ":" low ":" high   (the file's 64-bit Windows file time)
// A UTF-8 mark at its start is no part of the first row (the text is then UTF-8, else
// the ANSI code page), and an empty line is no row: both are what an editor leaves
// behind, and a row without a name would ask the server for ".dat".
//
// Lists are outside input, bounded while they are read (see the limits below). A list
// is read whole into memory once; its rows are views of those bytes, so reading one
// costs its bytes and no allocation per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/engine/data_file.h"

// The version list's file name: on the server, in the update folder and in the
// installation folder.
inline constexpr const char* kVersionListName = "allverx.dat";

// Bounds on a version list: its bytes, its rows and each line (a 259-character name,
// a version and two numbers fit many times over).
inline constexpr std::uint64_t kVersionListMaxBytes = 64u << 20;
inline constexpr std::size_t kVersionListMaxRows = 1u << 20;
inline constexpr std::size_t kVersionListMaxLineBytes = 4096;

// -2 when either text is missing; else 1 when a is newer, -1 when older, 0 when equal,
// comparing the dotted decimal parts from the left until either text runs out of dots.
int CompareVersions(const char* a, const char* b);

// One line split at its separators, as views of the line: the name before the first
// ":", the second field up to the next ":", the third up to the one after, and the rest
// after the third ":". Numbers are read from a field's leading digits (white space and
// a sign before them allowed, as the C run-time reads them; none read as 0), and only
// when asked for.
struct ListLine {
  std::string_view name, second, third, rest;
  bool hasSecond = false, hasThird = false, hasRest = false;
  bool oldGeneration = false;

  std::string_view Version() const { return oldGeneration ? std::string_view() : second; }
  // Seconds since 1970: the third field, or in the old generation the file time of the
  // second (low half) and third (high half); 0 without them.
  std::int32_t Time() const;
  // The rest's leading number; -1 without a third ":" and always in the old generation.
  std::int32_t Number() const;
  CDataFile ToDataFile() const;
};

// Splits one line (without its line end) of either generation.
ListLine SplitListLine(std::string_view line, bool oldGeneration);

// One parsed line with its own texts.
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

// A list file's text, read whole and within the bounds, its mark taken away and lines
// beyond ASCII in UTF-8.
class CVersionListText {
 public:
  enum class Load { kRead, kNotOpened, kRefused };
  // kRefused with the reason (one line) when the file breaks a bound.
  Load Read(const std::string& path, std::string& reason);
  // The same from bytes in memory (the release builder's check, the tests).
  Load Take(std::string bytes, std::string& reason);

  // Every row in order: its line without the line end, and where that line starts in
  // Bytes().
  template <class F>
  void ForEachRow(F&& onRow) const {
    const std::string_view bytes = m_bytes;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // text mode: CR LF is a line end
      if (!line.empty()) onRow(line, static_cast<std::uint32_t>(at));
      at = end + 1;
    }
  }
  const std::string& Bytes() const { return m_bytes; }
  std::size_t Rows() const { return m_rows; }

 private:
  std::string m_bytes;
  std::size_t m_rows = 0;
};

// Calls onRow for every row of a list file in order; false when it cannot be opened
// or breaks a bound.
bool ForEachListRow(const std::string& path, bool oldGeneration, const std::function<void(ListRow&&)>& onRow);

// Appends the rows of a list file; 1 when the file could be read, 0 otherwise.
int ReadListFile(const std::string& path, std::vector<CDataFile>& list, bool oldGeneration);
