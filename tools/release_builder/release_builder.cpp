#include "tools/release_builder/release_builder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

#include "platform/appended_signature.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "tools/release_builder/cabinet_writer.h"
#include "update/engine/version_list.h"
#include "update/util/release_manifest.h"

namespace zentu_tools {
namespace fs = std::filesystem;
namespace {

// Holds every key that VersionAnswer writes; a line added there needs its key here too. The colon
// is part of the key, so a value may contain the bare word "token".
constexpr const char* kAnswerKeys[] = {"selfUpdate:", "im:", "DisplayVersion:", "token:"};

// Goes from the highest byte down: 80 01 00 00 gives 0x180. The cast keeps a byte such as 0x80
// from being sign-extended over the upper bits. There is no range check, so the caller must make
// sure that four bytes exist at the offset.
std::uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

bool HasLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A value of the version answer must not hold any key: the updater takes the first key
// it finds anywhere in a line, so "Prelim: 3.6" would be read as the product version.
bool SafeAnswerValue(const std::string& value, std::string& error, const char* what) {
  if (HasLineEnd(value)) return error = std::string(what) + " holds a line end", false;
  for (const char* key : kAnswerKeys) {
    if (value.find(key) != std::string::npos) return error = std::string(what) + " holds the key " + key, false;
  }
  return true;
}

// Changes ASCII letters only, independent of the locale. The bytes of multi-byte UTF-8 characters
// pass through unchanged, so names that differ in the case of such letters stay different.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Gives the form used in the lists, patterns and archive names: "bin/core.dll" becomes
// "bin\core.dll". Below turns it back into a path.
std::string RelativeName(const fs::path& relative) {
  std::string name = platform::PathToUtf8(relative);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

fs::path Below(const std::string& folder, const std::string& relativeName) {
  std::string path = relativeName;
  std::replace(path.begin(), path.end(), '\\', '/');
  return platform::PathFromUtf8(folder) / platform::PathFromUtf8(path);
}

// Seconds since 1970, limited to what a signed 32-bit number holds: earlier times become 0, times
// after 2038 become 2147483647, and an unreadable time becomes 0. The conversion to system time is
// needed because the file clock may count from another epoch.
std::int32_t ModifiedSeconds(const fs::path& file) {
  std::error_code error;
  const auto time = fs::last_write_time(file, error);
  if (error) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      fs::file_time_type::clock::to_sys(time).time_since_epoch()).count();
  return static_cast<std::int32_t>(std::clamp<long long>(seconds, 0, INT32_MAX));
}

// Release files by name, to refuse two of one name (a product file "version" would
// replace the version answer with its cabinet "version.dat").
class ReleaseNames {
 public:
  bool Claim(const std::string& name, std::string& error) {
    if (!m_names.insert(Lower(name)).second) return error = "two release files named " + name, false;
    m_served.push_back(name);
    return true;
  }
  // Every name claimed, as the updater asks for it.
  const std::vector<std::string>& Served() const { return m_served; }

 private:
  std::set<std::string> m_names;
  std::vector<std::string> m_served;
};

struct Builder {
  const ReleaseSpec& spec;
  ReleaseReport& report;
  std::string& error;
  ReleaseNames names;
  fs::path staging;

  // The file as it goes into a cabinet: a signed copy when it must be signed.
  bool Prepared(const fs::path& source, const std::string& relativeName, fs::path& ready) {
    // The pattern is matched against the name in the release, not the source's file name: an
    // updater taken from "bin\tool" is matched as "RUDU.exe".
    if (!MatchesSignPattern(relativeName, spec.signPatterns)) {
      ready = source;
      return true;
    }
    if (!spec.identity) return error = relativeName + " is to be signed, but no key and certificate were given", false;
    std::error_code fsError;
    // The count of files signed so far gives each copy its own folder, so "a\x.dll" and "b\x.dll"
    // do not overwrite each other.
    fs::path stagedFolder = staging / std::to_string(report.signedFiles.size());
    fs::create_directories(stagedFolder, fsError);
    ready = stagedFolder / source.filename();
    fs::copy_file(source, ready, fs::copy_options::overwrite_existing, fsError);
    if (fsError) return error = "cannot copy " + platform::PathToUtf8(source) + ": " + fsError.message(), false;
    if (!SignFile(platform::PathToUtf8(ready), *spec.identity, error)) return false;
    fs::last_write_time(ready, fs::last_write_time(source, fsError), fsError);  // the cabinet keeps the file's time
    report.signedFiles.push_back(relativeName);
    return true;
  }

  // For "bin\core.dll" the archive is "bin\core.dll.dat" and the entry inside is "core.dll", while
  // relativeName stays "bin\core.dll" for the signing patterns. The name is claimed first, so a
  // duplicate fails before anything is signed or overwritten.
  bool Cabinet(const std::string& archiveName, const std::string& nameInCabinet, const fs::path& source,
               const std::string& relativeName) {
    if (!names.Claim(archiveName, error)) return false;
    fs::path ready;
    if (!Prepared(source, relativeName, ready)) return false;
    const fs::path cabinet = Below(spec.releaseFolder, archiveName);
    std::error_code fsError;
    fs::create_directories(cabinet.parent_path(), fsError);
    return WriteCabinet(platform::PathToUtf8(cabinet), {{nameInCabinet, platform::PathToUtf8(ready)}}, error);
  }

  bool WriteText(const std::string& name, const std::string& bytes) {
    if (!names.Claim(name, error)) return false;
    if (!platform::WriteFileAtomically(platform::PathToUtf8(Below(spec.releaseFolder, name)), bytes))
      return error = "cannot write " + name, false;
    return true;
  }

  // Versions of the installed files, by name, from the installation's own list.
  std::map<std::string, std::string> InstalledVersions() {
    std::map<std::string, std::string> versions;
    const bool oldGeneration = CompareVersions(spec.installedVersion.c_str(), "3.2.0.3") != 1;
    if (oldGeneration) return versions;  // that list names no versions: every file is fetched
    ForEachListRow(platform::PathToUtf8(Below(spec.installedFolder, kVersionListName)), false,
                   [&](ListRow&& row) { versions.emplace(row.name, row.version); });
    return versions;
  }

  // Compares the raw bytes first and strips signatures only when they differ. Both sides are
  // stripped, so an unsigned new file equals its signed installed copy. A missing or unreadable
  // file counts as different.
  bool SameContent(const fs::path& a, const fs::path& b) {
    std::error_code fsError;
    if (!fs::is_regular_file(b, fsError)) return false;
    std::string bytesA, bytesB;
    if (!platform::ReadWholeFile(platform::PathToUtf8(a), bytesA) ||
        !platform::ReadWholeFile(platform::PathToUtf8(b), bytesB))
      return false;
    return bytesA == bytesB || WithoutSignature(std::move(bytesA)) == WithoutSignature(std::move(bytesB));
  }

  bool ProductFiles() {
    std::vector<fs::path> files;
    std::error_code fsError;
    const fs::path root = platform::PathFromUtf8(spec.newFolder);
    for (auto it = fs::recursive_directory_iterator(root, fsError); !fsError && it != fs::recursive_directory_iterator();
         it.increment(fsError)) {
      if (it->is_regular_file(fsError) && !it->is_symlink(fsError)) files.push_back(it->path());
    }
    if (fsError) return error = "cannot read " + spec.newFolder + ": " + fsError.message(), false;
    std::sort(files.begin(), files.end());

    const auto oldVersions = InstalledVersions();
    std::string list;
    for (const fs::path& file : files) {
      const std::string name = RelativeName(file.lexically_relative(root));
      if (name == kVersionListName) continue;  // made here
      if (name.find(':') != std::string::npos || HasLineEnd(name)) return error = "a file name holds \":\": " + name, false;
      if (platform::text::Utf16Length(name) > 259) return error = "a file name is too long: " + name, false;
      const bool isUpdater = Lower(name) == "rudu.exe";  // travels in its own cabinet
      // The updater fetches every row whose version differs from its installed list's
      // row or that the list does not name (an old-generation list names no versions):
      // each of those needs its archive, changed or not.
      const auto old = oldVersions.find(name);
      const bool listed = old != oldVersions.end();
      std::string version = spec.version;
      if (SameContent(file, Below(spec.installedFolder, name))) {
        if (listed) version = old->second;
        else report.unlistedFiles.push_back(name);
      } else {
        const bool existed = fs::exists(Below(spec.installedFolder, name), fsError);
        (existed ? report.changedFiles : report.newFiles).push_back(name);
      }
      if (version == spec.version && !isUpdater &&
          !Cabinet(name + ".dat", platform::PathToUtf8(file.filename()), file, name))
        return false;
      const auto size = fs::file_size(file, fsError);
      list += name + ":" + version + ":" + std::to_string(ModifiedSeconds(file)) + ":" +
              std::to_string(std::min<std::uintmax_t>(fsError ? 0 : size, INT32_MAX)) + "\r\n";
      ++report.listed;
    }
    return WriteText(kVersionListName, list);
  }

  bool VersionAnswer() {
    const std::string display = spec.displayVersion.empty() ? spec.version : spec.displayVersion;
    // All values are checked before any line is put together, since one bad value could pass for
    // another line of the answer.
    if (!SafeAnswerValue(spec.version, error, "the version") || !SafeAnswerValue(display, error, "the display version") ||
        !SafeAnswerValue(spec.token, error, "the token") || !SafeAnswerValue(spec.updaterVersion, error, "the updater version"))
      return false;
    std::string answer;
    if (!spec.updaterVersion.empty()) answer += "selfUpdate:" + spec.updaterVersion + "\r\n";
    answer += "im:" + spec.version + "\r\nDisplayVersion:" + display + "\r\n";
    if (!spec.token.empty()) answer += "token:" + spec.token + "\r\n";
    // Characters that GBK cannot hold fail the build instead of reaching the updater altered.
    const auto gbk = platform::text::ToCodePage(platform::text::kCodePageGbk, answer);
    if (!gbk) return error = "the version answer cannot be written in GBK", false;
    return WriteText("version.dat", *gbk);
  }

  // The manifest of everything served but the version answer, which it vouches for
  // by its versions, and its signature.
  bool Manifest() {
    if (!spec.identity) return true;
    ReleaseManifest manifest;
    manifest.productVersion = spec.version;
    manifest.updaterVersion = spec.updaterVersion;
    manifest.created = spec.manifestCreated.value_or(platform::NowSeconds());
    manifest.expires = manifest.created + spec.manifestLifetimeSeconds;
    if (spec.manifestLifetimeSeconds < 0) return error = "a manifest that expires before it was made", false;
    for (const std::string& name : names.Served()) {
      if (name == "version.dat") continue;
      const auto digest = platform::Sha256OfFile(platform::PathToUtf8(Below(spec.releaseFolder, name)));
      if (!digest) return error = "cannot read " + name, false;
      manifest.files[name] = ManifestFile{digest->size, digest->digest};
    }
    const std::string text = FormatReleaseManifest(manifest);
    // The updater's reader takes what it is given: anything it would refuse fails here.
    ReleaseManifest readBack;
    std::string readError;
    if (!ParseReleaseManifest(text, readBack, readError)) return error = "the manifest would be refused: " + readError, false;
    std::string signature;
    if (!SignDetached(text, *spec.identity, signature, error)) return false;
    if (!WriteText(kReleaseManifestName, text) || !WriteText(kReleaseManifestSignatureName, signature)) return false;
    report.manifestFiles = static_cast<int>(manifest.files.size());
    return true;
  }

  bool Extras() {
    if (!spec.updaterProgram.empty()) {
      if (spec.updaterVersion.empty()) return error = "an updater without its version", false;
      if (!Cabinet("RUDU.exe.dat", "RUDU.exe", platform::PathFromUtf8(spec.updaterProgram), "RUDU.exe")) return false;
    }
    // This text stays when no script is given, so postsetup.dat is written in either case.
    std::string script = "# no post-setup commands\r\n";
    if (!spec.postSetupScript.empty() && !platform::ReadWholeFile(spec.postSetupScript, script))
      return error = "cannot read " + spec.postSetupScript, false;
    if (!WriteText("postsetup.dat", script)) return false;
    for (const auto& [path, file] : spec.onDemandFiles) {
      // Refuses "C:\x" for the colon, "\x" and "/x" for the leading separator, and ".." anywhere,
      // which also rules out "a..b.exe".
      if (path.empty() || path.find(':') != std::string::npos || path.find("..") != std::string::npos ||
          path.front() == '\\' || path.front() == '/')
        return error = "an on-demand path must stay below the update folder: " + path, false;
      // Unlike a product file, the entry keeps its whole path inside the cabinet.
      if (!Cabinet(path + ".dat", path, platform::PathFromUtf8(file), path)) return false;
    }
    return true;
  }
};

}  // namespace

// A leading "*" makes the rest a suffix: "*.dll" matches "bin\core.dll", and "*" alone matches
// every name. Without it the whole relative name must be equal, so "core.dll" does not match
// "bin\core.dll". A "*" further in is an ordinary character.
bool MatchesSignPattern(const std::string& relativeName, const std::vector<std::string>& patterns) {
  const std::string name = Lower(relativeName);
  for (const std::string& pattern : patterns) {
    const std::string p = Lower(pattern);
    if (p.starts_with("*") ? name.ends_with(p.substr(1)) : name == p) return true;
  }
  return false;
}

std::string WithoutSignature(std::string bytes) {
  if (const auto appended = platform::FindAppendedSignature(bytes)) return std::string(appended->content);
  // 0x40 bytes are needed to read the offset of the PE header at 0x3c.
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return bytes;
  const std::size_t pe = ReadLe32(bytes, 0x3c);
  // The 26 bytes are the "PE" mark (4), the file header (20) and the magic number (2) that tells
  // PE32 from PE32+. The mark is built with an explicit length because it contains zero bytes.
  if (pe > bytes.size() || bytes.size() - pe < 24 + 2 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return bytes;
  const std::size_t optional = pe + 24;
  const bool pe32Plus = static_cast<unsigned char>(bytes[optional]) == 0x0b && bytes[optional + 1] == 0x02;
  // The data directories start at 96 in a PE32 optional header and at 112 in PE32+, eight bytes
  // each; the certificate table is the one at index 4. With the header at 0x80, optional is 152
  // and security is 280 or 296. The range check that follows also covers the checksum, which lies
  // before it.
  const std::size_t security = optional + (pe32Plus ? 112 : 96) + 4 * 8;
  if (security + 8 > bytes.size()) return bytes;
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(optional + 64), 4, '\0');  // checksum
  // Position and size must be read before the entry is zeroed. For this table the position is a
  // plain file offset, so it can be used directly to cut the bytes.
  const std::size_t tableAt = ReadLe32(bytes, security), tableSize = ReadLe32(bytes, security + 4);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(security), 8, '\0');
  if (tableSize != 0 && tableAt <= bytes.size() && tableSize <= bytes.size() - tableAt) bytes.resize(tableAt);
  // Signing pads the file to eight bytes before the table.
  for (int i = 0; i < 7 && !bytes.empty() && bytes.back() == '\0'; ++i) bytes.pop_back();
  return bytes;
}

bool BuildRelease(const ReleaseSpec& spec, ReleaseReport& report, std::string& error) {
  report = {};
  std::error_code fsError;
  fs::create_directories(platform::PathFromUtf8(spec.releaseFolder), fsError);
  Builder builder{spec, report, error, {}, platform::PathFromUtf8(spec.releaseFolder) / ".signing"};
  const bool built = builder.VersionAnswer() && builder.ProductFiles() && builder.Extras() && builder.Manifest();
  fs::remove_all(builder.staging, fsError);
  return built;
}

}  // namespace zentu_tools
