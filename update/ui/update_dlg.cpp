#include "update/ui/update_dlg.h"

#include "update/ui/transfer_text.h"
#include "update/util/update_strings.h"

std::string ProductWebSite() { return std::string(kProductWebScheme) + kUpdateServerHost; }

CUpdateDlg::CUpdateDlg(CUpdateEngine& engine, IDialogView& view, INoticeHandOver* handOver, IDesktop& desktop)
    : m_engine(engine), m_view(view), m_handOver(handOver), m_desktop(desktop), m_headerTitle(LoadUpdateString(2017)) {}

int CUpdateDlg::Notify(const UpdateNotice& notice) {
  // Once the window is gone nothing reaches it; the engine carries on alone.
  if (m_destroyed) return 0;
  return m_handOver ? m_handOver->HandOver(notice) : OnNotice(notice);
}

void CUpdateDlg::OnInitDialog() {
  for (const int id : {kIdProgress, kIdLink, kIdLinkLabel, kIdDescription, kIdShowDetails, kIdStartProduct, kIdSpeed})
    m_view.ShowControl(id, false);
  m_view.SetHeader(m_headerTitle, m_headerStep);
}

std::string CUpdateDlg::DisplayVersion() const { return m_engine.m_displayVersion; }

void CUpdateDlg::SetStatus(const std::string& text) { m_view.SetControlText(kIdStatus, text); }

void CUpdateDlg::SetHeaderTexts(int titleId, int stepId) {
  m_headerTitle = LoadUpdateString(titleId);
  m_headerStep = LoadUpdateString(stepId);
  m_view.SetHeader(m_headerTitle, m_headerStep);
}

void CUpdateDlg::ShowLinkWithLabel(int labelId) {
  m_view.ShowControl(kIdLink, true);
  m_view.SetControlText(kIdLinkLabel, LoadUpdateString(labelId));
  m_view.ShowControl(kIdLinkLabel, true);
}

int CUpdateDlg::OnNotice(const UpdateNotice& notice) {
  if (m_destroyed) return 0;
  const std::string display = DisplayVersion();
  switch (notice.code) {
    case 1:
      m_engine.StartCheck();
      break;
    case 2:
      SetHeaderTexts(2017, 2020);
      SetStatus(LoadUpdateString(2021));
      m_view.ShowControl(kIdProgress, false);
      m_view.EnableControl(kIdNext, false);
      if (!m_engine.IsAutomatic()) m_view.ShowDialog(true);
      break;
    case 4:
      OnCheckDone();
      break;
    case 5:
      SetHeaderTexts(2027, 2028);
      SetStatus(LoadUpdateString(2029));
      m_view.SetProgressRange(0, m_engine.GetListSize());
      m_view.SetProgressPosition(0);
      m_view.ShowControl(kIdProgress, true);
      m_view.ShowControl(kIdLinkLabel, true);
      m_view.ShowControl(kIdLink, true);
      m_view.ShowControl(kIdDescription, false);
      m_view.EnableControl(kIdNext, false);
      m_view.EnableControl(kIdCancel, false);
      m_view.RepaintHeader();
      break;
    case 6: {
      const int total = m_engine.GetListSize();
      const int done = m_engine.GetDownloadedCount();
      const int percent = total == 0 ? 0 : done * 100 / total;
      SetStatus(FormatUpdateString(2030, total, done, percent));
      m_view.SetProgressPosition(done);
      break;
    }
    case kNoticeDownloadProgress: {
      const auto* progress = reinterpret_cast<const DownloadProgress*>(notice.firstValue);
      if (!progress) break;
      if (progress->fileLength != 0)
        m_view.SetProgressPartial(static_cast<int>(std::min<std::uint64_t>(progress->fileBytes, progress->fileLength) *
                                                   1000 / progress->fileLength));
      m_view.SetControlText(kIdSpeed, DescribeTransfer(*progress));
      m_view.ShowControl(kIdSpeed, true);
      break;
    }
    case 7:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(2031, display.c_str()));
      SetHeaderTexts(2027, 2028);
      m_view.ShowControl(kIdProgress, false);
      m_view.SetControlText(kIdDescription, LoadUpdateString(2033));
      m_view.ShowControl(kIdDescription, true);
      m_view.ShowControl(kIdLinkLabel, false);
      m_view.ShowControl(kIdLink, false);
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      if (!m_view.IsDialogVisible()) m_view.ShowDialog(true);
      if (m_view.IsDialogMinimized()) m_view.RestoreDialog();
      break;
    case 8:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(2034, display.c_str()));
      SetHeaderTexts(2035, 2036);
      m_view.SetProgressRange(0, m_engine.GetListSize());
      m_view.SetProgressPosition(0);
      m_view.ShowControl(kIdProgress, true);
      m_view.ShowControl(kIdLinkLabel, false);
      m_view.ShowControl(kIdLink, false);
      m_view.ShowControl(kIdDescription, false);
      m_view.EnableControl(kIdNext, false);
      m_view.EnableControl(kIdCancel, false);
      m_view.RepaintHeader();
      if (!m_view.IsDialogVisible()) m_view.ShowDialog(true);
      break;
    case 10: {
      const char* file = reinterpret_cast<const char*>(notice.firstValue);
      SetStatus(FormatUpdateString(2037, file ? file : "", LoadUpdateString(notice.secondValue != 0 ? 2039 : 2038)));
      m_view.SetProgressPosition(m_engine.GetExtractedCount());
      break;
    }
    case 11:
      if (notice.firstValue) SetStatus(reinterpret_cast<const char*>(notice.firstValue));
      break;
    case 12:
      SetStatus(FormatUpdateString(2040, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.SetControlChecked(kIdStartProduct, true);
      m_view.ShowControl(kIdShowDetails, true);
      m_view.ShowControl(kIdStartProduct, true);
      m_view.SetControlText(kIdNext, LoadUpdateString(2026));
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, false);
      break;
    case 13:
      if (m_engine.IsAutomatic() && notice.firstValue != 1) {
        OnClose();
        break;
      }
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(2041, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      m_view.ShowControl(kIdDescription, false);
      ShowLinkWithLabel(2042);
      m_view.SetControlText(kIdNext, LoadUpdateString(2026));
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      break;
    case 14:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(2043, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      ShowLinkWithLabel(2042);
      m_view.SetControlText(kIdNext, LoadUpdateString(2026));
      m_view.EnableControl(kIdNext, false);
      m_view.EnableControl(kIdCancel, false);
      m_view.RepaintHeader();
      break;
    case 15:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(2041, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      m_view.SetControlText(kIdDescription,
                            m_engine.m_failureText.empty() ? LoadUpdateString(2044) : m_engine.m_failureText);
      m_view.ShowControl(kIdDescription, true);
      ShowLinkWithLabel(2042);
      m_view.ShowControl(kIdNext, false);
      m_view.SetControlText(kIdCancel, LoadUpdateString(2045));
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      break;
    default:  // 0, 3, 9 and anything else: no change
      break;
  }
  return 0;
}

void CUpdateDlg::OnCheckDone() {
  if (m_engine.HasNewUpdaterVersion()) {
    m_engine.PrepareSelfUpdate();
    OnClose();
    return;
  }
  if (m_engine.HasNewClientVersion()) {
    SetStatus(FormatUpdateString(2022, DisplayVersion().c_str(), m_engine.m_serverVersion.c_str()));
    m_view.SetControlText(kIdDescription, LoadUpdateString(2023));
    m_view.ShowControl(kIdDescription, true);
    m_view.EnableControl(kIdNext, true);
    m_engine.GrantInstallFolderAccess();
    if (m_engine.IsAutomatic() && !m_view.IsDialogVisible()) m_engine.StartDownload();
    return;
  }
  if (m_engine.GetRunMode() == kModeUpdate && m_engine.IsUpToDate()) {
    StartProduct();
    OnClose();
    return;
  }
  SetStatus(LoadUpdateString(2025));
  m_view.SetControlText(kIdNext, LoadUpdateString(2026));
  m_view.EnableControl(kIdNext, true);
  if (m_engine.IsAutomatic() && !m_view.IsDialogVisible()) OnClose();
}

void CUpdateDlg::OnNext() {
  if (m_destroyed) return;
  switch (m_engine.GetState()) {
    case 1:
      m_engine.StartCheck();
      break;
    case 4:
      if (m_engine.HasNewClientVersion()) {
        m_engine.StartDownload();
      } else {
        OnClose();
      }
      break;
    case 7:
      m_engine.SaveStatusForInstall();
      [[fallthrough]];
    case 8:
      m_engine.StartInstall();
      m_view.EnableControl(kIdNext, false);
      break;
    case 12:
    case 13:
      OnClose();
      break;
    default:
      break;
  }
}

void CUpdateDlg::OnCancel() {
  if (m_destroyed) return;
  if (m_engine.GetState() == 15) {
    m_engine.RemoveStatus();
    StartProduct();
    Destroy();
    return;
  }
  OnClose();
}

void CUpdateDlg::OnClose() {
  if (m_destroyed) return;
  if (m_engine.GetState() == 12) {
    if (m_view.IsControlChecked(kIdStartProduct)) StartProduct();
    if (m_view.IsControlChecked(kIdShowDetails)) m_desktop.OpenUrl(ProductWebSite() + "/welcome.html");
  }
  Destroy();
}

void CUpdateDlg::OnLink() {
  if (!m_destroyed) m_desktop.OpenUrl(ProductWebSite());
}

void CUpdateDlg::OnMinimized() {
  if (!m_destroyed) m_view.ShowDialog(false);
}

bool CUpdateDlg::OnShowRequest(std::uintptr_t firstValue, std::intptr_t secondValue) {
  if (secondValue != kShowDialogSecondValue) return false;
  if (firstValue == kShowDialogFirstValue && !m_destroyed) {
    m_view.ShowDialog(true);
    if (m_view.IsDialogMinimized()) m_view.RestoreDialog();
  }
  return true;
}

void CUpdateDlg::StartProduct() { m_desktop.StartProgram(m_engine.m_config.m_installFolder + "IM.EXE"); }

void CUpdateDlg::Destroy() {
  m_destroyed = true;
  m_view.DestroyDialog();
}
