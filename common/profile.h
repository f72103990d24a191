// CProfile: a settings store over one INI file, through the private-profile
// functions. Reads never fail (missing file, section or key give the default) and
// writes report nothing, as the OS functions are used by the system.
// An object may be used from any thread; it holds only the file name.
#pragma once

#include <memory>
#include <string>

class CProfile {
 public:
  CProfile() = default;
  explicit CProfile(std::string fileName) : m_fileName(std::move(fileName)) {}
  virtual ~CProfile() = default;

  // Library form: the profile behind a profile number. Every number names the one
  // settings file of this system ("settings.ini" in the per-user data folder,
  // Documents/kovra/im/); quorbit asks for 7.
  static std::unique_ptr<CProfile> GetProfile(int profileNumber);

  // The OS's integer read: leading digits with a sign, 0 without digits.
  int ReadSet(const std::string& section, const std::string& key, int defaultValue) const;
  // At most 259 characters come back.
  std::string ReadSet(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  std::string ReadSet(const std::string& section, const std::string& key, const char* defaultValue) const {
    return ReadSet(section, key, std::string(defaultValue ? defaultValue : ""));
  }
  // The integer is written as "%d".
  void WriteSet(const std::string& section, const std::string& key, int value) const;
  void WriteSet(const std::string& section, const std::string& key, const std::string& value) const;
  void WriteSet(const std::string& section, const std::string& key, const char* value) const {
    WriteSet(section, key, std::string(value ? value : ""));
  }

  const std::string& FileName() const { return m_fileName; }
  void SetFileName(std::string fileName) { m_fileName = std::move(fileName); }

 private:
  std::string m_fileName;
};
