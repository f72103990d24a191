// The update list: every file of the server's version list that is new or changed
// against the list the last installation left in the installation folder.
#include <unordered_map>

#include "platform/text.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/install_settings.h"

namespace {

// Local lists up to this version are of the old generation (file times, no versions).
constexpr const char* kLastOldGenerationVersion = "3.2.0.3";

struct LocalEntry {
  std::string version;
  std::int32_t time;
};

}  // namespace

int CUpdateEngine::BuildUpdateList() {
  CUpdateLog& log = Log();
  m_updateList.clear();
  // The download keeps the release's manifest beside it; the version list is held to it.
  if (!StoreReleaseManifest() || !DownloadFile(kVersionListName, nullptr) ||
      !IsReleaseFile(kVersionListName, m_config.m_updateFolder + kVersionListName)) {
    log.Write("[error]can't get allverx.dat from server.");
    m_resultCode = kResultServerListNotFetched;
    return 0;
  }
  std::vector<ListRow> serverRows;
  if (!ForEachListRow(m_config.m_updateFolder + kVersionListName, false,
                      [&serverRows](ListRow&& row) { serverRows.push_back(std::move(row)); })) {
    log.Write("[error]can't load server allverx.dat.");
    m_resultCode = kResultServerListUnreadable;
    return 0;
  }
  const bool oldGeneration = CompareVersions(m_config.m_installedVersion.c_str(), kLastOldGenerationVersion) != 1;
  // The first local row of each name decides; a hash index keeps the build linear.
  std::unordered_map<std::string, LocalEntry> local;
  if (!ForEachListRow(m_config.m_installFolder + kVersionListName, oldGeneration, [&local](ListRow&& row) {
        local.try_emplace(std::move(row.name), LocalEntry{std::move(row.version), row.time});
      })) {
    log.Write("[error]can't load local allverx.dat.");
    m_resultCode = kResultLocalListUnreadable;
    return 0;
  }
  for (const ListRow& row : serverRows) {
    if (row.name == kVersionListName || platform::text::EqualsIgnoreCase(row.name, "RUDU.exe")) continue;
    const auto found = local.find(row.name);
    const bool changed = found == local.end() ||
                         (oldGeneration ? found->second.time < row.time : found->second.version != row.version);
    if (changed) m_updateList.push_back(row.ToDataFile());
  }
  m_updateListSize = static_cast<int>(m_updateList.size());
  if (m_updateList.empty()) {
    WriteInstallSetting("im", m_serverVersion.c_str(), 1);
    m_upToDate = 1;
    return 0;
  }
  return 1;
}
