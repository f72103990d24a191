/*
 * Forwards INI reads and writes to one CProfile held for the object's lifetime. The non-throwing
 * allocation can leave that pointer null, so each method tests it before use.
 */
#include "common/ini_file.h"

#include <new>

CINIFile::CINIFile() : m_profile(new (std::nothrow) CProfile()) {}

// Only the allocation of the CProfile itself is non-throwing; copying the path can still throw.
CINIFile::CINIFile(const std::string& path) : m_profile(new (std::nothrow) CProfile(path)) {}

// Takes effect at the next read or write, since CProfile holds just the name.
void CINIFile::SetPath(const std::string& path) {
  if (m_profile) m_profile->SetFileName(path);
}

int CINIFile::ReadInt(const std::string& section, const std::string& key, int defaultValue) const {
  return m_profile ? m_profile->ReadSet(section, key, defaultValue) : defaultValue;
}

std::string CINIFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  return m_profile ? m_profile->ReadSet(section, key, defaultValue) : defaultValue;
}

void CINIFile::WriteInt(const std::string& section, const std::string& key, int value) const {
  if (m_profile) m_profile->WriteSet(section, key, value);
}

void CINIFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
  if (m_profile) m_profile->WriteSet(section, key, value);
}
