// The post-setup commands that the server supplies in postsetup.dat, run after the
// extraction; then the server's version list becomes the installation's.
//
// Nothing the script names may reach outside the installation and update folders, and
// nothing it names is loaded or started without a valid signature. Files it removes
// from the installation folder are set aside through the installation's journal, so
// that an installation cut off or failing later gets them back.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/filesystem.h"
#include "update/engine/post_setup_line.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/cabinet.h"
#include "update/util/file_operations.h"
#include "update/util/folder_paths.h"
#include "update/util/update_strings.h"

namespace {

constexpr const char* kScriptName = "postsetup.dat";

// What each command does when it fails: its log line and, when it stops the script,
// its result code (none: the script goes on).
struct CommandRule {
  std::string_view name;
  const char* successLine;
  const char* failureLine;
  ResultCode stopCode;
  bool withParameters;  // the run commands log the path and the parameters
  bool loadsOrStarts;   // needs a valid signature first
};

constexpr CommandRule kCommands[] = {
    {"regdll", "[info]success regdll:%s", "[error]failed regdll:%s", kResultRegDllFailed, false, true},
    {"unregdll", "[info]success unregdll:%s", "[error]failed unregdll:%s", kResultNone, false, true},
    {"execwaitdel", "[info]success execwaitdel:%s %s", "[error]failed execwaitdel:%s %s", kResultExecWaitDelFailed,
     true, true},
    {"execwait", "[info]success execwait:%s %s", "[error]failed execwait:%s %s", kResultExecWaitFailed, true, true},
    {"rm", "[info]success rm:%s", "[error]failed rm:%s", kResultNone, false, false},
};

const CommandRule* FindCommand(std::string_view name) {
  for (const CommandRule& rule : kCommands)
    if (rule.name == name) return &rule;
  return nullptr;
}

// The script's lines, line ends removed; a CR before the LF goes too, as text mode
// reads it on Windows. False when the file cannot be opened.
bool ReadScriptLines(IFileOperations& files, const std::string& path, std::vector<std::string>& lines) {
  std::string content;
  if (!files.ReadWhole(path, content)) return false;
  // A mark an editor wrote in front of the first line is no part of it.
  if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return true;
}

// The lines of a list file with their line ends, and the name each line gives.
struct ListLine {
  std::string_view text;  // with its line end
  std::string_view name;  // up to the first ":"
};
std::vector<ListLine> SplitListLines(std::string_view content) {
  std::vector<ListLine> lines;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    end = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view text = content.substr(start, end - start);
    lines.push_back({text, text.substr(0, std::min(text.find(':'), text.find_first_of("\r\n")))});
    start = end;
  }
  return lines;
}

// The server's list, except that a file skipped with Continue keeps the installation's
// own line (or none): it is still the old file, and the next update fetches it again.
std::string VersionListAfter(const std::string& server, const std::string& local,
                             const std::unordered_set<std::string>& skipped) {
  if (skipped.empty()) return server;
  std::unordered_map<std::string_view, std::string_view> localLines;
  const std::vector<ListLine> own = SplitListLines(local);
  for (const ListLine& line : own) localLines.emplace(line.name, line.text);
  std::string merged;
  merged.reserve(server.size());
  for (const ListLine& line : SplitListLines(server)) {
    if (!skipped.count(std::string(line.name))) {
      merged += line.text;
      continue;
    }
    const auto kept = localLines.find(line.name);
    if (kept == localLines.end()) continue;
    std::string_view text = kept->second;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    merged += text;
    merged += line.text.substr(std::min(line.text.find_first_of("\r\n"), line.text.size()));
  }
  return merged;
}

// The server's version list over the installation's: the old one is set aside through
// the journal first (or the new one journalled as created), so that a later failure or
// an interruption gives the installation its own list back.
bool ReplaceVersionList(IFileOperations& files, CInstallJournal& journal, const std::string& source,
                        const std::string& target, const std::unordered_set<std::string>& skipped) {
  std::string server, local;
  if (!files.ReadWhole(source, server)) return false;
  files.ReadWhole(target, local);  // none: every skipped row is dropped
  if (files.Exists(target) ? !journal.MoveAside(target) : !journal.WillCreate(target)) return false;
  // Still there when this installation made it already: the new one simply replaces it.
  if (files.Exists(target) && !files.Remove(target)) return false;
  if (!files.WriteNew(target, VersionListAfter(server, local, skipped))) return false;
  journal.Made(target);
  return true;
}

}  // namespace

int CUpdateEngine::RunPostSetup() {
  CUpdateLog& log = Log();
  log.Write("[info]begin post setup...");
  NotifyDialog(kNoticeProgressText, reinterpret_cast<std::uintptr_t>(LoadUpdateString(kStringPreparingCommands)), 0);
  if (!DownloadFile(kScriptName, nullptr) || !IsReleaseFile(kScriptName, m_config.m_updateFolder + kScriptName)) {
    log.Write("[error]failed to download postsetup.dat");
    m_resultCode = kResultPostSetupNotFetched;
    return 0;
  }
  const std::string& installFolder = m_config.m_installFolder;
  const std::string& updateFolder = m_config.m_updateFolder;
  IFileOperations& files = Files();

  // Removes a file the script names: one of the installation goes aside through the
  // journal (its backup is what recovery and an interrupted installation restore); one
  // in the update folder was fetched for this run and is deleted. Never a folder.
  const auto removeFile = [&](const std::string& file) {
    const std::optional<platform::TreeEntryKind> kind = files.KindOf(file);
    if (!kind || *kind == platform::TreeEntryKind::kFolder) return false;
    // A file this installation already set aside or created keeps its first backup
    // (or none): what is there now is new and simply goes.
    if (IsBelowFolder(file, installFolder) && !m_journal.MoveAside(file)) return false;
    if (!files.Exists(file)) return true;
    return files.Remove(file);
  };

  // Nothing from the server is loaded or started unless it carries a valid signature.
  const auto trusted = [&](const std::string& file, std::string& reason) { return IsTrustedFile(file, reason); };

  std::vector<std::string> lines;
  if (ReadScriptLines(files, updateFolder + kScriptName, lines)) {
    for (const std::string& text : lines) {
      const std::optional<CPostSetupLine> line = CPostSetupLine::Parse(text);
      if (!line || CompareVersions(line->version.c_str(), m_config.m_installedVersion.c_str()) != 1) continue;
      const CommandRule* rule = FindCommand(line->command);

      PostSetupPath target = SubstitutePostSetupPath(line->path, installFolder);
      if (target.folder == PostSetupFolder::kNone) {
        log.Write("[error]failed to replace %s", line->path.c_str());
        m_resultCode = kResultPostSetupPathUnresolved;
        return 0;
      }
      // The command's own failure: its line, and its code where it stops the script.
      const auto fail = [&](const std::string& path) {
        if (!rule) {
          log.Write("[error]unknown post setup command.");
          return false;
        }
        if (rule->withParameters)
          log.Write(rule->failureLine, path.c_str(), line->parameters.c_str());
        else
          log.Write(rule->failureLine, path.c_str());
        if (rule->stopCode == kResultNone) return false;
        m_resultCode = rule->stopCode;
        return true;
      };
      const std::string& folder = target.folder == PostSetupFolder::kInstall ? installFolder : updateFolder;
      const std::string checked = target.folder == PostSetupFolder::kInstall ? target.path : updateFolder + target.path;
      if (!IsBelowFolder(checked, folder)) {
        log.Write("[error]post setup path refused, it leaves its folder: %s", checked.c_str());
        if (fail(checked)) return 0;
        continue;
      }
      if (target.folder == PostSetupFolder::kUpdate) {
        const std::string archive = target.path + ".dat";
        if (!DownloadFile(archive, nullptr) || !IsReleaseFile(archive, updateFolder + ToLocalSeparators(archive))) {
          log.Write("[error]failed to download %s.dat", target.path.c_str());
          m_resultCode = kResultArchiveNotDownloaded;
          return 0;
        }
        unsigned long error = 0;
        if (!files.ExtractCabinet(
                updateFolder, updateFolder + ToLocalSeparators(archive),
                [&log](const std::string& refused) { log.Write("%s", refused.c_str()); }, {}, error)) {
          log.Write("[error]failed to decompression %s", target.path.c_str());
          m_resultCode = kResultPostSetupArchiveNotExtracted;
          return 0;
        }
      }
      const std::string path = ToLocalSeparators(checked);
      if (!rule) {
        fail(path);
        continue;
      }

      bool done = false;
      std::string reason;
      if (rule->loadsOrStarts && !trusted(path, reason)) {
        log.Write("[error]not started or loaded, no valid signature: %s (%s)", path.c_str(), reason.c_str());
      } else if (rule->name == "regdll") {
        done = files.RegisterServer(path);
      } else if (rule->name == "unregdll") {
        done = files.UnregisterServer(path);
      } else if (rule->name == "execwaitdel") {
        // The file is removed only when it ran (RunAndDelete).
        done = files.RunAndWait(path, line->parameters) && removeFile(path);
      } else if (rule->name == "execwait") {
        done = files.RunAndWait(path, line->parameters);
      } else {
        done = removeFile(path);
      }
      if (!done) {
        if (fail(path)) return 0;
        continue;
      }
      if (rule->withParameters)
        log.Write(rule->successLine, path.c_str(), line->parameters.c_str());
      else
        log.Write(rule->successLine, path.c_str());
    }
  }

  NotifyDialog(kNoticeProgressText, reinterpret_cast<std::uintptr_t>(LoadUpdateString(kStringUpdatingVersionList)), 0);
  std::unordered_set<std::string> skipped;
  for (const CDataFile& row : m_updateList)
    if (!(row.m_flags & CDataFile::kFlagExtracted)) skipped.insert(row.Name());
  if (!ReplaceVersionList(files, m_journal, updateFolder + kVersionListName, installFolder + kVersionListName,
                          skipped)) {
    log.Write("[error]failed to update allverx.dat!");
    m_resultCode = kResultVersionListNotCopied;
    return 0;
  }
  return 1;
}
