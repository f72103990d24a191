// The update list: every file of the server's version list that is new or changed
// against the list the last installation left in the installation folder.
//
// Both lists are read whole and indexed in place (list_name_index.h): the cost is
// linear in their rows, and the memory their bytes, 24 bytes a row for the two
// indexes, and the update list's own rows.
#include "platform/text.h"
#include "update/engine/list_name_index.h"
#include "update/engine/update_engine.h"
#include "update/engine/version_list.h"
#include "update/net/update_log.h"
#include "update/util/install_settings.h"

namespace {

// Local lists up to this version are of the old generation (file times, no versions).
constexpr const char* kLastOldGenerationVersion = "3.2.0.3";

std::string_view LineAt(const std::string& bytes, std::uint32_t offset) {
  std::string_view line = std::string_view(bytes).substr(offset);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The first two rows that name one file, as the file system compares names; empty
// when every row names a file of its own.
std::string TwoRowsOfOneFile(const CVersionListText& list) {
  CListNameIndex names(list.Bytes(), list.Rows(), CListNameIndex::Names::kAsFileSystem);
  std::string found;
  list.ForEachRow([&](std::string_view line, std::uint32_t offset) {
    if (!found.empty()) return;
    const std::string_view name = SplitListLine(line, false).name;
    if (const auto first = names.Insert(offset, static_cast<std::uint32_t>(name.size())))
      found = "\"" + std::string(SplitListLine(LineAt(list.Bytes(), *first), false).name) + "\" and \"" +
              std::string(name) + "\"";
  });
  return found;
}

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
  CVersionListText server;
  std::string reason;
  const auto serverRead = server.Read(m_config.m_updateFolder + kVersionListName, reason);
  // Two rows for one file would install it twice, the second over the first's backup:
  // such a list is refused before anything is fetched.
  if (serverRead == CVersionListText::Load::kRead) {
    if (const std::string twice = TwoRowsOfOneFile(server); !twice.empty())
      reason = "two rows name one file: " + twice;
  }
  if (serverRead != CVersionListText::Load::kRead || !reason.empty()) {
    if (!reason.empty()) log.Write("[error]server allverx.dat refused: %s", reason.c_str());
    log.Write("[error]can't load server allverx.dat.");
    m_resultCode = kResultServerListUnreadable;
    return 0;
  }
  const bool oldGeneration = CompareVersions(m_config.m_installedVersion.c_str(), kLastOldGenerationVersion) != 1;
  CVersionListText local;
  const auto localRead = local.Read(m_config.m_installFolder + kVersionListName, reason);
  if (localRead != CVersionListText::Load::kRead) {
    if (localRead == CVersionListText::Load::kRefused) log.Write("[error]local allverx.dat refused: %s", reason.c_str());
    log.Write("[error]can't load local allverx.dat.");
    m_resultCode = kResultLocalListUnreadable;
    return 0;
  }
  // The first local row of each name decides.
  CListNameIndex localNames(local.Bytes(), local.Rows(), CListNameIndex::Names::kExact);
  local.ForEachRow([&](std::string_view line, std::uint32_t offset) {
    localNames.Insert(offset, static_cast<std::uint32_t>(SplitListLine(line, oldGeneration).name.size()));
  });
  // Where each row to fetch starts, so that the list's rows are made once, in one block.
  std::vector<std::uint32_t> changed;
  server.ForEachRow([&](std::string_view line, std::uint32_t offset) {
    const ListLine row = SplitListLine(line, false);
    if (row.name == kVersionListName || platform::text::EqualsIgnoreCase(row.name, "RUDU.exe")) return;
    const auto found = localNames.Find(row.name);
    bool isChanged = !found;
    if (found) {
      const ListLine mine = SplitListLine(LineAt(local.Bytes(), *found), oldGeneration);
      isChanged = oldGeneration ? mine.Time() < row.Time() : mine.Version() != row.Version();
    }
    if (isChanged) changed.push_back(offset);
  });
  m_updateList.reserve(changed.size());
  for (const std::uint32_t offset : changed)
    m_updateList.push_back(SplitListLine(LineAt(server.Bytes(), offset), false).ToDataFile());
  m_updateListSize = static_cast<int>(m_updateList.size());
  if (m_updateList.empty()) {
    WriteInstallSetting("im", m_serverVersion.c_str(), 1);
    m_upToDate = 1;
    return 0;
  }
  return 1;
}
