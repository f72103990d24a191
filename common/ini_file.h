// CINIFile: a thin owner of a CProfile, for code that reads and writes one INI file.
// Without a profile (allocation failed) reads give the default and writes do nothing.
#pragma once

#include <memory>
#include <string>

#include "common/profile.h"

class CINIFile {
 public:
  CINIFile();
  explicit CINIFile(const std::string& path);
  virtual ~CINIFile() = default;

  void SetPath(const std::string& path);
  int ReadInt(const std::string& section, const std::string& key, int defaultValue) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  void WriteInt(const std::string& section, const std::string& key, int value) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value) const;

 private:
  std::unique_ptr<CProfile> m_profile;
};
