// zentu-release-builder: writes the update server's release folder (see release_builder.h).
//
//   zentu-release-builder --installed <folder> --installed-version <v>
//                         --new <folder> --version <v> --out <release folder>
//                         [--display-version <text>] [--token <text>]
//                         [--updater <RUDU.exe> --updater-version <v>]
//                         [--postsetup <script>] [--fetch <path after ${UPDIR}>=<file>]...
//                         [--sign <name or *.ext>]... [--key <key.pem> --cert <cert.pem>]
//                         [--created <2027-01-01T00:00:00Z>] [--valid-days <n, default 30>]
//   zentu-release-builder sign --key <key.pem> --cert <cert.pem> <file>...
//   zentu-release-builder check <release folder> [--installed <folder>]
//                         [--trust <certificate>]... [--publisher <sha256>]
//
// With a key and certificate (the publisher's) the release carries its signed manifest,
// made now unless --created names another time and usable for --valid-days. The
// second form signs files in place (PE files with osslsigncode, others with the
// appended CMS signature). The third reads a release folder as updaters will and names
// every slip in it, one a line (release_check.h); exit code 1 when it found any. Prints
// what it did; exit code 0 on success, 1 on failure, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/release_builder/release_builder.h"
#include "tools/release_builder/release_check.h"
#include "update/util/release_manifest.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --installed <folder> --installed-version <v> --new <folder> --version <v> --out <folder>\n"
               "          [--display-version <text>] [--token <text>] [--updater <file> --updater-version <v>]\n"
               "          [--postsetup <file>] [--fetch <path>=<file>]... [--sign <pattern>]... [--key <pem> --cert <pem>]\n"
               "          [--created <2027-01-01T00:00:00Z>] [--valid-days <n>]\n"
               "       %s sign --key <pem> --cert <pem> <file>...\n"
               "       %s check <release folder> [--installed <folder>] [--trust <certificate>]... [--publisher <sha256>]\n",
               program, program, program);
  return 2;
}

int Sign(int argc, char** argv) {
  zentu_tools::SigningIdentity identity;
  std::vector<std::string> files;
  // Starts at 2 to skip the program and the word "sign". Options and files may be mixed: "a.dll
  // --key k.pem --cert c.pem b.so" gives the files a.dll and b.so. When an option is repeated, the
  // last value wins.
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--key" || argument == "--cert") && i + 1 < argc) {
      (argument == "--key" ? identity.keyPath : identity.certificatePath) = argv[++i];
    } else {
      files.push_back(argument);
    }
  }
  if (identity.keyPath.empty() || identity.certificatePath.empty() || files.empty()) return Usage(argv[0]);
  // Stops at the first failure. Files before it stay signed, and AppendCmsSignature refuses those
  // it has already signed when the same list is run again.
  for (const std::string& file : files) {
    std::string error;
    if (!zentu_tools::SignFile(file, identity, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("signed %s\n", file.c_str());
  }
  return 0;
}

int Check(int argc, char** argv) {
  zentu_tools::ReleaseCheckSpec spec;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--", 0) != 0) {
      if (!spec.releaseFolder.empty()) return Usage(argv[0]);
      spec.releaseFolder = argument;
      continue;
    }
    if (i + 1 >= argc) return Usage(argv[0]);
    const std::string value = argv[++i];
    if (argument == "--installed") spec.installedFolder = value;
    else if (argument == "--trust") spec.trustedCertificates.push_back(value);
    else if (argument == "--publisher") spec.publisher = value;
    else return Usage(argv[0]);
  }
  if (spec.releaseFolder.empty()) return Usage(argv[0]);
  const auto slips = zentu_tools::CheckRelease(spec);
  for (const auto& slip : slips) std::printf("%s\n", zentu_tools::FormatReleaseSlip(slip).c_str());
  if (slips.empty()) {
    std::printf("no slips: %s is as updaters need it\n", spec.releaseFolder.c_str());
    return 0;
  }
  std::printf("%zu slip%s in %s\n", slips.size(), slips.size() == 1 ? "" : "s", spec.releaseFolder.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "sign") return Sign(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "check") return Check(argc, argv);
  zentu_tools::ReleaseSpec spec;
  zentu_tools::SigningIdentity identity;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage(argv[0]);
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--installed") spec.installedFolder = value;
    else if (option == "--installed-version") spec.installedVersion = value;
    else if (option == "--new") spec.newFolder = value;
    else if (option == "--version") spec.version = value;
    else if (option == "--out") spec.releaseFolder = value;
    else if (option == "--display-version") spec.displayVersion = value;
    else if (option == "--token") spec.token = value;
    else if (option == "--updater") spec.updaterProgram = value;
    else if (option == "--updater-version") spec.updaterVersion = value;
    else if (option == "--postsetup") spec.postSetupScript = value;
    else if (option == "--sign") spec.signPatterns.push_back(value);
    else if (option == "--key") identity.keyPath = value;
    else if (option == "--cert") identity.certificatePath = value;
    else if (option == "--created") {
      const auto created = ParseManifestTime(value);
      if (!created) return Usage(argv[0]);
      spec.manifestCreated = *created;
    } else if (option == "--valid-days") {
      char* end = nullptr;
      const long days = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || days < 0 || days > 36500) return Usage(argv[0]);
      spec.manifestLifetimeSeconds = static_cast<std::int64_t>(days) * 86400;
    } else if (option == "--fetch") {
      const auto at = value.find('=');
      if (at == std::string::npos) return Usage(argv[0]);
      spec.onDemandFiles.emplace_back(value.substr(0, at), value.substr(at + 1));
    } else {
      return Usage(argv[0]);
    }
  }
  if (spec.installedFolder.empty() || spec.installedVersion.empty() || spec.newFolder.empty() ||
      spec.version.empty() || spec.releaseFolder.empty())
    return Usage(argv[0]);
  if (!identity.keyPath.empty() || !identity.certificatePath.empty()) spec.identity = identity;

  zentu_tools::ReleaseReport report;
  std::string error;
  if (!zentu_tools::BuildRelease(spec, report, error)) {
    std::fprintf(stderr, "release not built: %s\n", error.c_str());
    return 1;
  }
  for (const auto& name : report.newFiles) std::printf("new      %s\n", name.c_str());
  for (const auto& name : report.changedFiles) std::printf("changed  %s\n", name.c_str());
  for (const auto& name : report.unlistedFiles) std::printf("unlisted %s\n", name.c_str());
  for (const auto& name : report.signedFiles) std::printf("signed   %s\n", name.c_str());
  if (report.manifestFiles > 0)
    std::printf("manifest %s lists %d files, signed in %s\n", kReleaseManifestName, report.manifestFiles,
                kReleaseManifestSignatureName);
  std::printf("%d files listed, %zu archives\n", report.listed, report.newFiles.size() + report.changedFiles.size() + report.unlistedFiles.size());
  return 0;
}
