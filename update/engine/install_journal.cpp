#include "update/engine/install_journal.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/text.h"

namespace {

constexpr const char* kBackupSuffix = ".backup";
constexpr int kBackupNameTries = 100;

struct KindName {
  InstallJournalRecord::Kind kind;
  const char* name;
  std::size_t minFields, maxFields;
};
// "begin" had no installed version and "aside" no backup name or identity in journals
// of earlier updaters; both forms are read.
constexpr KindName kKinds[] = {
    {InstallJournalRecord::Kind::kBegin, "begin", 3, 4},   {InstallJournalRecord::Kind::kAside, "aside", 1, 3},
    {InstallJournalRecord::Kind::kNew, "new", 1, 1},       {InstallJournalRecord::Kind::kFolder, "folder", 1, 1},
    {InstallJournalRecord::Kind::kMade, "made", 2, 2},     {InstallJournalRecord::Kind::kCommit, "commit", 0, 0},
    {InstallJournalRecord::Kind::kAbort, "abort", 0, 0},
};

// Bytes are taken as unsigned char because a signed char above 0x7F would be sign-extended and
// change the hash. The multiplication is meant to wrap at 32 bits.
std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// Blanks, line ends and the escape character itself are written as %XX; an empty field
// as a lone "%".
std::string Escape(std::string_view text) {
  if (text.empty()) return "%";
  std::string out;
  for (unsigned char c : text) {
    if (c == '%' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits only, exactly as many as the text has.
std::optional<std::uint32_t> ParseHex(std::string_view text) {
  // Callers pass two or eight digits, so the value fits 32 bits; "2F" gives 2 * 16 + 15 = 47.
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::string> Unescape(std::string_view text) {
  if (text == "%") return std::string();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const std::optional<std::uint32_t> value = ParseHex(text.substr(i + 1, 2));
    if (!value) return std::nullopt;
    out.push_back(static_cast<char>(*value));
    i += 2;
  }
  return out;
}

std::optional<InstallJournalRecord> DecodeLine(std::string_view line) {
  if (line.size() < 10 || line[8] != ' ') return std::nullopt;
  const std::string_view body = line.substr(9);
  const std::optional<std::uint32_t> stored = ParseHex(line.substr(0, 8));
  if (!stored || *stored != Fnv1a(body)) return std::nullopt;
  std::vector<std::string> words;
  for (std::size_t start = 0;;) {
    const std::size_t blank = body.find(' ', start);
    const std::optional<std::string> word = Unescape(body.substr(start, blank - start));
    if (!word) return std::nullopt;
    words.push_back(*word);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  for (const KindName& kind : kKinds) {
    if (words[0] != kind.name) continue;
    InstallJournalRecord record{kind.kind, {words.begin() + 1, words.end()}};
    if (record.fields.size() < kind.minFields || record.fields.size() > kind.maxFields) return std::nullopt;
    return record;
  }
  return std::nullopt;
}

std::filesystem::path Native(const std::string& path) { return platform::PathFromUtf8(path); }

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
#if defined(_WIN32)
  if (!platform::text::EqualsIgnoreCase(path.substr(0, folder.size()), folder)) return false;
#else
  if (path.compare(0, folder.size(), folder) != 0) return false;
#endif
  // Never through a "." or ".." step, which could lead anywhere.
  for (std::size_t start = folder.size(); start <= path.size();) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string_view step(path.data() + start, end - start);
    if (step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsWithin(const std::string& path, const JournalBounds& bounds) {
  return IsBelow(path, bounds.installFolder) || IsBelow(path, bounds.dataFolder);
}

std::string IdentityText(IFileOperations& files, const std::string& path) {
  const std::optional<platform::FileIdentity> identity = files.IdentityOf(path);
  return identity ? platform::FormatFileIdentity(*identity) : std::string();
}

// The file there is the one the text names (or the text names none: an older journal).
bool IsSameFile(IFileOperations& files, const std::string& path, const std::string& identity) {
  if (identity.empty()) return files.KindOf(path) == platform::TreeEntryKind::kFile;
  const std::optional<platform::FileIdentity> now = files.IdentityOf(path);
  return now && platform::FormatFileIdentity(*now) == identity;
}

// A file that replaces another is linked whole under "<file>.tmp~<process>" (or
// ".tmp~<process>.<attempt>") and then renamed over it; a kill between the two leaves
// that name behind. True when entry is such a temporary of one of names.
bool IsTemporaryOfOneOf(const std::string& entry, const std::set<std::string>& names) {
  static constexpr std::string_view kMark = ".tmp~";
  const std::size_t mark = entry.rfind(kMark);
  if (mark == std::string::npos || !names.count(entry.substr(0, mark))) return false;
  const std::string_view rest = std::string_view(entry).substr(mark + kMark.size());
  const std::size_t dot = rest.find('.');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(rest.substr(0, dot)) && (dot == std::string_view::npos || digits(rest.substr(dot + 1)));
}

// Removes the temporaries an interrupted installation may have left beside the files it
// accounts for: each folder is listed once.
void RemoveStrayTemporaries(IFileOperations& files, const std::vector<std::string>& paths) {
  std::map<std::string, std::set<std::string>> namesByFolder;
  for (const std::string& path : paths) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut + 1 == path.size()) continue;
    namesByFolder[path.substr(0, cut + 1)].insert(path.substr(cut + 1));
  }
  for (const auto& [folder, names] : namesByFolder) {
    if (files.KindOf(folder.substr(0, folder.size() - 1)) != platform::TreeEntryKind::kFolder) continue;
    for (const platform::TreeEntry& entry : files.ListFolder(folder.substr(0, folder.size() - 1)))
      if (entry.kind != platform::TreeEntryKind::kFolder && IsTemporaryOfOneOf(entry.name, names))
        files.Remove(folder + entry.name);
  }
}

}  // namespace

std::string EncodeJournalRecord(const InstallJournalRecord& record) {
  std::string body;
  for (const KindName& kind : kKinds)
    if (kind.kind == record.kind) body = kind.name;
  for (const std::string& field : record.fields) body += " " + Escape(field);
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "%08x ", static_cast<unsigned>(Fnv1a(body)));
  return checksum + body + "\n";
}

std::vector<InstallJournalRecord> DecodeJournal(std::string_view content) {
  std::vector<InstallJournalRecord> records;
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) break;  // a torn last record
    const std::optional<InstallJournalRecord> record = DecodeLine(content.substr(start, end - start));
    // Later lines are dropped even if intact, since a history with a gap could not be undone in
    // order.
    if (!record) break;
    records.push_back(*record);
    start = end + 1;
  }
  return records;
}

std::string CInstallJournal::BackupNameFor(const std::string& file) const {
  std::string name = file + kBackupSuffix;
  for (int n = 2; n <= kBackupNameTries && m_isProductFile && m_isProductFile(name); ++n)
    name = file + kBackupSuffix + std::to_string(n);
  return name;
}

bool CInstallJournal::Append(const InstallJournalRecord& record, Durability durability) {
  return m_files->AppendRecord(m_path, EncodeJournalRecord(record), durability);
}

bool CInstallJournal::Announce(const std::string& file, std::vector<InstallJournalRecord>& records,
                               std::unordered_set<std::string>& folders) const {
  std::vector<std::string> missing;
  for (std::filesystem::path folder = Native(file).parent_path(); !folder.empty(); folder = folder.parent_path()) {
    const std::string text = platform::PathToUtf8(folder);
    if (folders.count(text) || m_files->Exists(text)) break;
    missing.push_back(text);
    if (folder == folder.parent_path()) break;
  }
  // Outermost first, so that undoing (backwards) removes the innermost first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    folders.insert(*it);
    records.push_back({InstallJournalRecord::Kind::kFolder, {*it}});
  }
  records.push_back({InstallJournalRecord::Kind::kNew, {file}});
  return true;
}

bool CInstallJournal::Begin(const JournalVersions& versions, const std::vector<std::string>& replaced,
                            const std::vector<std::string>& created) {
  m_setAside.clear();
  m_backups.clear();
  m_touched.clear();
  m_announced.clear();
  m_announcedAside.clear();
  std::string content = EncodeJournalRecord({InstallJournalRecord::Kind::kBegin,
                                             {versions.newVersion, versions.updaterVersion, versions.displayVersion,
                                              versions.installedVersion}});
  for (const std::string& file : replaced) {
    if (m_backups.count(file)) continue;
    const std::string backup = BackupNameFor(file);
    const std::string identity = IdentityText(*m_files, file);
    m_backups[file] = backup;
    m_announcedAside[file] = identity;
    content += EncodeJournalRecord({InstallJournalRecord::Kind::kAside, {file, backup, identity}});
  }
  std::vector<InstallJournalRecord> records;
  std::unordered_set<std::string> folders;
  for (const std::string& file : created) {
    if (m_announced.count(file) || m_backups.count(file)) continue;
    Announce(file, records, folders);
    m_announced.insert(file);
  }
  for (const InstallJournalRecord& record : records) content += EncodeJournalRecord(record);
  m_open = m_files->WriteWhole(m_path, content, Durability::kOnDisk);
  if (!m_open) {
    m_backups.clear();
    m_announcedAside.clear();
  }
  return m_open;
}

int CInstallJournal::MoveAside(const std::string& file) {
  if (m_touched.count(file)) return 1;
  const auto announced = m_announcedAside.find(file);
  const std::string backup = announced != m_announcedAside.end() ? m_backups[file] : BackupNameFor(file);
  // Announced with the file as it is now, on the disk before the move: a file that
  // changed since Begin gets a record of its own.
  const std::string identity = IdentityText(*m_files, file);
  if (announced == m_announcedAside.end() || announced->second != identity) {
    if (!Append({InstallJournalRecord::Kind::kAside, {file, backup, identity}}, Durability::kOnDisk)) return 0;
  }
  if (!m_files->SetAside(file, backup)) return 0;
  m_backups[file] = backup;
  m_touched.insert(file);
  m_setAside.push_back(file);
  return 1;
}

bool CInstallJournal::WillCreate(const std::string& file) {
  if (m_touched.count(file) || m_announced.count(file)) return true;
  std::vector<InstallJournalRecord> records;
  std::unordered_set<std::string> folders;
  Announce(file, records, folders);
  std::string content;
  for (const InstallJournalRecord& record : records) content += EncodeJournalRecord(record);
  if (!m_files->AppendRecord(m_path, content, Durability::kOnDisk)) return false;
  m_announced.insert(file);
  return true;
}

void CInstallJournal::Made(const std::string& file) {
  const std::string identity = IdentityText(*m_files, file);
  if (identity.empty()) return;
  m_touched.insert(file);
  // Waits for the commit's flush: without it the undo takes the file for this one's.
  Append({InstallJournalRecord::Kind::kMade, {file, identity}}, Durability::kBuffered);
}

bool CInstallJournal::Commit() {
  if (!m_files->FlushChanges()) return false;
  return Append({InstallJournalRecord::Kind::kCommit, {}}, Durability::kOnDisk);
}

bool CInstallJournal::Abandon() { return m_open && Append({InstallJournalRecord::Kind::kAbort, {}}, Durability::kOnDisk); }

std::vector<std::string> CInstallJournal::SetAsideFiles() const { return m_setAside; }

std::string CInstallJournal::BackupOf(const std::string& file) const {
  const auto found = m_backups.find(file);
  return found != m_backups.end() ? found->second : file + kBackupSuffix;
}

void CInstallJournal::End() {
  if (m_path.empty()) return;
  // The clean-up (or the recovery) on the disk first: a journal gone before it would
  // leave its remains to nobody.
  if (m_open) m_files->FlushChanges();
  m_files->Remove(m_path);
  m_open = false;
  m_setAside.clear();
  m_backups.clear();
  m_touched.clear();
  m_announced.clear();
  m_announcedAside.clear();
}

std::optional<InterruptedInstall> CInstallJournal::Read(IFileOperations& files, const std::string& path) {
  std::string content;
  if (!files.ReadWhole(path, content)) return std::nullopt;
  std::vector<InstallJournalRecord> records = DecodeJournal(content);
  if (records.empty() || records[0].kind != InstallJournalRecord::Kind::kBegin) return std::nullopt;
  InterruptedInstall install;
  const std::vector<std::string>& begin = records[0].fields;
  install.versions = {begin[0], begin[1], begin[2], begin.size() > 3 ? begin[3] : std::string()};
  for (const InstallJournalRecord& record : records) {
    if (record.kind == InstallJournalRecord::Kind::kCommit) install.committed = true;
    if (record.kind == InstallJournalRecord::Kind::kAbort) install.committed = false;
  }
  install.records = std::move(records);
  return install;
}

void CInstallJournal::Undo(IFileOperations& files, const InterruptedInstall& install, const JournalBounds& bounds) {
  const auto tell = [&](const std::string& line) {
    if (bounds.log) bounds.log(line);
  };
  // Someone installed the product meanwhile (its own installer): what is there now is
  // theirs. (A journal of an earlier updater does not say where it started from.)
  const bool reinstalled =
      !install.versions.installedVersion.empty() && install.versions.installedVersion != bounds.installedVersion;
  if (reinstalled)
    tell("[info]the product was installed meanwhile (" + bounds.installedVersion +
         "): its files are left as they are, only the backups go.");
  std::map<std::string, std::string> made;
  for (const InstallJournalRecord& record : install.records)
    if (record.kind == InstallJournalRecord::Kind::kMade) made[record.fields[0]] = record.fields[1];
  // Something other than what the installation made is there now.
  const auto replacedMeanwhile = [&](const std::string& file) {
    const auto found = made.find(file);
    return found != made.end() && files.Exists(file) && !IsSameFile(files, file, found->second);
  };

  // First, so that a folder they were in can go when it is empty.
  std::vector<std::string> accounted;
  for (const InstallJournalRecord& record : install.records)
    if (!record.fields.empty() && IsWithin(record.fields[0], bounds) &&
        (record.kind == InstallJournalRecord::Kind::kAside || record.kind == InstallJournalRecord::Kind::kNew ||
         record.kind == InstallJournalRecord::Kind::kMade))
      accounted.push_back(record.fields[0]);
  RemoveStrayTemporaries(files, accounted);

  for (auto it = install.records.rbegin(); it != install.records.rend(); ++it) {
    if (it->fields.empty()) continue;
    const std::string& path = it->fields[0];
    const bool acts = it->kind == InstallJournalRecord::Kind::kAside || it->kind == InstallJournalRecord::Kind::kNew ||
                      it->kind == InstallJournalRecord::Kind::kFolder;
    if (!acts) continue;
    const std::string backup = it->kind == InstallJournalRecord::Kind::kAside && it->fields.size() > 1
                                   ? it->fields[1]
                                   : path + kBackupSuffix;
    if (!IsWithin(path, bounds) || (it->kind == InstallJournalRecord::Kind::kAside && !IsWithin(backup, bounds))) {
      tell("[error]journal entry refused, outside the installation and data folders: " + path);
      continue;
    }
    switch (it->kind) {
      case InstallJournalRecord::Kind::kAside: {
        // Only a backup that is still the file set aside is this installation's: without
        // one the move never happened, and the file is still the old one.
        const std::string identity = it->fields.size() > 2 ? it->fields[2] : std::string();
        if (!IsSameFile(files, backup, identity)) break;
        if (reinstalled || replacedMeanwhile(path))
          files.Remove(backup);
        else
          files.Restore(backup, path);
        break;
      }
      case InstallJournalRecord::Kind::kNew:
        if (reinstalled || files.KindOf(path) != platform::TreeEntryKind::kFile || replacedMeanwhile(path)) break;
        files.Remove(path);
        break;
      case InstallJournalRecord::Kind::kFolder:
        // Only an empty one: what else is in it now is not this installation's.
        if (!reinstalled && files.KindOf(path) == platform::TreeEntryKind::kFolder && files.ListFolder(path).empty())
          files.RemoveEmptyFolder(path);
        break;
      default:
        break;
    }
  }
  files.FlushChanges();
}

void CInstallJournal::Resume(const InterruptedInstall& install, const JournalBounds& bounds) {
  m_open = true;
  m_setAside.clear();
  m_backups.clear();
  m_touched.clear();
  m_announced.clear();
  for (const InstallJournalRecord& record : install.records) {
    if (record.kind != InstallJournalRecord::Kind::kAside) continue;
    const std::string& file = record.fields[0];
    const std::string backup = record.fields.size() > 1 ? record.fields[1] : file + kBackupSuffix;
    if (!IsWithin(file, bounds) || !IsWithin(backup, bounds) || m_backups.count(file)) continue;
    // Only what was set aside, with the backup as it was: the clean-up deletes it.
    const std::string identity = record.fields.size() > 2 ? record.fields[2] : std::string();
    if (!IsSameFile(*m_files, backup, identity)) continue;
    m_backups[file] = backup;
    m_setAside.push_back(file);
    m_touched.insert(file);
  }
}
