// The release manifest: the list of what a release serves (every file the updater
// fetches, by name, size and SHA-256), with the release's versions, when it was made and
// until when it may be used, as its publisher signed it. The release builder writes it
// beside allverx.dat with a detached CMS signature; an installation that pins its
// publisher checks every fetched file against it (update/README.md has the format).
//
// Pure format code, no I/O; the reader enforces the limits below on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sha256.h"

// The manifest and its signature, under the server's base path like every release file.
inline constexpr const char* kReleaseManifestName = "release.manifest";
inline constexpr const char* kReleaseManifestSignatureName = "release.manifest.p7s";
// The setting beside the install settings that pins the publisher: the SHA-256 digest
// of its certificate in hexadecimal. Absent or empty: nothing is pinned.
inline constexpr const char* kReleasePublisherSetting = "ReleasePublisher";

inline constexpr int kReleaseManifestFormat = 1;
// Bounds on what the reader takes: whole manifest, signature, lines and files.
inline constexpr std::size_t kReleaseManifestMaxBytes = 8u << 20;
inline constexpr std::size_t kReleaseManifestSignatureMaxBytes = 64u << 10;
inline constexpr std::size_t kReleaseManifestMaxLineBytes = 1024;
inline constexpr std::size_t kReleaseManifestMaxFiles = 65536;

struct ManifestFile {
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

struct ReleaseManifest {
  std::string productVersion;  // the version answer's "im:"
  std::string updaterVersion;  // its "selfUpdate:"; empty when the release names none
  std::int64_t created = 0;    // seconds since 1970, UTC
  std::int64_t expires = 0;
  // By the name the updater asks the server for ("bin\core.dll.dat"), exact case.
  std::map<std::string, ManifestFile, std::less<>> files;

  const ManifestFile* Find(std::string_view name) const;
};

// Reads a manifest; false with the reason (one line, with the line number) when the
// text breaks the format or a limit.
bool ParseReleaseManifest(std::string_view text, ReleaseManifest& manifest, std::string& error);

// The manifest's text: files in name order. Versions and names must not hold control
// characters (the builder refuses them before).
std::string FormatReleaseManifest(const ReleaseManifest& manifest);

// "2027-01-31T00:00:00Z" and back; years 1970 to 9999.
std::string FormatManifestTime(std::int64_t secondsSince1970);
std::optional<std::int64_t> ParseManifestTime(std::string_view text);
