#include "update/ui/dialog_model.h"

#include "update/engine/update_config.h"

CDialogModel::CDialogModel() {
  // The texts of dialog template 102.
  m_controls[kIdNext].text = "下一步";
  m_controls[kIdCancel].text = "取消";
  m_controls[kIdProgress].text = "Progress2";
  m_controls[kIdStatus].text = "Progress...";
  m_controls[kIdLinkLabel].text = "下载速度慢？请到官网下载：";
  m_controls[kIdLink].text = kUpdateServerHost;
  m_controls[kIdShowDetails].text = "查看详细更新信息";
  m_controls[kIdStartProduct].text = "启动Zentu";
  m_controls[kIdDescription].text = "Description";
  m_controls[kIdSpeed].text = "";
}

const std::vector<int>& CDialogModel::ControlIds() {
  static const std::vector<int> ids = {kIdNext,   kIdCancel,      kIdProgress,     kIdStatus,     kIdLinkLabel,
                                       kIdLink,   kIdShowDetails, kIdStartProduct, kIdDescription,
                                       kIdSpeed};
  return ids;
}

void CDialogModel::SetControlText(int id, const std::string& text) {
  ControlState& control = m_controls.at(id);
  if (control.text == text) return;
  control.text = text;
  OnChange(Change::Text, id);
}

void CDialogModel::ShowControl(int id, bool shown) {
  ControlState& control = m_controls.at(id);
  if (control.visible == shown) return;
  control.visible = shown;
  OnChange(Change::Visibility, id);
}

void CDialogModel::EnableControl(int id, bool enabled) {
  ControlState& control = m_controls.at(id);
  if (control.enabled == enabled) return;
  control.enabled = enabled;
  OnChange(Change::Enabled, id);
}

void CDialogModel::SetControlChecked(int id, bool checked) {
  ControlState& control = m_controls.at(id);
  if (control.checked == checked) return;
  control.checked = checked;
  OnChange(Change::Checked, id);
}

bool CDialogModel::IsControlChecked(int id) const { return m_controls.at(id).checked; }

void CDialogModel::SetProgressRange(int low, int high) {
  if (m_progressLow == low && m_progressHigh == high) return;
  m_progressLow = low;
  m_progressHigh = high;
  OnChange(Change::Progress, kIdProgress);
}

void CDialogModel::SetProgressPosition(int position) {
  if (m_progressPosition == position && m_progressPartial == 0) return;
  m_progressPosition = position;
  m_progressPartial = 0;
  OnChange(Change::Progress, kIdProgress);
}

void CDialogModel::SetProgressPartial(int permille) {
  permille = permille < 0 ? 0 : (permille > 1000 ? 1000 : permille);
  if (m_progressPartial == permille) return;
  m_progressPartial = permille;
  OnChange(Change::Progress, kIdProgress);
}

// Title and step are compared together, so changing both gives one notification.
void CDialogModel::SetHeader(const std::string& title, const std::string& step) {
  if (m_title == title && m_step == step) return;
  m_title = title;
  m_step = step;
  OnChange(Change::Header, 0);
}

// Counted without a call to OnChange, since no stored text changes.
void CDialogModel::RepaintHeader() { ++m_headerRepaints; }

void CDialogModel::ShowDialog(bool shown) {
  if (m_visible == shown) return;
  m_visible = shown;
  OnChange(Change::Window, 0);
}

void CDialogModel::RestoreDialog() {
  if (!m_minimized) return;
  m_minimized = false;
  OnChange(Change::Window, 0);
}

// A second call does nothing, so the end is reported once.
void CDialogModel::DestroyDialog() {
  if (m_destroyed) return;
  m_destroyed = true;
  OnChange(Change::Window, 0);  // still telling whether the window was shown
  m_visible = false;
}
