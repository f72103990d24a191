#include "common/profile.h"

#include "common/product_folder.h"
#include "platform/filesystem.h"
#include "platform/private_profile.h"

namespace {
constexpr std::size_t kValueCapacity = 260;  // characters, terminator included
}

std::unique_ptr<CProfile> CProfile::GetProfile(int /*profileNumber*/) {
  const std::string folder = ProductDataFolder();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(platform::PathFromUtf8(folder), ignored);
  return std::make_unique<CProfile>(folder + "settings.ini");
}

int CProfile::ReadSet(const std::string& section, const std::string& key, int defaultValue) const {
  return platform::ReadProfileInt(section, key, defaultValue, m_fileName);
}

std::string CProfile::ReadSet(const std::string& section, const std::string& key,
                              const std::string& defaultValue) const {
  return platform::ReadProfileString(section, key, defaultValue, m_fileName, kValueCapacity);
}

void CProfile::WriteSet(const std::string& section, const std::string& key, int value) const {
  // Goes through the text overload, so -5 is stored as "-5".
  WriteSet(section, key, std::to_string(value));
}

void CProfile::WriteSet(const std::string& section, const std::string& key, const std::string& value) const {
  platform::WriteProfileValue(section, key, value, m_fileName);
}
