// Test-only: the statistics library's tests against the statistics test server, with
// the settings, product keys and report files of a sandboxed machine.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/profile.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "quorbit/qob_event.h"
#include "quorbit/quorbit.h"
#include "testing/state_root_sandbox.h"
#include "testing/statistics_server_handle.h"

namespace quorbit_testing {

// Product keys live below the key that the sandbox clears on both roots.
inline const std::string kKeys = "Software\\ZENTU\\QobTest\\";

// One load of the library, as the client binds it.
class Quorbit {
 public:
  Quorbit();
  bool Bound() const { return m_add && m_setUser && m_report; }
  void AddIntoQOB() { m_add(); }
  void SetUserInfo(const std::wstring& user) { m_setUser(user.c_str()); }
  void Report() { m_report(); }

 private:
  std::unique_ptr<platform::DynamicLibrary> m_library;  // unloaded with this object
  AddIntoQOBFunction m_add = nullptr;
  SetUserInfoFunction m_setUser = nullptr;
  RePortProtectionSoftwareInfoFunction m_report = nullptr;
};

// The value of one query key of a recorded target; "<none>" without it.
std::string ValueOf(const std::string& target, const std::string& key);
std::vector<std::string> Actions(const std::vector<std::string>& targets);

class QuorbitTest : public testing_support::SandboxTest {
 protected:
  void SetUp() override;

  Quorbit& Load();
  void Unload() { m_library.reset(); }

  void Set(const std::string& key, const std::string& value) { m_settings->WriteSet(kQobSection, key, value); }
  int Stored(const std::string& name) { return m_settings->ReadSet(kQobSection, name, -1); }
  // Products 1 to n, each with its name and key text.
  void ConfigureProducts(const std::vector<std::pair<std::string, std::string>>& nameAndSpecification);
  static void Install(platform::RegRoot root, const std::string& key);
  static void Uninstall(platform::RegRoot root, const std::string& key);

  std::string SentFile() const;
  std::string FailedFile() const;
  std::string LogFile() const;
  static std::string Line(const std::string& prefix, const std::string& target) { return prefix + target + "\r\n"; }

  std::unique_ptr<testing_support::StatisticsServerHandle> m_server;
  std::unique_ptr<CProfile> m_settings;
  std::string m_logFolder;
  std::unique_ptr<Quorbit> m_library;  // declared last: unloaded first
};

}  // namespace quorbit_testing
