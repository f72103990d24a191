// What a later request needs to continue an archive's download where it stopped: the
// whole file's length as the server announced it and its validator (the entity tag,
// or the modification date), kept in "<file>.resume" beside the download. The data
// itself grows in "<file>.part" and takes its own name once whole. Neither suffix ends
// in ".dat", so neither can be the name of a file from the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kPartialSuffix = ".part";
inline constexpr const char* kResumeSuffix = ".resume";

struct ResumeRecord {
  std::uint64_t length = 0;  // of the whole file
  std::string entityTag;     // strong tags only: a weak one cannot guard a range
  std::string lastModified;

  // The If-Range value: the tag, else the date; empty when the server gave neither.
  std::string Validator() const;

  std::string Encode() const;
  static std::optional<ResumeRecord> Decode(const std::string& text);
  // Whole or not at all, so a cut-off write never guards a range with half a record.
  static bool Save(const std::string& path, const ResumeRecord& record);
  static std::optional<ResumeRecord> Load(const std::string& path);
};

// "bytes <first>-<last>/<total>" of a 206 answer; false when malformed.
bool ParseContentRange(const std::string& value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total);
