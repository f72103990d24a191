#include "testing/faulting_file_operations.h"

namespace testing_support {

void CFaultingFileOperations::SetHook(FileFaultHook hook) {
  std::lock_guard lock(m_mutex);
  m_hook = std::move(hook);
}

bool CFaultingFileOperations::Fails(FileOperation operation, const std::string& path) {
  FileFaultHook hook;
  {
    std::lock_guard lock(m_mutex);
    hook = m_hook;
  }
  // Asked outside the lock: a hook may make file operations itself.
  return hook && hook(operation, path);
}

bool CFaultingFileOperations::MakeFolder(const std::string& folder) {
  return !Fails(FileOperation::kMakeFolder, folder) && m_inner.MakeFolder(folder);
}
bool CFaultingFileOperations::RemoveEmptyFolder(const std::string& folder) {
  return !Fails(FileOperation::kRemoveEmptyFolder, folder) && m_inner.RemoveEmptyFolder(folder);
}
bool CFaultingFileOperations::WriteWhole(const std::string& path, const std::string& content, Durability durability) {
  return !Fails(FileOperation::kWriteWhole, path) && m_inner.WriteWhole(path, content, durability);
}
bool CFaultingFileOperations::AppendRecord(const std::string& path, const std::string& text, Durability durability) {
  return !Fails(FileOperation::kAppendRecord, path) && m_inner.AppendRecord(path, text, durability);
}
bool CFaultingFileOperations::WriteNew(const std::string& path, const std::string& content) {
  return !Fails(FileOperation::kWriteNew, path) && m_inner.WriteNew(path, content);
}
bool CFaultingFileOperations::SetAside(const std::string& file, const std::string& backup) {
  return !Fails(FileOperation::kSetAside, file) && m_inner.SetAside(file, backup);
}
bool CFaultingFileOperations::Restore(const std::string& backup, const std::string& file) {
  return !Fails(FileOperation::kRestore, file) && m_inner.Restore(backup, file);
}
bool CFaultingFileOperations::Replace(const std::string& newFile, const std::string& target) {
  return !Fails(FileOperation::kReplace, target) && m_inner.Replace(newFile, target);
}
bool CFaultingFileOperations::Remove(const std::string& path) {
  return !Fails(FileOperation::kRemove, path) && m_inner.Remove(path);
}
bool CFaultingFileOperations::CopyOver(const std::string& source, const std::string& target) {
  return !Fails(FileOperation::kCopyOver, target) && m_inner.CopyOver(source, target);
}
bool CFaultingFileOperations::CopyNew(const std::string& source, const std::string& target) {
  return !Fails(FileOperation::kCopyNew, target) && m_inner.CopyNew(source, target);
}
bool CFaultingFileOperations::Discard(const std::string& path) {
  return !Fails(FileOperation::kDiscard, path) && m_inner.Discard(path);
}
bool CFaultingFileOperations::Rename(const std::string& from, const std::string& to) {
  return !Fails(FileOperation::kRename, from) && m_inner.Rename(from, to);
}
bool CFaultingFileOperations::FlushChanges() { return !Fails(FileOperation::kFlushChanges, "") && m_inner.FlushChanges(); }
int CFaultingFileOperations::ExtractCabinet(const std::string& folder, const std::string& cabinet,
                                            const LogLineSink& log, const CabinetFileGate& gate, unsigned long& error) {
  if (Fails(FileOperation::kExtractCabinet, cabinet)) {
    error = kInjectedError;
    return 0;
  }
  return m_inner.ExtractCabinet(folder, cabinet, log, gate, error);
}
bool CFaultingFileOperations::RunAndWait(const std::string& program, const std::string& parameters) {
  return !Fails(FileOperation::kRunProgram, program) && m_inner.RunAndWait(program, parameters);
}
bool CFaultingFileOperations::RegisterServer(const std::string& library) {
  return !Fails(FileOperation::kRegisterServer, library) && m_inner.RegisterServer(library);
}
bool CFaultingFileOperations::UnregisterServer(const std::string& library) {
  return !Fails(FileOperation::kUnregisterServer, library) && m_inner.UnregisterServer(library);
}
platform::WriteAccessReport CFaultingFileOperations::GrantWriteAccess(const std::string& folder) {
  if (Fails(FileOperation::kGrantAccess, folder)) {
    platform::WriteAccessReport refused;
    refused.rootFound = true;
    refused.failures = 1;
    return refused;
  }
  return m_inner.GrantWriteAccess(folder);
}

}  // namespace testing_support
