#include "update/ui/update_dlg.h"

#include "update/ui/transfer_text.h"
#include "update/util/update_strings.h"

// There is no slash at the end: a caller that wants a page appends it with its own, as OnClose
// does with "/welcome.html".
std::string ProductWebSite() { return std::string(kProductWebScheme) + kUpdateServerHost; }

CUpdateDlg::CUpdateDlg(CUpdateEngine& engine, IDialogView& view, INoticeHandOver* handOver, IDesktop& desktop)
    : m_engine(engine),
      m_view(view),
      m_handOver(handOver),
      m_desktop(desktop),
      m_headerTitle(LoadUpdateString(kStringCheckTitle)) {}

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

void CUpdateDlg::SetHeaderTexts(UpdateStringId titleId, UpdateStringId stepId) {
  m_headerTitle = LoadUpdateString(titleId);
  m_headerStep = LoadUpdateString(stepId);
  m_view.SetHeader(m_headerTitle, m_headerStep);
}

void CUpdateDlg::ShowLinkWithLabel(UpdateStringId labelId) {
  m_view.ShowControl(kIdLink, true);
  m_view.SetControlText(kIdLinkLabel, LoadUpdateString(labelId));
  m_view.ShowControl(kIdLinkLabel, true);
}

int CUpdateDlg::OnNotice(const UpdateNotice& notice) {
  if (m_destroyed) return 0;
  const std::string display = DisplayVersion();
  switch (notice.code) {
    case kNoticeStarted:
      m_engine.StartCheck();
      break;
    case kNoticeChecking:
      SetHeaderTexts(kStringCheckTitle, kStringCheckStep);
      SetStatus(LoadUpdateString(kStringChecking));
      m_view.ShowControl(kIdProgress, false);
      m_view.EnableControl(kIdNext, false);
      if (!m_engine.IsAutomatic()) m_view.ShowDialog(true);
      break;
    case kNoticeCheckDone:
      OnCheckDone();
      break;
    case kNoticeListReady:
      SetHeaderTexts(kStringDownloadTitle, kStringDownloadStep);
      SetStatus(LoadUpdateString(kStringDownloading));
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
    case kNoticeFileDownloaded: {
      const int total = m_engine.GetListSize();
      const int done = m_engine.GetDownloadedCount();
      const int percent = total == 0 ? 0 : done * 100 / total;
      SetStatus(FormatUpdateString(kStringDownloadProgress, total, done, percent));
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
    case kNoticeReadyToInstall:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(kStringDownloaded, display.c_str()));
      SetHeaderTexts(kStringDownloadTitle, kStringDownloadStep);
      m_view.ShowControl(kIdProgress, false);
      m_view.SetControlText(kIdDescription, LoadUpdateString(kStringInstallPrompt));
      m_view.ShowControl(kIdDescription, true);
      m_view.ShowControl(kIdLinkLabel, false);
      m_view.ShowControl(kIdLink, false);
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      if (!m_view.IsDialogVisible()) m_view.ShowDialog(true);
      if (m_view.IsDialogMinimized()) m_view.RestoreDialog();
      break;
    case kNoticeInstalling:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(kStringInstalling, display.c_str()));
      SetHeaderTexts(kStringInstallTitle, kStringInstallStep);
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
    case kNoticeFileExtracted: {
      const char* file = reinterpret_cast<const char*>(notice.firstValue);
      SetStatus(
          FormatUpdateString(kStringExtractResult, file ? file : "",
                             LoadUpdateString(notice.secondValue != 0 ? kStringResultSucceeded : kStringResultFailed)));
      m_view.SetProgressPosition(m_engine.GetExtractedCount());
      break;
    }
    case kNoticeProgressText:
      if (notice.firstValue) SetStatus(reinterpret_cast<const char*>(notice.firstValue));
      break;
    case kNoticeInstalled:
      SetStatus(FormatUpdateString(kStringInstalled, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.SetControlChecked(kIdStartProduct, true);
      m_view.ShowControl(kIdShowDetails, true);
      m_view.ShowControl(kIdStartProduct, true);
      m_view.SetControlText(kIdNext, LoadUpdateString(kStringFinish));
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, false);
      break;
    case kNoticeFailed:
      if (m_engine.IsAutomatic() && notice.firstValue != 1) {
        OnClose();
        break;
      }
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(kStringUpdateFailed, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      m_view.ShowControl(kIdDescription, false);
      ShowLinkWithLabel(kStringWebSiteLabel);
      m_view.SetControlText(kIdNext, LoadUpdateString(kStringFinish));
      m_view.EnableControl(kIdNext, true);
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      break;
    case kNoticeRecovering:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(kStringRestoring, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      ShowLinkWithLabel(kStringWebSiteLabel);
      m_view.SetControlText(kIdNext, LoadUpdateString(kStringFinish));
      m_view.EnableControl(kIdNext, false);
      m_view.EnableControl(kIdCancel, false);
      m_view.RepaintHeader();
      break;
    case kNoticeRecovered:
      m_view.ShowControl(kIdSpeed, false);
      SetStatus(FormatUpdateString(kStringUpdateFailed, display.c_str()));
      m_view.ShowControl(kIdProgress, false);
      m_view.ShowControl(kIdShowDetails, false);
      m_view.ShowControl(kIdStartProduct, false);
      m_view.SetControlText(kIdDescription, m_engine.m_failureText.empty() ? LoadUpdateString(kStringOldVersionUsable)
                                                                           : m_engine.m_failureText);
      m_view.ShowControl(kIdDescription, true);
      ShowLinkWithLabel(kStringWebSiteLabel);
      m_view.ShowControl(kIdNext, false);
      m_view.SetControlText(kIdCancel, LoadUpdateString(kStringClose));
      m_view.EnableControl(kIdCancel, true);
      m_view.RepaintHeader();
      break;
    default:  // none, 3, 9 and anything else: no change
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
    SetStatus(FormatUpdateString(kStringNewVersion, DisplayVersion().c_str(), m_engine.m_serverVersion.c_str()));
    m_view.SetControlText(kIdDescription, LoadUpdateString(kStringDownloadPrompt));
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
  SetStatus(LoadUpdateString(kStringUpToDate));
  m_view.SetControlText(kIdNext, LoadUpdateString(kStringFinish));
  m_view.EnableControl(kIdNext, true);
  if (m_engine.IsAutomatic() && !m_view.IsDialogVisible()) OnClose();
}

void CUpdateDlg::OnNext() {
  if (m_destroyed) return;
  switch (m_engine.GetState()) {
    case kNoticeStarted:
      m_engine.StartCheck();
      break;
    case kNoticeCheckDone:
      if (m_engine.HasNewClientVersion()) {
        m_engine.StartDownload();
      } else {
        OnClose();
      }
      break;
    case kNoticeReadyToInstall:
      m_engine.SaveStatusForInstall();
      [[fallthrough]];
    case kNoticeInstalling:
      m_engine.StartInstall();
      m_view.EnableControl(kIdNext, false);
      break;
    case kNoticeInstalled:
    case kNoticeFailed:
      OnClose();
      break;
    default:
      break;
  }
}

void CUpdateDlg::OnCancel() {
  if (m_destroyed) return;
  if (m_engine.GetState() == kNoticeRecovered) {
    m_engine.RemoveStatus();
    StartProduct();
    Destroy();
    return;
  }
  OnClose();
}

void CUpdateDlg::OnClose() {
  if (m_destroyed) return;
  if (m_engine.GetState() == kNoticeInstalled) {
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

// The second value decides whether the message is handled here; with another first value the
// answer is still true, but nothing is shown.
bool CUpdateDlg::OnShowRequest(std::uintptr_t firstValue, std::intptr_t secondValue) {
  if (secondValue != kShowDialogSecondValue) return false;
  if (firstValue == kShowDialogFirstValue && !m_destroyed) {
    m_view.ShowDialog(true);
    if (m_view.IsDialogMinimized()) m_view.RestoreDialog();
  }
  return true;
}

// Joined without a separator, so the folder must end in one: "/product/" gives "/product/IM.EXE".
void CUpdateDlg::StartProduct() { m_desktop.StartProgram(m_engine.m_config.m_installFolder + "IM.EXE"); }

void CUpdateDlg::Destroy() {
  // Set before the window goes, so calls that its destruction sets off find the flag and return.
  m_destroyed = true;
  m_view.DestroyDialog();
}
