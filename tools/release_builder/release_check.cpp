/*
 * Reads a release folder the way an updater would and gathers what is wrong with it as slips.
 * CheckRelease hands the spec to a Checker, whose Run takes its stages in a fixed order because
 * later ones use what earlier ones found: version.dat yields the two versions, the version list
 * decides which rows count as fetched, and the files unpacked for those rows are remembered for
 * the post-setup script. The manifest comes last and is compared with the versions and the files
 * on disk. A stage that cannot go on reports a slip and returns, so later stages still run.
 */
#include "tools/release_builder/release_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/appended_signature.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_name_key.h"
#include "platform/filesystem.h"
#include "platform/sha256.h"
#include "platform/state_root.h"
#include "platform/text.h"
#include "platform/trust.h"
#include "tools/release_builder/code_signing.h"
#include "update/engine/post_setup_line.h"
#include "update/engine/version_answer.h"
#include "update/engine/version_list.h"
#include "update/util/cabinet.h"
#include "update/util/release_manifest.h"

namespace zentu_tools {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char* kAnswerName = "version.dat";
constexpr const char* kScriptName = "postsetup.dat";
constexpr const char* kUpdaterArchive = "RUDU.exe.dat";
constexpr const char* kRuntimePackage = "vcredist_x86.exe";
// The order matters: when a line holds several keys, the one that stands first here is taken as
// the line's key, wherever it stands in the line.
constexpr const char* kAnswerKeys[] = {"selfUpdate:", "im:", "DisplayVersion:", "token:"};
// Keeps a slip readable when a list has many empty lines: of 12 numbers, Lines prints the first 10
// and then "and 2 more".
constexpr std::size_t kListedLineNumbers = 10;
// The script's commands: which ones load or start their path.
const std::map<std::string, bool, std::less<>> kScriptCommands = {
    {"regdll", true}, {"unregdll", true}, {"execwaitdel", true}, {"execwait", true}, {"rm", false}};

bool IsDottedVersion(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A dot fails when it follows another dot, any other character when it is not a digit.
    if (text[i] == '.' ? i > 0 && text[i - 1] == '.' : text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Lines(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size() && i < kListedLineNumbers; ++i)
    text += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > kListedLineNumbers) text += " and " + std::to_string(numbers.size() - kListedLineNumbers) + " more";
  return text;
}

// The lines of a text, line ends removed (a CR before the LF too).
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into the given text, which must outlive them and stay unchanged.
  std::vector<std::string_view> lines;
  // A line end closes a line and opens none: "a\r\n" gives one line, "a\r\n\r\n" gives "a" and an
  // empty one. Line numbers in slips are index + 1.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Whether a PE file carries a certificate table (an Authenticode signature).
bool HasPeCertificateTable(const std::string& bytes) {
  // Little-endian, so the highest byte is taken first. It has no bounds check: the caller makes
  // sure that four bytes follow the offset. The cast keeps bytes from 0x80 up from turning
  // negative.
  const auto le32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
  };
  // The offset of the PE header is the four bytes at 0x3c, which end at 0x40.
  if (bytes.size() < 0x40) return false;
  const std::size_t pe = le32(0x3c);
  // The offset comes from the file and may be anything; comparing it with the size first keeps the
  // unsigned subtraction from wrapping. 26 bytes are the 4 of the mark, the 20 of the file header
  // and the 2 of the optional header's magic. The explicit length 4 keeps the zero bytes in the
  // string.
  if (pe > bytes.size() || bytes.size() - pe < 26 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
  const std::size_t optional = pe + 24;
  // The magic 0x20b, low byte first, means PE32+.
  const bool pe32Plus = static_cast<unsigned char>(bytes[optional]) == 0x0b && bytes[optional + 1] == 0x02;
  // The data directories start 96 bytes into the optional header, 112 for PE32+, with 8 bytes an
  // entry. The certificate table is entry 4, so for PE32+ it stands at 112 + 32 = 144.
  const std::size_t security = optional + (pe32Plus ? 112 : 96) + 4 * 8;
  // An entry is an offset and then a size; a size of zero means no table. This tells only that a
  // signature is present; whether it is trusted is settled in Program.
  return security + 8 <= bytes.size() && le32(security + 4) != 0;
}

// Made for one run: it holds the spec by reference, and Run moves the slips out.
class Checker {
 public:
  explicit Checker(const ReleaseCheckSpec& spec) : m_spec(spec) {
    std::random_device random;
    // The random number keeps checks that run at the same time out of each other's folders.
    m_scratch = fs::temp_directory_path() / ("zentu-release-check-" + std::to_string(random()));
    fs::create_directories(m_scratch);
  }
  ~Checker() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(m_scratch, ignored);
  }

  std::vector<ReleaseSlip> Run() {
    // Has to stand before the first stage that looks at a program and last until Run returns,
    // since CheckFileTrust is given no certificates and finds them through the state root.
    TrustScope trust(m_spec.trustedCertificates, m_scratch / "state");
    // First, because the version list needs the product version, and Updater and Manifest the
    // updater's.
    VersionAnswer();
    VersionList();
    // m_fetched is complete by now; Archive adds to m_archived only, so the loop's references stay
    // valid.
    for (const auto& [name, line] : m_fetched) Archive(name, line);
    Updater();
    // After the archives: a script line on a file in the installation folder is looked up among
    // those unpacked above.
    Script();
    Manifest();
    return std::move(m_slips);
  }

 private:
  // The trusted certificates, where the trust check looks for them (a state root of its
  // own for the check's duration, on Linux).
  class TrustScope {
   public:
    // Without certificates nothing is changed, and the destructor then has nothing to restore.
    TrustScope(const std::vector<std::string>& certificates, const fs::path& root) {
      if (certificates.empty()) return;
      m_previous = platform::GetEnv(platform::kStateRootVariable);
      fs::create_directories(root / platform::kTrustFolderName);
      // The copies are numbered, so two certificates with the same file name in different folders
      // do not collide.
      for (std::size_t i = 0; i < certificates.size(); ++i) {
        std::error_code error;
        fs::copy_file(platform::PathFromUtf8(certificates[i]),
                      root / platform::kTrustFolderName / ("certificate" + std::to_string(i) + ".pem"), error);
      }
      // Set only after the folder is made: were create_directories to throw, the destructor would
      // not run, and the variable must still be as it was.
      platform::SetEnv(platform::kStateRootVariable, platform::PathToUtf8(root));
      m_set = true;
    }
    ~TrustScope() {
      if (!m_set) return;
      // An empty m_previous leads to removing the variable, which is not the same as setting it to
      // an empty text.
      if (m_previous) platform::SetEnv(platform::kStateRootVariable, *m_previous);
      else platform::UnsetEnv(platform::kStateRootVariable);
    }

   private:
    bool m_set = false;
    std::optional<std::string> m_previous;
  };

  // Only records; the check goes on. "return Slip(...)" in the void stages below means report and
  // leave the stage, a plain call means report and carry on with the same line or file.
  void Slip(std::string file, std::size_t line, std::string what) {
    m_slips.push_back(ReleaseSlip{std::move(file), line, std::move(what)});
  }

  // Release names use backslashes, which are no separators on Linux: "bin\core.dll.dat" becomes
  // bin/core.dll.dat below the release folder.
  fs::path Served(const std::string& name) const {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return platform::PathFromUtf8(m_spec.releaseFolder) / platform::PathFromUtf8(relative);
  }
  // False for a file that is absent, is not a regular file or cannot be read; the stages report
  // all three as "missing".
  bool ReadServed(const std::string& name, std::string& bytes) const {
    std::error_code error;
    return fs::is_regular_file(Served(name), error) && platform::ReadWholeFile(platform::PathToUtf8(Served(name)), bytes);
  }

  // Two passes: the updater's own reader decides whether the answer is accepted and what the
  // versions are, then the raw lines are searched for things that reader lets through.
  void VersionAnswer() {
    std::string bytes;
    if (!ReadServed(kAnswerName, bytes)) return Slip(kAnswerName, 0, "missing");
    if (std::string_view(bytes).starts_with(kUtf8Mark))
      Slip(kAnswerName, 1, "starts with a UTF-8 mark: older updaters miss the line it stands before");
    ::VersionAnswer answer;
    CVersionAnswerReader reader(answer);
    // Leaving here keeps both version members empty, and the later stages run with them empty.
    if (!reader.Feed(bytes) || !reader.Finish()) return Slip(kAnswerName, 0, "refused by the updater: " + reader.Error());
    const auto lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view raw = lines[i];
      // Already reported above. Left in place, the mark would spoil the line: read as GBK its
      // three bytes pair up, and the last one can swallow the line's first letter.
      if (i == 0 && raw.starts_with(kUtf8Mark)) raw.remove_prefix(kUtf8Mark.size());
      // A line that cannot be converted becomes empty, so no key is found and it is passed over.
      const std::string line = platform::text::FromCodePage(platform::text::kCodePageGbk, raw, true).value_or("");
      std::vector<std::string_view> keys;
      for (const char* key : kAnswerKeys)
        if (line.find(key) != std::string::npos) keys.emplace_back(key);
      if (keys.empty()) continue;
      if (keys.size() > 1)
        Slip(kAnswerName, i + 1, "holds " + Quoted(keys[0]) + " and " + Quoted(keys[1]) + ": the updater reads it as " +
                                     Quoted(keys[0]) + " alone");
      // There is a colon to find, since each key ends with one.
      const std::string_view value = std::string_view(line).substr(line.find(':') + 1);
      if (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        Slip(kAnswerName, i + 1, "a blank after " + Quoted(keys[0]) + ": older updaters read the version as 0");
      // The version judged is the one the reader took, not the text of the line, so the slip shows
      // what the updater would work with.
      if (keys[0] == "im:" || keys[0] == "selfUpdate:") {
        const std::string& read = keys[0] == "im:" ? answer.version : answer.updaterVersion;
        if (!IsDottedVersion(read)) Slip(kAnswerName, i + 1, Quoted(read) + " is not a dotted decimal version");
      }
    }
    if (answer.version.empty()) Slip(kAnswerName, 0, "names no product version (\"im:\")");
    m_version = answer.version;
    m_updaterVersion = answer.updaterVersion;
  }

  // The installed product's versions by name, when its folder was given.
  std::optional<std::map<std::string, std::string>> InstalledVersions() {
    // No folder given is different from an empty map: without a value Row goes by the new version,
    // while an empty map makes each row count as new.
    if (m_spec.installedFolder.empty()) return std::nullopt;
    std::map<std::string, std::string> versions;
    const std::string path = platform::PathToUtf8(platform::PathFromUtf8(m_spec.installedFolder) / kVersionListName);
    // The first row of a name wins. If the list cannot be read, the rows gathered so far are still
    // used, and names not among them count as fetched.
    if (!ForEachListRow(path, false, [&](ListRow&& row) { versions.emplace(row.name, row.version); }))
      Slip(kVersionListName, 0, "the installed product's list " + path + " cannot be read");
    return versions;
  }

  // The mark and the empty lines are looked for in the raw bytes, because the list as the updater
  // reads it no longer has the mark. The rows are then taken from the updater's reading.
  void VersionList() {
    std::string bytes;
    if (!ReadServed(kVersionListName, bytes)) return Slip(kVersionListName, 0, "missing");
    if (std::string_view(bytes).starts_with(kUtf8Mark))
      Slip(kVersionListName, 1, "starts with a UTF-8 mark: older updaters ask for its first file under a wrong name");
    // Gathered into one slip, so a list with many blank lines does not bury the others.
    std::vector<std::size_t> empty;
    {
      const auto lines = SplitLines(bytes);
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty()) empty.push_back(i + 1);
    }
    if (!empty.empty())
      Slip(kVersionListName, 0, std::string(empty.size() == 1 ? "empty line " : "empty lines ") + Lines(empty) +
                                    ": older updaters ask the server for \".dat\"");
    CVersionListText list;
    std::string reason;
    // A refused list leaves m_fetched empty, so no row's archive is looked at.
    if (list.Take(bytes, reason) != CVersionListText::Load::kRead)
      return Slip(kVersionListName, 0, "refused by the updater: " + reason);
    const auto installed = InstalledVersions();
    std::map<std::string, std::size_t> byKey;  // the file-system key of each name, and its line
    // The text as read has the mark taken away and keeps its empty lines: lines count alike.
    const auto lines = SplitLines(list.Bytes());
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty()) Row(SplitListLine(lines[i], false), i + 1, installed, byKey);
  }

  void Row(const ListLine& row, std::size_t line, const std::optional<std::map<std::string, std::string>>& installed,
           std::map<std::string, std::size_t>& byKey) {
    const std::string name(row.name);
    if (!row.hasRest) Slip(kVersionListName, line, "not name:version:time:number");
    if (name.empty()) return Slip(kVersionListName, line, "a row without a name: updaters ask the server for \".dat\"");
    if (name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t')
      Slip(kVersionListName, line, Quoted(name) + " begins or ends with a blank");
    // Must come before the name reaches m_fetched, as Served and Unpack build paths from it.
    if (!IsSafeCabinetEntryName(name))
      return Slip(kVersionListName, line, Quoted(name) + " leaves the installation folder");
    // Counted in UTF-16 units, not bytes: a name of 100 Chinese characters may take 300 bytes here
    // and still counts as 100.
    if (platform::text::Utf16Length(name) > 259)
      Slip(kVersionListName, line, Quoted(name) + " is longer than 259 characters: the updater cuts it");
    if (row.Version().empty()) Slip(kVersionListName, line, Quoted(name) + " has no version");
    // Windows rules on whatever system the check runs, so "BIN/Core.dll" and "bin\core.dll" meet
    // here on Linux too. emplace keeps the earlier entry, whose line the slip names.
    const auto [first, added] = byKey.emplace(platform::FileNameKey(name, platform::FileNameRules::kWindows), line);
    if (!added) {
      return Slip(kVersionListName, line,
                  Quoted(name) + " names the file of line " + std::to_string(first->second) +
                      ": the updater refuses the list");
    }
    // Neither is fetched as a row's archive: the list is served as it stands, and RUDU.exe has its
    // own stage in Updater.
    if (name == kVersionListName || platform::text::EqualsIgnoreCase(name, "RUDU.exe")) return;
    bool fetched = row.Version() == m_version;
    if (installed) {
      const auto old = installed->find(name);
      fetched = old == installed->end() || old->second != row.Version();
    }
    if (fetched) m_fetched.emplace_back(name, line);
  }

  // The archive unpacked into a folder of the check's own: the files it holds, by their
  // names relative to that folder; empty with a slip when it cannot be.
  std::optional<std::map<std::string, fs::path>> Unpack(const std::string& archive, const std::string& why) {
    std::error_code error;
    if (!fs::is_regular_file(Served(archive), error)) {
      Slip(archive, 0, "missing: " + why);
      return std::nullopt;
    }
    // A numbered folder for each archive keeps one archive's files from being taken for another's.
    // The folders stay until the Checker is destroyed, so the paths returned can be kept.
    const fs::path folder = m_scratch / std::to_string(m_unpacked++);
    fs::create_directories(folder, error);
    // Only whether a line was logged matters: with one, the failure is put down to an entry's
    // name, without one, to the cabinet itself.
    std::string refused;
    const LogLineSink log = [&refused](const std::string& line) { refused = line; };
    if (!ExtractCabinet(platform::PathToUtf8(folder), platform::PathToUtf8(Served(archive)), log)) {
      Slip(archive, 0, refused.empty() ? "not a readable cabinet" : "holds an entry that leaves its folder");
      return std::nullopt;
    }
    std::map<std::string, fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      std::string relative = platform::PathToUtf8(it->path().lexically_relative(folder));
      // Back to the spelling of the version list, so that names in slips read alike on Linux and
      // Windows.
      std::replace(relative.begin(), relative.end(), '/', '\\');
      files.emplace(relative, it->path());
    }
    return files;
  }

  // The one file an archive must hold, by the name it lands under; null with a slip.
  const fs::path* Holding(const std::string& archive, const std::map<std::string, fs::path>& files,
                          const std::string& expected) {
    // Both sides go through the same key, so a difference in case alone is no slip. The pointer
    // returned points into files, which must outlive it.
    const std::string wanted = platform::FileNameKey(expected, platform::FileNameRules::kWindows);
    const fs::path* found = nullptr;
    std::vector<std::string> others;
    for (const auto& [name, path] : files) {
      if (platform::FileNameKey(name, platform::FileNameRules::kWindows) == wanted) found = &path;
      else others.push_back(name);
    }
    std::string list;
    for (const std::string& other : others) list += (list.empty() ? "" : ", ") + other;
    if (!found) {
      Slip(archive, 0, "holds no " + expected + (list.empty() ? std::string(" (it is empty)") : " (it holds " + list + ")"));
    } else if (!others.empty()) {
      // Extra files are a slip, yet the wanted one is still returned so its signature can be
      // checked.
      Slip(archive, 0, "holds more than " + expected + ": " + list);
    }
    return found;
  }

  void Archive(const std::string& name, std::size_t line) {
    const std::string archive = name + ".dat";
    const auto files = Unpack(archive, "allverx.dat line " + std::to_string(line) + " fetches it");
    if (!files) return;
    // Unpacked into the row's folder, it must put the row's file there.
    const std::size_t separator = name.find_last_of("\\/");
    // For the row "bin\core.dll" the archive must hold "core.dll", not "bin\core.dll".
    const fs::path* file = Holding(archive, *files, separator == std::string::npos ? name : name.substr(separator + 1));
    // The other programs wait for Script, which knows from its commands which files are started or
    // loaded.
    if (file && platform::text::EqualsIgnoreCase(name, kRuntimePackage)) Program(archive, name, *file);
    // A program the script starts from the installation folder is checked where it comes from.
    m_archived[platform::FileNameKey(name, platform::FileNameRules::kWindows)] = file ? *file : fs::path();
  }

  void Updater() {
    std::error_code error;
    const bool served = fs::is_regular_file(Served(kUpdaterArchive), error);
    // An updater archive that is served gets checked even when version.dat names no updater; one
    // that is named but not served is reported by Unpack.
    if (!served && m_updaterVersion.empty()) return;
    const auto files = Unpack(kUpdaterArchive, "version.dat names updater " + m_updaterVersion);
    if (!files) return;
    if (const fs::path* updater = Holding(kUpdaterArchive, *files, "RUDU.exe")) Program(kUpdaterArchive, "RUDU.exe", *updater);
  }

  void Program(const std::string& archive, const std::string& name, const fs::path& file) {
    const std::string path = platform::PathToUtf8(file);
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    // "MZ" marks a PE file, whose signature sits in its certificate table; any other program must
    // carry an appended signature. A file of just "MZ" counts as PE and, being shorter than 0x40
    // bytes, as unsigned.
    const bool pe = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
    if (pe ? !HasPeCertificateTable(bytes) : !platform::FindAppendedSignature(bytes))
      return Slip(archive, 0, "unsigned program " + name + ": the updater never starts or loads it");
    if (m_spec.trustedCertificates.empty()) return;
    // A PE file is verified against the spec's certificates directly, any other through the state
    // root that TrustScope set up.
    if (pe) {
      std::string reason;
      if (!VerifyPeSignature(path, m_spec.trustedCertificates, reason))
        Slip(archive, 0, "program " + name + ": its signature is not trusted: " + reason);
      return;
    }
    const platform::TrustVerdict verdict = platform::CheckFileTrust(path);
    if (!verdict.trusted) Slip(archive, 0, "program " + name + ": its signature is not trusted: " + verdict.reason);
  }

  void Script() {
    std::string bytes;
    if (!ReadServed(kScriptName, bytes))
      return Slip(kScriptName, 0, "missing: every installation fails without it");
    if (std::string_view(bytes).starts_with(kUtf8Mark))
      Slip(kScriptName, 1, "starts with a UTF-8 mark: older updaters skip the line it stands before");
    const auto lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      // Otherwise a first line "#..." behind the mark would not be seen as a comment.
      if (i == 0 && line.starts_with(kUtf8Mark)) line.remove_prefix(kUtf8Mark.size());
      const std::size_t number = i + 1;
      if (line.empty() || line.front() == '#') continue;
      // Only "#" in the first position makes a comment, so an indented one is reported. A line of
      // blanks alone goes on to Parse.
      if (line.find_first_not_of(" \t") != std::string_view::npos && line[line.find_first_not_of(" \t")] == '#') {
        Slip(kScriptName, number, "looks like a comment, but \"#\" is not in the first position");
        continue;
      }
      const auto parsed = CPostSetupLine::Parse(line);
      if (!parsed) {
        Slip(kScriptName, number, "not version:command:path: the updater skips it");
        continue;
      }
      // No continue here: the command and the path are checked all the same.
      if (!IsDottedVersion(parsed->version))
        Slip(kScriptName, number, Quoted(parsed->version) + " is not a dotted decimal version");
      const auto command = kScriptCommands.find(parsed->command);
      if (command == kScriptCommands.end()) {
        Slip(kScriptName, number, "unknown command " + Quoted(parsed->command) + " (commands are case-sensitive)");
        continue;
      }
      // The installation folder's place taken by a name no file has, to tell what is below it.
      const std::string install = "<installation folder>\\";
      const PostSetupPath path = SubstitutePostSetupPath(parsed->path, install);
      if (path.folder == PostSetupFolder::kNone) {
        Slip(kScriptName, number, "names neither ${INSTDIR} nor ${UPDIR}: the script stops there");
        continue;
      }
      const bool below = path.folder == PostSetupFolder::kInstall ? IsBelowFolder(path.path, install)
                                                                  : IsSafeCabinetEntryName(path.path);
      if (!below) {
        Slip(kScriptName, number, Quoted(parsed->path) + " leaves its folder");
        continue;
      }
      const std::string relative = path.folder == PostSetupFolder::kInstall ? path.path.substr(install.size()) : path.path;
      // Stays empty when there is nothing to check, and Program is then not called.
      fs::path program;
      std::string archive;
      if (path.folder == PostSetupFolder::kUpdate) {
        archive = relative + ".dat";
        const auto files = Unpack(archive, "postsetup.dat line " + std::to_string(number) + " fetches it");
        if (!files) continue;
        // Here the archive must hold the whole relative path, "tools\fix.exe", unlike a row's
        // archive, which holds the bare file name. The path is copied because files ends with this
        // block.
        if (const fs::path* file = Holding(archive, *files, relative)) program = *file;
      } else if (const auto found = m_archived.find(platform::FileNameKey(relative, platform::FileNameRules::kWindows));
                 found != m_archived.end()) {
        archive = relative + ".dat";
        program = found->second;
      }
      // A file of the installed product that this release does not bring cannot be checked here.
      if (command->second && !program.empty()) Program(archive, relative, program);
    }
  }

  // Without a manifest there is a slip only when a publisher is given. With one, its contents are
  // checked whether or not a publisher is given.
  void Manifest() {
    std::string text;
    const bool present = ReadServed(kReleaseManifestName, text);
    if (!present) {
      if (!m_spec.publisher.empty())
        Slip(kReleaseManifestName, 0, "missing: an installation that pins its publisher refuses the release");
      return;
    }
    std::string signature;
    // The check goes on without the signature, as the contents can be compared without it; only
    // the last step needs it.
    if (!ReadServed(kReleaseManifestSignatureName, signature))
      Slip(kReleaseManifestSignatureName, 0, "missing: a pinned installation refuses the release");
    ReleaseManifest manifest;
    std::string error;
    if (!ParseReleaseManifest(text, manifest, error)) return Slip(kReleaseManifestName, 0, "not readable: " + error);
    if (manifest.productVersion != m_version)
      Slip(kReleaseManifestName, 0, "names product " + manifest.productVersion + ", version.dat " + m_version);
    if (manifest.updaterVersion != m_updaterVersion)
      Slip(kReleaseManifestName, 0, "names updater " + manifest.updaterVersion + ", version.dat " + m_updaterVersion);
    // The second of expiry itself counts as expired: with expires at 1000, 999 passes and 1000
    // does not.
    if (m_spec.now.value_or(platform::NowSeconds()) >= manifest.expires)
      Slip(kReleaseManifestName, 0, "expired at " + FormatManifestTime(manifest.expires));
    // Every file served but the version answer and the manifest itself, by its name as
    // the updater asks for it.
    std::set<std::string> served;
    const fs::path root = platform::PathFromUtf8(m_spec.releaseFolder);
    std::error_code fsError;
    for (auto it = fs::recursive_directory_iterator(root, fsError); !fsError && it != fs::recursive_directory_iterator();
         it.increment(fsError)) {
      if (!it->is_regular_file(fsError)) continue;
      std::string name = platform::PathToUtf8(it->path().lexically_relative(root));
      std::replace(name.begin(), name.end(), '/', '\\');
      if (name == kAnswerName || name == kReleaseManifestName || name == kReleaseManifestSignatureName) continue;
      // Noted before the lookup: the loop over manifest.files below needs the name of each file
      // found, listed or not.
      served.insert(name);
      const ManifestFile* listed = manifest.Find(name);
      if (!listed) {
        Slip(name, 0, "served but not in the release manifest: a pinned installation refuses it");
        continue;
      }
      const auto digest = platform::Sha256OfFile(platform::PathToUtf8(it->path()));
      // A file that cannot be hashed counts as differing.
      if (!digest || digest->size != listed->size || digest->digest != listed->sha256)
        Slip(name, 0, "not the file the release manifest lists (size or SHA-256)");
    }
    for (const auto& [name, file] : manifest.files)
      if (!served.count(name)) Slip(name, 0, "listed in the release manifest but not served");
    if (m_spec.publisher.empty() || signature.empty()) return;
    const auto publisher = platform::DigestFromHex(m_spec.publisher);
    if (!publisher) return Slip(kReleaseManifestSignatureName, 0, "the publisher given is not a SHA-256 digest");
    // Verified over the text exactly as read, since a signature covers bytes and not the parsed
    // values.
    const platform::TrustVerdict verdict = platform::VerifyPublisherSignature(text, signature, *publisher);
    if (!verdict.trusted) Slip(kReleaseManifestSignatureName, 0, "refused: " + verdict.reason);
  }

  const ReleaseCheckSpec& m_spec;
  fs::path m_scratch;
  int m_unpacked = 0;
  std::vector<ReleaseSlip> m_slips;
  // Set by VersionAnswer; empty while version.dat is missing or refused.
  std::string m_version, m_updaterVersion;
  std::vector<std::pair<std::string, std::size_t>> m_fetched;  // rows an updater fetches, with their lines
  // An empty path means that the archive did not hold the row's file.
  std::map<std::string, fs::path> m_archived;  // a fetched row's file as unpacked, by its file-system key
};

}  // namespace

std::string FormatReleaseSlip(const ReleaseSlip& slip) {
  return slip.file + (slip.line ? " line " + std::to_string(slip.line) : std::string()) + ": " + slip.what;
}

// The Checker is a temporary: its scratch folder is removed once the slips, which hold plain text
// only, have been moved out.
std::vector<ReleaseSlip> CheckRelease(const ReleaseCheckSpec& spec) { return Checker(spec).Run(); }

}  // namespace zentu_tools
