/*
 * Compares dotted versions and turns list files into rows. ForEachListRow cuts the file into lines
 * and converts them from the ANSI code page, ParseListLine splits each into a ListRow, and
 * ReadListFile collects the rows as CDataFile records. Missing or unreadable fields do not stop a
 * list: they fall back to empty text or a default number.
 */
#include "update/engine/version_list.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

// Leading digits with an optional sign, as the C run-time reads numbers; 0 without.
std::int32_t LeadingInteger(const std::string& text) {
  // Read as 64 bits and then cut to the low 32: 5000000000 becomes 705032704.
  return static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

std::uint32_t LeadingUnsigned(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// The field between the separator at index `from` and the next one (or the line's end);
// false when there is no separator at `from`.
bool NextField(const std::string& line, std::size_t& at, std::string& field) {
  // Once the line is used up, `at` stays npos and `field` is left alone, so the caller's default
  // survives. An empty field after a last colon still counts: "a:" gives "a", then "", then false.
  if (at == std::string::npos) return false;
  const std::size_t end = line.find(':', at);
  field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? std::string::npos : end + 1;
  return true;
}

// Moves p past the digits. Once the value exceeds 10^12, further digits are skipped but no longer
// added, so a part of any length cannot overflow; such parts are told apart only by their leading
// digits.
unsigned long long LeadingNumber(const char*& p) {
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value > 1'000'000'000'000ULL ? value : value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  return value;
}

}  // namespace

int CompareVersions(const char* a, const char* b) {
  if (!a || !b) return -2;
  // One round for each dotted part: "3.10" against "3.9" ties on 3, then 10 beats 9.
  for (;;) {
    const char* pa = a;
    const char* pb = b;
    const unsigned long long na = LeadingNumber(pa);
    const unsigned long long nb = LeadingNumber(pb);
    if (na < nb) return -1;
    if (na > nb) return 1;
    // Searching from the start of the part skips whatever follows its digits, so "3b.1" equals
    // "3.1".
    a = std::strchr(a, '.');
    b = std::strchr(b, '.');
    if (!a || !b) return 0;
    ++a;
    ++b;
  }
}

std::int32_t FileTimeToSeconds(std::uint64_t fileTime) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  const std::int64_t seconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
  // Through local time and back, as the file-time conversion of the system does; moments
  // before 1970 or after 3000 have no such conversion.
  if (seconds < 0 || seconds > 32'503'680'000LL) return 0;
  const std::int64_t roundTrip = platform::LocalTimeToSeconds(platform::LocalTime(seconds));
  if (roundTrip < 0) return 0;
  // Moments past the signed 32-bit range, from January 2038 on, come out negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(roundTrip));
}

CDataFile ListRow::ToDataFile() const {
  CDataFile row;
  row.SetName(name);
  row.SetVersion(version);
  row.m_number = number;
  row.m_time = time;
  return row;
}

ListRow ParseListLine(const std::string& line, bool oldGeneration) {
  ListRow row;
  std::size_t at = 0;
  std::string field;
  // This first call cannot fail since `at` is 0, so an empty line still gives a row, with an empty
  // name.
  NextField(line, at, row.name);
  if (oldGeneration) {
    std::uint32_t low = 0, high = 0;
    if (NextField(line, at, field)) low = LeadingUnsigned(field);
    if (NextField(line, at, field)) high = LeadingUnsigned(field);
    // The low half comes first in the line: "x:1:2" is 2 * 2^32 + 1 = 8589934593 ticks, some 858
    // seconds into 1601, and so gives 0.
    row.time = FileTimeToSeconds((static_cast<std::uint64_t>(high) << 32) | low);
    return row;
  }
  NextField(line, at, row.version);
  if (NextField(line, at, field)) row.time = LeadingInteger(field);
  // Takes the whole rest of the line; the number ends at its first non-digit, a further colon
  // included. Without this field the number stays -1.
  if (at != std::string::npos) row.number = LeadingInteger(line.substr(at));
  return row;
}

bool ForEachListRow(const std::string& path, bool oldGeneration, const std::function<void(ListRow&&)>& onRow) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"), &std::fclose);
  if (!file) return false;
  const std::uint32_t codePage = platform::text::AnsiCodePage();
  // Carries the start of a line from one 64 KB block to the next, so a line may be longer than the
  // buffer.
  std::string pending;
  char buffer[65536];
  const auto emit = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode: CR LF is a line end
    for (const char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        line = platform::text::FromCodePage(codePage, line, false).value_or(line);
        // The assignment above replaces the string this loop runs over, so the loop must end here.
        // Plain ASCII lines are never converted.
        break;
      }
    }
    onRow(ParseListLine(line, oldGeneration));
  };
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) break;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') continue;
      pending.append(buffer + start, i - start);
      emit(std::move(pending));
      // A moved-from string has no defined content, so it is emptied before the next line is
      // gathered.
      pending.clear();
      start = i + 1;
    }
    pending.append(buffer + start, n - start);
  }
  // A last line without a line feed is still a row, while a line feed at the very end adds no
  // empty one.
  if (!pending.empty()) emit(std::move(pending));
  return true;
}

int ReadListFile(const std::string& path, std::vector<CDataFile>& list, bool oldGeneration) {
  return ForEachListRow(path, oldGeneration, [&list](ListRow&& row) { list.push_back(row.ToDataFile()); }) ? 1 : 0;
}
