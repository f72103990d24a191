// The system's file operations: each one the platform's call for it. The durable ones
// go through platform/durable_file.h (data, then the folder entries, on the disk before
// they return); the others are left to the system's buffering.
#include <filesystem>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/file_tree.h"
#include "platform/filesystem.h"
#include "update/util/cabinet.h"
#include "update/util/file_operations.h"
#include "update/util/process_helpers.h"

namespace {

class CSystemFileOperations : public IFileOperations {
 public:
  bool Exists(const std::string& path) override { return KindOf(path).has_value(); }
  std::optional<platform::TreeEntryKind> KindOf(const std::string& path) override {
    platform::TreeEntryKind kind{};
    if (path.empty() || !platform::GetTreeEntryKind(path, kind)) return std::nullopt;
    return kind;
  }
  std::vector<platform::TreeEntry> ListFolder(const std::string& folder) override {
    return platform::ListFolderEntries(folder);
  }
  bool ReadWhole(const std::string& path, std::string& content) override {
    return platform::ReadWholeFile(path, content);
  }
  platform::FileUseSnapshot TakeUseSnapshot() override { return platform::FileUseSnapshot::Take(); }
  platform::WriteProbe ProbeWritable(const std::string& path, const platform::FileUseSnapshot& snapshot) override {
    return platform::ProbeWriteAccess(path, snapshot);
  }

  bool MakeFolder(const std::string& folder) override {
    const std::filesystem::path native = platform::PathFromUtf8(folder);
    std::error_code error;
    // Made meanwhile by someone else counts too.
    return std::filesystem::create_directory(native, error) || std::filesystem::is_directory(native, error);
  }
  bool RemoveEmptyFolder(const std::string& folder) override { return platform::RemoveEmptyFolder(folder); }

  bool WriteWhole(const std::string& path, const std::string& content) override {
    return platform::WriteFileDurably(path, content);
  }
  bool AppendRecord(const std::string& path, const std::string& text) override {
    return platform::AppendFileDurably(path, text);
  }
  bool SetAside(const std::string& file, const std::string& backup) override {
    return platform::MoveReplacingDurably(file, backup);
  }
  bool Restore(const std::string& backup, const std::string& file) override {
    return platform::MoveReplacingDurably(backup, file);
  }
  bool Replace(const std::string& newFile, const std::string& target) override {
    return platform::MoveReplacingDurably(newFile, target);
  }
  bool Remove(const std::string& path) override { return platform::DeleteFileDurably(path); }

  bool CopyOver(const std::string& source, const std::string& target) override {
    return platform::CopyFileReplacing(source, target);
  }
  bool CopyNew(const std::string& source, const std::string& target) override {
    std::error_code error;
    return std::filesystem::copy_file(platform::PathFromUtf8(source), platform::PathFromUtf8(target), error);
  }
  bool Discard(const std::string& path) override { return platform::DeleteTreeFile(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return platform::RenameFileNoReplace(from, to);
  }

  bool FlushFile(const std::string& path) override { return platform::FlushFileToDisk(path); }
  bool FlushFolder(const std::string& folder) override { return platform::FlushFolderToDisk(folder); }

  int ExtractCabinet(const std::string& folder, const std::string& cabinet, const LogLineSink& log,
                     const CabinetFileGate& gate, unsigned long& error) override {
    const int result = ::ExtractCabinet(folder, cabinet, log, gate);
    error = CabinetLastError();
    return result;
  }
  bool RunAndWait(const std::string& program, const std::string& parameters) override {
    return ::RunAndWait(program, parameters) != 0;
  }
  bool RegisterServer(const std::string& library) override { return ::RegisterServer(library) != 0; }
  bool UnregisterServer(const std::string& library) override { return ::UnregisterServer(library) != 0; }
  platform::WriteAccessReport GrantWriteAccess(const std::string& folder) override {
    return platform::EnsureUserCanWrite(folder);
  }
};

}  // namespace

IFileOperations& SystemFileOperations() {
  static CSystemFileOperations* const operations = new CSystemFileOperations;
  return *operations;
}
