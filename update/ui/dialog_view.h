// The wizard dialog's window as its logic (CUpdateDlg) sees it: the controls of dialog
// template 102 by their numbers, the painted header, and the window itself. Views
// render it: the real dialog on Windows, a console view on a terminal or in a log, and
// a recording view in tests. Main (user-interface) thread only.
#pragma once

#include <string>

// Controls of dialog template 102.
inline constexpr int kIdProgress = 1004;
inline constexpr int kIdNext = 1005;
inline constexpr int kIdCancel = 1006;
inline constexpr int kIdStatus = 1007;
inline constexpr int kIdLink = 1013;
inline constexpr int kIdLinkLabel = 1014;
inline constexpr int kIdShowDetails = 1015;   // check box: open the welcome page on close
inline constexpr int kIdStartProduct = 1016;  // check box: start the product on close
inline constexpr int kIdDescription = 1017;
// Not in the product's first template: the speed and time left of a download, on a
// line of its own under the progress bar.
inline constexpr int kIdSpeed = 1018;

class IDialogView {
 public:
  virtual ~IDialogView() = default;

  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void ShowControl(int id, bool shown) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  virtual void SetControlChecked(int id, bool checked) = 0;
  virtual bool IsControlChecked(int id) const = 0;
  virtual void SetProgressRange(int low, int high) = 0;
  // The position in steps (files); the part of the next step done goes back to 0.
  virtual void SetProgressPosition(int position) = 0;
  // How much of the step after the position is done, in thousandths: the bar moves
  // inside a file too.
  virtual void SetProgressPartial(int permille) = 0;

  // The header's title and step texts, drawn at the next paint of the header.
  virtual void SetHeader(const std::string& title, const std::string& step) = 0;
  virtual void RepaintHeader() = 0;

  virtual void ShowDialog(bool shown) = 0;
  virtual bool IsDialogVisible() const = 0;
  virtual bool IsDialogMinimized() const = 0;
  virtual void RestoreDialog() = 0;
  // Destroys the window; the dialog's logic has ended with it.
  virtual void DestroyDialog() = 0;
};
