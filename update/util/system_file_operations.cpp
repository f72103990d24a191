// The system's file operations: each one the confined tree's step for it
// (platform/confined_tree.h), so that no change leaves the folders it was confined to or
// goes through a link, and every change waits for FlushChanges unless it is asked for
// as durable.
#include "platform/confined_tree.h"
#include "platform/file_tree.h"
#include "platform/filesystem.h"
#include "update/util/cabinet.h"
#include "update/util/file_operations.h"
#include "update/util/process_helpers.h"

namespace {

class CSystemFileOperations : public IFileOperations {
 public:
  void ConfineTo(const std::vector<std::string>& folders, const LogLineSink& log) override {
    m_tree.SetRoots(folders, [log](const std::string& path, const std::string& reason) {
      if (log) log("[error]refused " + path + ": " + reason);
    });
  }

  bool Exists(const std::string& path) override { return KindOf(path).has_value(); }
  std::optional<platform::TreeEntryKind> KindOf(const std::string& path) override {
    if (path.empty()) return std::nullopt;
    return m_tree.Kind(path);
  }
  std::vector<platform::TreeEntry> ListFolder(const std::string& folder) override { return m_tree.List(folder); }
  bool ReadWhole(const std::string& path, std::string& content) override {
    // The program's own file and other sources outside are read as they are.
    if (m_tree.HasRoots() && !m_tree.IsInside(path)) return platform::ReadWholeFile(path, content);
    return m_tree.Read(path, content);
  }
  std::optional<platform::FileIdentity> IdentityOf(const std::string& path) override { return m_tree.Identity(path); }
  std::optional<std::string> FindLink(const std::string& path) override { return m_tree.FindLink(path); }
  platform::FileUseSnapshot TakeUseSnapshot() override { return platform::FileUseSnapshot::Take(); }
  platform::WriteProbe ProbeWritable(const std::string& path, const platform::FileUseSnapshot& snapshot) override {
    return m_tree.Probe(path, snapshot);
  }

  bool MakeFolder(const std::string& folder) override { return m_tree.MakeFolder(folder); }
  bool RemoveEmptyFolder(const std::string& folder) override { return m_tree.RemoveEmptyFolder(folder); }

  bool WriteWhole(const std::string& path, const std::string& content, Durability durability) override {
    return m_tree.WriteWhole(path, content, durability == Durability::kOnDisk);
  }
  bool AppendRecord(const std::string& path, const std::string& text, Durability durability) override {
    return m_tree.Append(path, text, durability == Durability::kOnDisk);
  }
  bool WriteNew(const std::string& path, const std::string& content) override {
    std::unique_ptr<platform::ConfinedNewFile> file = m_tree.CreateNewFile(path, false);
    return file && file->Write(content.data(), content.size()) && file->Place();
  }
  bool SetAside(const std::string& file, const std::string& backup) override { return m_tree.Move(file, backup, true); }
  bool Restore(const std::string& backup, const std::string& file) override { return m_tree.Move(backup, file, true); }
  bool Replace(const std::string& newFile, const std::string& target) override {
    return m_tree.Move(newFile, target, true);
  }
  bool Remove(const std::string& path) override {
    bool existed = false;
    return m_tree.Delete(path, existed);
  }

  bool CopyOver(const std::string& source, const std::string& target) override {
    return m_tree.Copy(source, target, true);
  }
  bool CopyNew(const std::string& source, const std::string& target) override {
    return m_tree.Copy(source, target, false);
  }
  bool Discard(const std::string& path) override {
    bool existed = false;
    return m_tree.Delete(path, existed) && existed;
  }
  bool Rename(const std::string& from, const std::string& to) override { return m_tree.Move(from, to, false); }

  bool FlushChanges() override { return m_tree.FlushChanges(); }

  int ExtractCabinet(const std::string& folder, const std::string& cabinet, const LogLineSink& log,
                     const CabinetFileGate& gate, unsigned long& error) override {
    const int result = ::ExtractCabinet(folder, cabinet, log, gate, &m_tree);
    error = CabinetLastError();
    return result;
  }
  // The program or library is checked for links up to itself; on Windows the folders on
  // the way stay held while it runs or loads.
  bool RunAndWait(const std::string& program, const std::string& parameters) override {
    bool clear = false;
    const auto hold = m_tree.HoldPath(program, clear);
    return clear && ::RunAndWait(program, parameters) != 0;
  }
  bool RegisterServer(const std::string& library) override {
    bool clear = false;
    const auto hold = m_tree.HoldPath(library, clear);
    return clear && ::RegisterServer(library) != 0;
  }
  bool UnregisterServer(const std::string& library) override {
    bool clear = false;
    const auto hold = m_tree.HoldPath(library, clear);
    return clear && ::UnregisterServer(library) != 0;
  }
  platform::WriteAccessReport GrantWriteAccess(const std::string& folder) override {
    return platform::EnsureUserCanWrite(folder);
  }

 private:
  platform::ConfinedTree m_tree;
};

}  // namespace

IFileOperations& SystemFileOperations() {
  static CSystemFileOperations* const operations = new CSystemFileOperations;
  return *operations;
}
