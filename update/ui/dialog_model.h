// CDialogModel: the wizard dialog's controls held in memory, as a view that has no
// window of its own: their texts, visibility, enabled and checked states, the progress
// bar, the header, and whether the window is shown, minimised or destroyed. The console
// view renders it; tests read it. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "update/ui/dialog_view.h"

struct ControlState {
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
};

class CDialogModel : public IDialogView {
 public:
  // The controls of template 102 with their template texts, all visible; the window
  // hidden.
  CDialogModel();

  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool shown) override;
  void EnableControl(int id, bool enabled) override;
  void SetControlChecked(int id, bool checked) override;
  bool IsControlChecked(int id) const override;
  void SetProgressRange(int low, int high) override;
  void SetProgressPosition(int position) override;
  void SetProgressPartial(int permille) override;
  void SetHeader(const std::string& title, const std::string& step) override;
  void RepaintHeader() override;
  void ShowDialog(bool shown) override;
  bool IsDialogVisible() const override { return m_visible; }
  bool IsDialogMinimized() const override { return m_minimized; }
  void RestoreDialog() override;
  void DestroyDialog() override;

  // The window minimised by the user (it hides: the dialog's logic decides).
  void SetMinimized(bool minimized) { m_minimized = minimized; }

  // The template's controls in their order.
  static const std::vector<int>& ControlIds();
  const ControlState& Control(int id) const { return m_controls.at(id); }
  int ProgressLow() const { return m_progressLow; }
  int ProgressHigh() const { return m_progressHigh; }
  int ProgressPosition() const { return m_progressPosition; }
  int ProgressPartial() const { return m_progressPartial; }
  const std::string& Title() const { return m_title; }
  const std::string& Step() const { return m_step; }
  bool IsDestroyed() const { return m_destroyed; }
  int HeaderRepaints() const { return m_headerRepaints; }

 protected:
  enum class Change { Text, Visibility, Enabled, Checked, Progress, Header, Window };
  // After every change that the window would show; id 0 for the header and the window.
  virtual void OnChange(Change /*change*/, int /*id*/) {}

 private:
  std::map<int, ControlState> m_controls;
  int m_progressLow = 0;
  int m_progressHigh = 100;
  int m_progressPosition = 0;
  int m_progressPartial = 0;  // thousandths of the step after the position
  std::string m_title;
  std::string m_step;
  int m_headerRepaints = 0;
  bool m_visible = false;
  bool m_minimized = false;
  bool m_destroyed = false;
};
