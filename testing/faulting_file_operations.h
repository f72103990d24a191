// Test-only: file operations that ask a hook before every change and fail it when the
// hook says so, otherwise doing what the wrapped operations do. Questions are passed
// through unasked. The failure loops of the installation tests and the crashing updater
// (crashing_update_main.cpp) drive every failure path through here.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "update/util/file_operations.h"

namespace testing_support {

// True when the change on this path must fail. Called on the thread that makes the
// change; it may make file operations of its own.
using FileFaultHook = std::function<bool(FileOperation operation, const std::string& path)>;

class CFaultingFileOperations : public IFileOperations {
 public:
  explicit CFaultingFileOperations(IFileOperations& inner = SystemFileOperations()) : m_inner(inner) {}

  // Any thread; an empty hook fails nothing.
  void SetHook(FileFaultHook hook);

  // The system's error code that an extraction failed by the hook reports.
  static constexpr unsigned long kInjectedError = 30;

  void ConfineTo(const std::vector<std::string>& folders, const LogLineSink& log) override {
    m_inner.ConfineTo(folders, log);
  }
  bool Exists(const std::string& path) override { return m_inner.Exists(path); }
  std::optional<platform::TreeEntryKind> KindOf(const std::string& path) override { return m_inner.KindOf(path); }
  std::vector<platform::TreeEntry> ListFolder(const std::string& folder) override { return m_inner.ListFolder(folder); }
  bool ReadWhole(const std::string& path, std::string& content) override { return m_inner.ReadWhole(path, content); }
  std::optional<platform::FileIdentity> IdentityOf(const std::string& path) override { return m_inner.IdentityOf(path); }
  std::optional<std::string> FindLink(const std::string& path) override { return m_inner.FindLink(path); }
  platform::FileUseSnapshot TakeUseSnapshot() override { return m_inner.TakeUseSnapshot(); }
  platform::WriteProbe ProbeWritable(const std::string& path, const platform::FileUseSnapshot& snapshot) override {
    return m_inner.ProbeWritable(path, snapshot);
  }

  bool MakeFolder(const std::string& folder) override;
  bool RemoveEmptyFolder(const std::string& folder) override;
  bool WriteWhole(const std::string& path, const std::string& content, Durability durability) override;
  bool AppendRecord(const std::string& path, const std::string& text, Durability durability) override;
  bool WriteNew(const std::string& path, const std::string& content) override;
  bool SetAside(const std::string& file, const std::string& backup) override;
  bool Restore(const std::string& backup, const std::string& file) override;
  bool Replace(const std::string& newFile, const std::string& target) override;
  bool Remove(const std::string& path) override;
  bool CopyOver(const std::string& source, const std::string& target) override;
  bool CopyNew(const std::string& source, const std::string& target) override;
  bool Discard(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool FlushChanges() override;
  int ExtractCabinet(const std::string& folder, const std::string& cabinet, const LogLineSink& log,
                     const CabinetFileGate& gate, unsigned long& error) override;
  bool RunAndWait(const std::string& program, const std::string& parameters) override;
  bool RegisterServer(const std::string& library) override;
  bool UnregisterServer(const std::string& library) override;
  platform::WriteAccessReport GrantWriteAccess(const std::string& folder) override;

 private:
  bool Fails(FileOperation operation, const std::string& path);

  IFileOperations& m_inner;
  std::mutex m_mutex;  // guards m_hook: set by the test's thread, asked by the installing one
  FileFaultHook m_hook;
};

// A hook for as long as the object lives.
class ScopedFileFault {
 public:
  ScopedFileFault(CFaultingFileOperations& files, FileFaultHook hook) : m_files(files) {
    m_files.SetHook(std::move(hook));
  }
  ~ScopedFileFault() { m_files.SetHook({}); }
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

 private:
  CFaultingFileOperations& m_files;
};

}  // namespace testing_support
