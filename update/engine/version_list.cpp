#include "update/engine/version_list.h"

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A field's leading number as strtoll and strtoull read it: white space, an optional
// sign, decimal digits; out of range saturates.
struct LeadingDigits {
  unsigned long long magnitude = 0;
  bool negative = false;
  bool overflow = false;
};

LeadingDigits ReadLeadingDigits(std::string_view text) {
  LeadingDigits read;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) read.negative = text[at++] == '-';
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (read.magnitude > (ULLONG_MAX - digit) / 10) read.overflow = true;
    else read.magnitude = read.magnitude * 10 + digit;
  }
  return read;
}

std::int32_t LeadingInteger(std::string_view text) {
  const LeadingDigits read = ReadLeadingDigits(text);
  constexpr unsigned long long kMaxMagnitude = static_cast<unsigned long long>(LLONG_MAX);
  long long value;
  if (!read.negative) value = read.overflow || read.magnitude > kMaxMagnitude ? LLONG_MAX : static_cast<long long>(read.magnitude);
  else if (read.overflow || read.magnitude > kMaxMagnitude + 1) value = LLONG_MIN;
  else value = static_cast<long long>(0ULL - read.magnitude);
  return static_cast<std::int32_t>(value);
}

std::uint32_t LeadingUnsigned(std::string_view text) {
  const LeadingDigits read = ReadLeadingDigits(text);
  if (read.overflow) return static_cast<std::uint32_t>(ULLONG_MAX);
  return static_cast<std::uint32_t>(read.negative ? 0ULL - read.magnitude : read.magnitude);
}

// The field from at up to the next separator (or the line's end); at moves past that
// separator, or to npos at the line's end. False when at was already npos.
bool NextField(std::string_view line, std::size_t& at, std::string_view& field) {
  if (at == std::string_view::npos) return false;
  const std::size_t end = line.find(':', at);
  field = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  at = end == std::string_view::npos ? std::string_view::npos : end + 1;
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

bool HasHighBytes(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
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

ListLine SplitListLine(std::string_view line, bool oldGeneration) {
  ListLine split;
  split.oldGeneration = oldGeneration;
  std::size_t at = 0;
  NextField(line, at, split.name);
  split.hasSecond = NextField(line, at, split.second);
  split.hasThird = NextField(line, at, split.third);
  split.hasRest = at != std::string_view::npos;
  if (split.hasRest) split.rest = line.substr(at);
  return split;
}

std::int32_t ListLine::Time() const {
  if (oldGeneration) {
    const std::uint32_t low = hasSecond ? LeadingUnsigned(second) : 0;
    const std::uint32_t high = hasThird ? LeadingUnsigned(third) : 0;
    return FileTimeToSeconds((static_cast<std::uint64_t>(high) << 32) | low);
  }
  return hasThird ? LeadingInteger(third) : 0;
}

std::int32_t ListLine::Number() const { return !oldGeneration && hasRest ? LeadingInteger(rest) : -1; }

CDataFile ListLine::ToDataFile() const {
  CDataFile row;
  row.SetName(name);
  row.SetVersion(Version());
  row.m_number = Number();
  row.m_time = Time();
  return row;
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
  const ListLine split = SplitListLine(line, oldGeneration);
  return ListRow{std::string(split.name), std::string(split.Version()), split.Number(), split.Time()};
}

CVersionListText::Load CVersionListText::Read(const std::string& path, std::string& reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"), &std::fclose);
  if (!file) return Load::kNotOpened;
  // One byte past the bound tells a list that is too long, whatever its size said.
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) != 0;) {
    if (n > kVersionListMaxBytes - bytes.size()) {
      reason = "longer than " + std::to_string(kVersionListMaxBytes) + " bytes";
      return Load::kRefused;
    }
    bytes.append(buffer, n);
  }
  if (std::ferror(file.get())) return Load::kNotOpened;
  return Take(std::move(bytes), reason);
}

CVersionListText::Load CVersionListText::Take(std::string bytes, std::string& reason) {
  m_bytes.clear();
  m_rows = 0;
  if (bytes.size() > kVersionListMaxBytes) {
    reason = "longer than " + std::to_string(kVersionListMaxBytes) + " bytes";
    return Load::kRefused;
  }
  const bool utf8 = std::string_view(bytes).starts_with(kUtf8Mark);
  if (utf8) bytes.erase(0, kUtf8Mark.size());
  std::size_t rows = 0, lineNumber = 0;
  bool highBytes = false;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    ++lineNumber;
    if (end - at > kVersionListMaxLineBytes) {
      reason = "line " + std::to_string(lineNumber) + " is longer than " + std::to_string(kVersionListMaxLineBytes) + " bytes";
      return Load::kRefused;
    }
    const bool empty = end == at || (end == at + 1 && bytes[at] == '\r');
    if (!empty && ++rows > kVersionListMaxRows) {
      reason = "more than " + std::to_string(kVersionListMaxRows) + " rows";
      return Load::kRefused;
    }
    highBytes = highBytes || HasHighBytes(std::string_view(bytes).substr(at, end - at));
    at = end + 1;
  }
  m_rows = rows;
  if (!highBytes) {
    m_bytes = std::move(bytes);
    return Load::kRead;
  }
  // Lines beyond ASCII become UTF-8, each on its own: a line the code page cannot read
  // stays as it is.
  const std::uint32_t ansi = platform::text::AnsiCodePage();
  m_bytes.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(at, end - at);
    std::optional<std::string> converted;
    if (HasHighBytes(line)) {
      if (utf8) converted = platform::text::FromCodePage(platform::text::kCodePageUtf8, line, true);
      if (!converted) converted = platform::text::FromCodePage(ansi, line, false);
    }
    m_bytes.append(converted ? std::string_view(*converted) : line);
    if (end < bytes.size()) m_bytes += '\n';
    at = end + 1;
  }
  return Load::kRead;
}

bool ForEachListRow(const std::string& path, bool oldGeneration, const std::function<void(ListRow&&)>& onRow) {
  CVersionListText text;
  std::string reason;
  if (text.Read(path, reason) != CVersionListText::Load::kRead) return false;
  text.ForEachRow([&](std::string_view line, std::uint32_t) {
    const ListLine split = SplitListLine(line, oldGeneration);
    onRow(ListRow{std::string(split.name), std::string(split.Version()), split.Number(), split.Time()});
  });
  return true;
}

int ReadListFile(const std::string& path, std::vector<CDataFile>& list, bool oldGeneration) {
  CVersionListText text;
  std::string reason;
  if (text.Read(path, reason) != CVersionListText::Load::kRead) return 0;
  list.reserve(list.size() + text.Rows());
  text.ForEachRow([&](std::string_view line, std::uint32_t) { list.push_back(SplitListLine(line, oldGeneration).ToDataFile()); });
  return 1;
}
