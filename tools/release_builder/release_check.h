// The release builder's check: reads a release folder as updaters will read it (one
// made by hand, or one the builder made and someone changed since) and names every slip
// that would make an updater do the wrong thing, before the folder is published:
//   version.dat    missing, a UTF-8 mark, a blank after a key's colon, two keys on one
//                  line, a version that is not dotted decimal, no product version, any
//                  bound the updater holds it to
//   allverx.dat    missing, a UTF-8 mark, empty lines, rows without their four fields,
//                  names that are empty, blank-edged, too long or leave the installation
//                  folder, two rows for one file (as Windows compares names), its bounds
//   archives       every row an updater fetches needs "<name>.dat": missing, not a
//                  readable cabinet, without the row's file, with other files
//   postsetup.dat  missing, a UTF-8 mark, lines that are not commands, look like
//                  comments but are not, name an unknown command or neither folder
//                  variable, leave their folder, or fetch an archive that is missing or
//                  lacks its file
//   programs       every program the updater starts or loads (RUDU.exe, the post-setup
//                  script's libraries and programs, the run-time package): unsigned, or
//                  not signed by a trusted certificate when certificates are given
//   release.manifest  when present or when a publisher is given: its signature file, its
//                  format, versions, expiry, every served file listed with its size and
//                  SHA-256 and nothing listed that is not served, and the signer.
// Which rows an updater fetches: with the installed product's folder, those its list
// does not name or names at another version; without it, those at the new version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentu_tools {

struct ReleaseCheckSpec {
  std::string releaseFolder;
  std::string installedFolder;  // optional: the product as installed (its allverx.dat)
  // Certificates (PEM or DER) that signatures must chain to; empty: a program only
  // needs to carry a signature.
  std::vector<std::string> trustedCertificates;
  // The pinned publisher's certificate digest (SHA-256, hexadecimal); empty: the
  // manifest's signature is not verified.
  std::string publisher;
  std::optional<std::int64_t> now;  // seconds since 1970 for the manifest's expiry; empty: now
};

struct ReleaseSlip {
  std::string file;      // below the release folder, as the updater names it
  std::size_t line = 0;  // 0: the file as a whole
  std::string what;
};

// "allverx.dat line 3: ..." or "bin\core.dll.dat: ...".
std::string FormatReleaseSlip(const ReleaseSlip& slip);

// Every slip found, in the order above; empty when the release is as updaters need it.
std::vector<ReleaseSlip> CheckRelease(const ReleaseCheckSpec& spec);

}  // namespace zentu_tools
