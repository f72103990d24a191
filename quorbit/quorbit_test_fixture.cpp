#include "quorbit/quorbit_test_fixture.h"

#include "outside/basalt/basalt.h"
#include "platform/text.h"
#include "quorbit/qob_event.h"
#include "testing/test_programs.h"

namespace quorbit_testing {

Quorbit::Quorbit() {
  m_library = platform::DynamicLibrary::Load(testing_support::LibraryBeside("quorbit"));
  if (!m_library) return;
  m_add = m_library->FindFunction<AddIntoQOBFunction>("AddIntoQOB");
  m_setUser = m_library->FindFunction<SetUserInfoFunction>("SetUserInfo");
  m_report = m_library->FindFunction<RePortProtectionSoftwareInfoFunction>("RePortProtectionSoftwareInfo");
}

std::string ValueOf(const std::string& target, const std::string& key) {
  const auto at = target.find(key + "=");
  if (at == std::string::npos) return "<none>";
  const auto start = at + key.size() + 1;
  return target.substr(start, target.find('&', start) - start);
}

std::vector<std::string> Actions(const std::vector<std::string>& targets) {
  std::vector<std::string> actions;
  for (const std::string& target : targets) actions.push_back(ValueOf(target, "action"));
  return actions;
}

void QuorbitTest::SetUp() {
  m_server = testing_support::StatisticsServerHandle::Create();
  ASSERT_NE(m_server, nullptr);
  m_settings = CProfile::GetProfile(kQobProfileNumber);
  Set(kQobHostKey, m_server->Address());
  wchar_t folder[250] = {};
  ASSERT_EQ(CCommPath::instance()->GetLogPathW(folder, 250), 1);
  m_logFolder = platform::text::WideToUtf8(folder);
}

Quorbit& QuorbitTest::Load() {
  m_library = std::make_unique<Quorbit>();
  EXPECT_TRUE(m_library->Bound());
  return *m_library;
}

void QuorbitTest::ConfigureProducts(const std::vector<std::pair<std::string, std::string>>& nameAndSpecification) {
  Set("ProtectionSoftwareNum", std::to_string(nameAndSpecification.size()));
  for (std::size_t i = 0; i < nameAndSpecification.size(); ++i) {
    Set("protectionName" + std::to_string(i + 1), nameAndSpecification[i].first);
    Set("Protection" + std::to_string(i + 1), nameAndSpecification[i].second);
  }
}

void QuorbitTest::Install(platform::RegRoot root, const std::string& key) {
  platform::RegKey created;
  ASSERT_TRUE(created.Create(root, kKeys + key)) << key;
}

void QuorbitTest::Uninstall(platform::RegRoot root, const std::string& key) {
  platform::RegKey::DeleteTree(root, kKeys + key);
}

std::string QuorbitTest::SentFile() const { return m_logFolder + kQobSentFileName; }
std::string QuorbitTest::FailedFile() const { return m_logFolder + kQobFailedFileName; }
std::string QuorbitTest::LogFile() const { return m_logFolder + kQobLogFileName; }

}  // namespace quorbit_testing
