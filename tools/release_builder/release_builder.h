// The release builder: from the product folder as installed and the product folder of
// the new version, writes the update server's release folder:
//   version.dat      the version answer in GBK (selfUpdate, im, DisplayVersion, token)
//   allverx.dat      every file of the new product: name:version:time:size, CR LF
//   <name>.dat       one MSZIP cabinet per file the updater will fetch (new, changed, or
//                    not named by the installed list), holding the file under its
//                    plain name (the updater extracts it into the file's folder)
//   postsetup.dat    the given post-setup script, else one without commands (the
//                    updater fetches it on every installation and fails without it)
//   <path>.dat       the archives the script fetches on demand ("${UPDIR}" paths),
//                    holding the file under its path
//   RUDU.exe.dat     the updater's own cabinet, when an updater is given
//   release.manifest every file above but version.dat, by name, size and SHA-256, with
//                    the versions, a creation time and an expiry (update/README.md)
//   release.manifest.p7s  its detached CMS signature
// The manifest and its signature are written when a key and certificate are given (the
// publisher's); a release without them is unsigned and has no manifest.
// Programs and libraries that match a signing pattern are signed in the cabinets (never
// in the product folder): PE files with Authenticode, others with the appended CMS
// signature. The reference update server serves the folder unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/release_builder/code_signing.h"

namespace zentu_tools {

struct ReleaseSpec {
  std::string installedFolder;   // the product as installed; its allverx.dat gives the old versions
  std::string newFolder;         // the new version's product folder
  std::string installedVersion;  // version of installedFolder, for files its list does not name
  std::string version;           // the new product version ("im:")
  std::string displayVersion;    // "DisplayVersion:"; empty: the version
  std::string token;             // "token:"; empty: no such line
  std::string updaterProgram;    // the new RUDU.exe; empty: no self-update
  std::string updaterVersion;    // "selfUpdate:"; empty: no such line
  std::string postSetupScript;   // a script file to serve as postsetup.dat; empty: none
  // Archives the script fetches on demand: the path after "${UPDIR}" ("tools\fix.exe")
  // and the file it holds.
  std::vector<std::pair<std::string, std::string>> onDemandFiles;
  // Which files to sign: a relative name ("bin\core.dll") or "*.ext", without regard to case.
  std::vector<std::string> signPatterns;
  std::optional<SigningIdentity> identity;
  // The manifest's creation time (seconds since 1970, UTC; empty: now) and how long it
  // may be used from then.
  std::optional<std::int64_t> manifestCreated;
  std::int64_t manifestLifetimeSeconds = 30 * 86400;
  std::string releaseFolder;     // written; created when missing
};

struct ReleaseReport {
  int listed = 0;
  std::vector<std::string> newFiles;      // relative names, "\" separated
  std::vector<std::string> changedFiles;
  std::vector<std::string> unlistedFiles;  // unchanged, but the installed list does not name them
  std::vector<std::string> signedFiles;
  int manifestFiles = 0;  // files the signed manifest lists; 0 without one
};

// False with the reason when the release cannot be made (the folder may then hold
// part of it). Refuses input the updater would misread: a version text that holds a
// key of the version answer or a line end, a file name with ":" or a line end, two
// release files of one name.
bool BuildRelease(const ReleaseSpec& spec, ReleaseReport& report, std::string& error);

// Whether a relative name ("\" separated) matches one of the signing patterns.
bool MatchesSignPattern(const std::string& relativeName, const std::vector<std::string>& patterns);

// The bytes with any signature taken away, to tell a changed file from a signed copy
// of the same one: an appended CMS signature is cut off; a PE file loses its checksum,
// its certificate table and the padding before it.
std::string WithoutSignature(std::string bytes);

}  // namespace zentu_tools
