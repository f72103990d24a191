#include "update/engine/install_journal.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/filesystem.h"

namespace {

constexpr const char* kBackupSuffix = ".backup";

struct KindName {
  InstallJournalRecord::Kind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {InstallJournalRecord::Kind::kBegin, "begin"},   {InstallJournalRecord::Kind::kAside, "aside"},
    {InstallJournalRecord::Kind::kNew, "new"},       {InstallJournalRecord::Kind::kFolder, "folder"},
    {InstallJournalRecord::Kind::kCommit, "commit"}, {InstallJournalRecord::Kind::kAbort, "abort"},
};

std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// Blanks, line ends and the escape character itself are written as %XX.
std::string Escape(std::string_view text) {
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
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<std::string> Unescape(std::string_view text) {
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
    const std::size_t expected = kind.kind == InstallJournalRecord::Kind::kBegin    ? 3
                                 : kind.kind == InstallJournalRecord::Kind::kCommit ||
                                           kind.kind == InstallJournalRecord::Kind::kAbort
                                     ? 0
                                     : 1;
    if (record.fields.size() != expected) return std::nullopt;
    return record;
  }
  return std::nullopt;
}

std::filesystem::path Native(const std::string& path) { return platform::PathFromUtf8(path); }

// A file or a link, not a folder.
bool IsFile(IFileOperations& files, const std::string& path) {
  const std::optional<platform::TreeEntryKind> kind = files.KindOf(path);
  return kind && *kind != platform::TreeEntryKind::kFolder;
}

std::string ParentFolder(const std::string& path) {
  return platform::PathToUtf8(Native(path).parent_path());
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
    if (!record) break;
    records.push_back(*record);
    start = end + 1;
  }
  return records;
}

bool CInstallJournal::Append(const InstallJournalRecord& record) {
  return m_files->AppendRecord(m_path, EncodeJournalRecord(record));
}

bool CInstallJournal::Begin(const std::string& newVersion, const std::string& updaterVersion,
                            const std::string& displayVersion) {
  m_setAside.clear();
  m_touched.clear();
  m_open = m_files->WriteWhole(
      m_path, EncodeJournalRecord({InstallJournalRecord::Kind::kBegin, {newVersion, updaterVersion, displayVersion}}));
  return m_open;
}

int CInstallJournal::MoveAside(const std::string& file) {
  if (m_touched.count(file)) return 1;
  const std::string backup = file + kBackupSuffix;
  // A backup left by an earlier run would be taken for this one's if the move below
  // never happened.
  if (!m_files->Remove(backup)) return 0;
  if (!Append({InstallJournalRecord::Kind::kAside, {file}})) return 0;
  if (!m_files->SetAside(file, backup)) return 0;
  m_touched.insert(file);
  m_setAside.push_back(file);
  return 1;
}

bool CInstallJournal::WillCreate(const std::string& file) {
  if (m_touched.count(file)) return true;
  std::vector<std::string> missing;
  for (std::filesystem::path folder = Native(file).parent_path();
       !folder.empty() && !m_files->Exists(platform::PathToUtf8(folder)); folder = folder.parent_path()) {
    missing.push_back(platform::PathToUtf8(folder));
    if (folder == folder.parent_path()) break;
  }
  // Outermost first, so that undoing (backwards) removes the innermost first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (!Append({InstallJournalRecord::Kind::kFolder, {*it}})) return false;
  if (!Append({InstallJournalRecord::Kind::kNew, {file}})) return false;
  m_touched.insert(file);
  return true;
}

bool CInstallJournal::Commit(const std::vector<std::string>& writtenFiles) {
  std::set<std::string> folders;
  for (const std::string& file : writtenFiles) {
    if (!IsFile(*m_files, file)) continue;
    if (!m_files->FlushFile(file)) return false;
    folders.insert(ParentFolder(file));
  }
  for (const std::string& folder : folders)
    if (!m_files->FlushFolder(folder)) return false;
  return Append({InstallJournalRecord::Kind::kCommit, {}});
}

bool CInstallJournal::Abandon() { return m_open && Append({InstallJournalRecord::Kind::kAbort, {}}); }

std::vector<std::string> CInstallJournal::SetAsideFiles() const { return m_setAside; }

void CInstallJournal::End() {
  if (m_path.empty()) return;
  m_files->Remove(m_path);
  m_open = false;
  m_setAside.clear();
  m_touched.clear();
}

std::optional<InterruptedInstall> CInstallJournal::Read(IFileOperations& files, const std::string& path) {
  std::string content;
  if (!files.ReadWhole(path, content)) return std::nullopt;
  std::vector<InstallJournalRecord> records = DecodeJournal(content);
  if (records.empty() || records[0].kind != InstallJournalRecord::Kind::kBegin) return std::nullopt;
  InterruptedInstall install;
  install.newVersion = records[0].fields[0];
  install.updaterVersion = records[0].fields[1];
  install.displayVersion = records[0].fields[2];
  for (const InstallJournalRecord& record : records) {
    if (record.kind == InstallJournalRecord::Kind::kCommit) install.committed = true;
    if (record.kind == InstallJournalRecord::Kind::kAbort) install.committed = false;
  }
  install.records = std::move(records);
  return install;
}

void CInstallJournal::Undo(IFileOperations& files, const InterruptedInstall& install) {
  for (auto it = install.records.rbegin(); it != install.records.rend(); ++it) {
    const std::string& path = it->fields.empty() ? std::string() : it->fields[0];
    switch (it->kind) {
      case InstallJournalRecord::Kind::kAside:
        // Without a backup the move never happened: the file is still the old one.
        if (IsFile(files, path + kBackupSuffix)) files.Restore(path + kBackupSuffix, path);
        break;
      case InstallJournalRecord::Kind::kNew:
        if (IsFile(files, path)) files.Remove(path);
        break;
      case InstallJournalRecord::Kind::kFolder:
        // Only an empty one: what else is in it now is not this installation's.
        if (files.KindOf(path) == platform::TreeEntryKind::kFolder && files.ListFolder(path).empty() &&
            files.RemoveEmptyFolder(path))
          files.FlushFolder(ParentFolder(path));
        break;
      case InstallJournalRecord::Kind::kBegin:
      case InstallJournalRecord::Kind::kCommit:
      case InstallJournalRecord::Kind::kAbort:
        break;
    }
  }
}

void CInstallJournal::Resume(const InterruptedInstall& install) {
  m_open = true;
  m_setAside.clear();
  m_touched.clear();
  for (const InstallJournalRecord& record : install.records) {
    if (record.kind != InstallJournalRecord::Kind::kAside) continue;
    m_setAside.push_back(record.fields[0]);
    m_touched.insert(record.fields[0]);
  }
}
