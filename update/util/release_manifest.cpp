#include "update/util/release_manifest.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr std::string_view kHeader = "zentu-release-manifest";

bool HasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int> ParseDigits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits "key value" at the first blank; a line that is only the key has an empty value.
void SplitKey(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::size_t blank = line.find(' ');
  key = line.substr(0, blank);
  value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

}  // namespace

const ManifestFile* ReleaseManifest::Find(std::string_view name) const {
  const auto found = files.find(name);
  return found == files.end() ? nullptr : &found->second;
}

std::string FormatManifestTime(std::int64_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{secondsSince1970}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::int64_t> ParseManifestTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  const auto y = ParseDigits(text.substr(0, 4)), mo = ParseDigits(text.substr(5, 2)), d = ParseDigits(text.substr(8, 2));
  const auto h = ParseDigits(text.substr(11, 2)), mi = ParseDigits(text.substr(14, 2)),
             s = ParseDigits(text.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !s || *y < 1970 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date}.time_since_epoch().count() * 86400LL + *h * 3600LL + *mi * 60LL + *s;
}

bool ParseReleaseManifest(std::string_view text, ReleaseManifest& manifest, std::string& error) {
  manifest = {};
  if (text.size() > kReleaseManifestMaxBytes) return error = "larger than " + std::to_string(kReleaseManifestMaxBytes) + " bytes", false;
  if (text.empty() || text.back() != '\n') return error = "does not end with a line end", false;
  // The lines before the files, in this order; each exactly once.
  static constexpr std::string_view kFixedKeys[] = {kHeader, "product", "updater", "created", "expires"};
  std::size_t lineNumber = 0;
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.size() > kReleaseManifestMaxLineBytes) return fail("longer than " + std::to_string(kReleaseManifestMaxLineBytes) + " bytes");
    if (HasControlCharacter(line)) return fail("holds a control character");
    std::string_view key, value;
    SplitKey(line, key, value);
    if (lineNumber <= std::size(kFixedKeys)) {
      if (key != kFixedKeys[lineNumber - 1]) return fail("expected \"" + std::string(kFixedKeys[lineNumber - 1]) + "\"");
      switch (lineNumber) {
        case 1:
          if (value != std::to_string(kReleaseManifestFormat)) return fail("format \"" + std::string(value) + "\" not supported");
          break;
        case 2:
          if (value.empty()) return fail("no product version");
          manifest.productVersion = value;
          break;
        case 3:
          manifest.updaterVersion = value;
          break;
        case 4:
        case 5: {
          const auto moment = ParseManifestTime(value);
          if (!moment) return fail("not a time of the form 2027-01-31T00:00:00Z");
          (lineNumber == 4 ? manifest.created : manifest.expires) = *moment;
          break;
        }
      }
      continue;
    }
    // file <size> <sha256> <name>
    if (key != "file") return fail("expected \"file\"");
    const std::size_t sizeEnd = value.find(' ');
    if (sizeEnd == std::string_view::npos) return fail("a file line without its digest");
    const auto size = ParseCount(value.substr(0, sizeEnd));
    if (!size) return fail("not a size");
    const std::string_view rest = value.substr(sizeEnd + 1);
    if (rest.size() == 64 || rest.size() == 65) return fail("a file line without its name");
    if (rest.size() < 66 || rest[64] != ' ') return fail("not a SHA-256 digest");
    const auto digest = platform::DigestFromHex(rest.substr(0, 64));
    if (!digest) return fail("not a SHA-256 digest");
    const std::string_view name = rest.substr(65);
    if (manifest.files.size() >= kReleaseManifestMaxFiles) return fail("more than " + std::to_string(kReleaseManifestMaxFiles) + " files");
    if (!manifest.files.emplace(std::string(name), ManifestFile{*size, *digest}).second) return fail("a second file named " + std::string(name));
  }
  if (lineNumber < std::size(kFixedKeys)) {
    ++lineNumber;
    return fail("the manifest ends early");
  }
  if (manifest.expires < manifest.created) return error = "expires before it was created", false;
  return true;
}

std::string FormatReleaseManifest(const ReleaseManifest& manifest) {
  std::string text = std::string(kHeader) + " " + std::to_string(kReleaseManifestFormat) + "\n";
  text += "product " + manifest.productVersion + "\n";
  text += manifest.updaterVersion.empty() ? "updater\n" : "updater " + manifest.updaterVersion + "\n";
  text += "created " + FormatManifestTime(manifest.created) + "\n";
  text += "expires " + FormatManifestTime(manifest.expires) + "\n";
  for (const auto& [name, file] : manifest.files)
    text += "file " + std::to_string(file.size) + " " + platform::DigestToHex(file.sha256) + " " + name + "\n";
  return text;
}
