// The wizard dialog on Windows: the modeless dialog of template 102 with its painted
// header and footer, the link control, notices as sent window messages 1224 + code, and
// the system's message loop until the dialog is destroyed.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "platform/text.h"
#include "update/ui/cool_hyperlink.h"
#include "update/ui/dialog_host.h"
#include "update/ui/update_dlg.h"
#include "update/util/update_strings.h"

namespace {

constexpr int kDialogTemplate = 102;
constexpr int kIconResource = 128;
constexpr int kHeaderBitmap = 129;
constexpr int kHeaderBitmapWidth = 150;
constexpr int kHeaderBitmapHeight = 57;
constexpr int kTitlePoints = 18;
constexpr COLORREF kGray = 0x808080;
constexpr COLORREF kWhite = 0xFFFFFF;
// The bar counts thousandths of a step, so that it moves inside a file too.
constexpr int kBarScale = 1000;
// The link's row on a page that shows the description too: below its two lines, in
// dialog units (the template puts the row at 76, inside the description's area).
constexpr int kLinkRowTemplateY = 76;
constexpr int kLinkRowBelowDescriptionY = 82;

// wchar_t is a UTF-16 unit on Windows, so the units are copied one by one, and surrogate pairs
// stay intact.
std::wstring Wide(const std::string& utf8) {
  const std::u16string units = platform::text::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// An etched line: gray above, white below.
void DrawEtchedLine(HDC dc, int x, int y, int width) {
  // Two rows of one pixel each; the right and bottom edges of a RECT are exclusive. The gray brush
  // is created here and must be deleted, while the white one is a stock object and is not.
  RECT upper{x, y, x + width, y + 1};
  RECT lower{x, y + 1, x + width, y + 2};
  HBRUSH gray = CreateSolidBrush(kGray);
  FillRect(dc, &upper, gray);
  DeleteObject(gray);
  FillRect(dc, &lower, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Draws with the font and background mode already selected in the device context; Paint sets both
// before it calls this.
void PaintText(HDC dc, int x, int y, const std::string& text, COLORREF color) {
  const std::wstring wide = Wide(text);
  SetTextColor(dc, color);
  TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace

// The dialog's window, as the dialog's logic sees it.
struct CDialogHost::Impl : IDialogView, INoticeHandOver {
  explicit Impl(CUpdateEngine& e) : engine(e), dialog(e, *this, this) {}

  // Runs after ~CDialogHost has destroyed the window, so no paint can still use the font or the
  // bitmap. The icon comes from LoadIconW, which shares it, and is not destroyed here.
  ~Impl() override {
    if (titleFont) DeleteObject(titleFont);
    if (headerBitmap) DeleteObject(headerBitmap);
  }

  HWND Item(int id) const { return GetDlgItem(window, id); }

  // --- IDialogView ---
  void SetControlText(int id, const std::string& text) override {
    // The link's text goes through the link control, which also re-sizes itself to the new text.
    if (id == kIdLink) {
      link.SetLinkText(text);
      return;
    }
    SetDlgItemTextW(window, id, Wide(text).c_str());
  }
  void ShowControl(int id, bool shown) override {
    ShowWindow(Item(id), shown ? SW_SHOW : SW_HIDE);
    // The visibility of these three controls decides where the link's row lies, so it is worked
    // out again after each change to one of them.
    if (id == kIdDescription || id == kIdLink || id == kIdLinkLabel) PlaceLinkRow();
  }
  void EnableControl(int id, bool enabled) override { EnableWindow(Item(id), enabled ? TRUE : FALSE); }
  void SetControlChecked(int id, bool checked) override {
    CheckDlgButton(window, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  bool IsControlChecked(int id) const override { return IsDlgButtonChecked(window, id) == BST_CHECKED; }
  void SetProgressRange(int low, int high) override {
    // Range 0 to 5 becomes 0 to 5000. The 32-bit message is needed: the older 16-bit one ends at
    // 65535, which 66 steps would already pass.
    SendMessageW(Item(kIdProgress), PBM_SETRANGE32, low * kBarScale, high * kBarScale);
  }
  void SetProgressPosition(int position) override {
    // Kept because SetProgressPartial gets only the part of the current step and must add it to
    // the last whole position.
    barPosition = position;
    SendMessageW(Item(kIdProgress), PBM_SETPOS, position * kBarScale, 0);
  }
  void SetProgressPartial(int permille) override {
    // Position 3 with 250 thousandths gives 3250. The clamp keeps the bar from moving back before
    // the current step or beyond the next one.
    SendMessageW(Item(kIdProgress), PBM_SETPOS, barPosition * kBarScale + std::clamp(permille, 0, kBarScale), 0);
  }

  // The link's label and the link sit below the description when both show (the
  // restored page), where the template would put them across its second line.
  void PlaceLinkRow() {
    const bool below = IsWindowVisible(Item(kIdDescription)) &&
                       (IsWindowVisible(Item(kIdLinkLabel)) || IsWindowVisible(Item(kIdLink)));
    RECT units{0, below ? kLinkRowBelowDescriptionY : kLinkRowTemplateY, 0, 0};
    // Turns dialog units into pixels for the dialog's font, so that the result can be compared
    // with the controls' client coordinates.
    MapDialogRect(window, &units);
    for (const int id : {kIdLinkLabel, kIdLink}) {
      HWND control = Item(id);
      RECT rect{};
      GetWindowRect(control, &rect);
      // GetWindowRect gives screen coordinates, but a child is placed in its parent's client
      // coordinates. Two points convert both corners.
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
      // A control already in its row is left alone, which spares the window a repaint when nothing
      // moves.
      if (rect.top == units.top) continue;
      SetWindowPos(control, nullptr, rect.left, units.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(window, nullptr, TRUE);
    }
  }

  // The dialog opens in the middle of the screen's work area.
  void Centre() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetHeader(const std::string& newTitle, const std::string& newStep) override {
    // Only stores the texts. Paint reads them, so the window shows them after the next
    // RepaintHeader or other repaint.
    title = newTitle;
    step = newStep;
  }
  void RepaintHeader() override {
    RECT client{};
    GetClientRect(window, &client);
    // Covers the bitmap's 57 rows and the two rows of the etched line below, 59 in all; the rest
    // of the window is not repainted.
    RECT band{0, 0, client.right, kHeaderBitmapHeight + 2};
    InvalidateRect(window, &band, TRUE);
  }
  void ShowDialog(bool shown) override { ShowWindow(window, shown ? SW_SHOW : SW_HIDE); }
  bool IsDialogVisible() const override { return IsWindowVisible(window) != 0; }
  bool IsDialogMinimized() const override { return IsIconic(window) != 0; }
  void RestoreDialog() override { ShowWindow(window, SW_RESTORE); }
  void DestroyDialog() override { DestroyWindow(window); }

  // --- INoticeHandOver: a sent message, handled on the dialog's thread ---
  int HandOver(const UpdateNotice& notice) override {
    // Read once, so that the check and the send use the same handle even if the window goes in
    // between. SendMessageW returns only when the dialog's thread has handled the notice, so data
    // the notice points to need only live that long. A result of 0 also stands for a window that
    // is gone.
    HWND target = sentTo.load();
    if (!target) return 0;
    return static_cast<int>(SendMessageW(target, kNoticeMessageBase + static_cast<UINT>(notice.code),
                                         static_cast<WPARAM>(notice.firstValue), static_cast<LPARAM>(notice.secondValue)));
  }

  void OnInitDialog() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    icon = LoadIconW(module, MAKEINTRESOURCEW(kIconResource));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    headerBitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(kHeaderBitmap), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    HDC screen = GetDC(window);
    // A negative height asks for the character height without the internal leading: 18 points at
    // 96 dots per inch give -24.
    const int height = -MulDiv(kTitlePoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(window, screen);
    titleFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                            Wide(LoadUpdateString(kStringTitleFont)).c_str());
    // The link takes over its control before the dialog's logic starts, because SetControlText
    // sends the link's text through it.
    link.SubclassDlgItem(kIdLink, reinterpret_cast<std::intptr_t>(window));
    Centre();
    dialog.OnInitDialog();
  }

  void Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // A minimized window shows only its icon, centred in the client area. This path needs its own
    // EndPaint, since it leaves early.
    if (IsIconic(window)) {
      const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
      const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
      DrawIcon(dc, x, y, icon);
      EndPaint(window, &paint);
      return;
    }
    // Header: the bitmap, white beside it, an etched line under it.
    if (headerBitmap) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ previous = SelectObject(memory, headerBitmap);
      BitBlt(dc, 0, 0, kHeaderBitmapWidth, kHeaderBitmapHeight, memory, 0, 0, SRCCOPY);
      // The bitmap must be out of the memory context before that is deleted, so that it can be
      // selected again at the next paint and deleted in the end.
      SelectObject(memory, previous);
      DeleteDC(memory);
    }
    RECT band{kHeaderBitmapWidth, 0, client.right, kHeaderBitmapHeight};
    FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawEtchedLine(dc, 0, kHeaderBitmapHeight, client.right);

    // Without this, each text would paint a box in the background colour, and the gray footer
    // would cover its white copy.
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previousFont = SelectObject(dc, titleFont);
    PaintText(dc, client.right - 110, 8, title, 0x000000);
    // The step uses the dialog's own font; the first font of the context is kept in previousFont
    // and put back before EndPaint.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    PaintText(dc, client.right - 100, 40, step, kGray);

    // Footer: the company name embossed over an etched line.
    const std::string footer = LoadUpdateString(kStringFooter);
    // The white copy lies one pixel to the right and one above, and the gray one is drawn second,
    // on top of it. In the other order the white would cover the gray.
    PaintText(dc, 11, client.bottom - 30, footer, kWhite);
    PaintText(dc, 10, client.bottom - 29, footer, kGray);
    DrawEtchedLine(dc, 10, client.bottom - 43, client.right - 20);
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
  }

  // Next and Cancel keep their bottom edges 10 pixels above the client area's bottom.
  void PlaceButtons(int clientHeight) {
    for (const int id : {kIdNext, kIdCancel}) {
      HWND button = Item(id);
      RECT rect{};
      GetWindowRect(button, &rect);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
      const int height = rect.bottom - rect.top;
      // With a client height of 300 and a button 23 pixels high, the top is set to 267 and the
      // bottom edge lies at 290.
      SetWindowPos(button, nullptr, rect.left, clientHeight - 10 - height, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* impl = reinterpret_cast<Impl*>(lParam);
      // Messages that come before this one find no pointer and are left to the default handling.
      // The window handle and sentTo are set before OnInitDialog because the code it runs already
      // works on the window.
      SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(impl));
      impl->window = window;
      impl->sentTo = window;
      impl->OnInitDialog();
      return TRUE;
    }
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!impl) return FALSE;
    return impl->Handle(message, wParam, lParam);
  }

  // A dialog procedure's return value only says whether the message was handled. The result for
  // the sender, such as a notice's answer in HandOver, has to be stored in DWLP_MSGRESULT.
  INT_PTR Answer(LRESULT result) {
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
  }

  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Maps the message back to the notice code that HandOver added to the base: base + 2 is code
    // 2. The two parameters carry the notice's values unchanged.
    if (message >= kNoticeMessageBase && message <= kNoticeMessageBase + kLastNoticeCode) {
      const UpdateNotice notice{static_cast<std::int32_t>(message - kNoticeMessageBase),
                                static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam)};
      return Answer(dialog.OnNotice(notice));
    }
    switch (message) {
      case kShowDialogMessage:
        return dialog.OnShowRequest(static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam)) ? Answer(0)
                                                                                                             : FALSE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case kIdNext: dialog.OnNext(); return TRUE;
          case kIdCancel: dialog.OnCancel(); return TRUE;
          case kIdLink: dialog.OnLink(); return TRUE;
          default: return TRUE;  // Enter and Escape close nothing: the buttons decide
        }
      case WM_CLOSE:
        dialog.OnClose();
        return TRUE;
      case WM_PAINT:
        Paint();
        return TRUE;
      case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
          dialog.OnMinimized();
        } else {
          // The high word of lParam is the new client height. A minimized window is left out, as
          // its size says nothing about where the buttons belong.
          PlaceButtons(HIWORD(lParam));
        }
        return FALSE;
      case WM_QUERYDRAGICON:
        // This message and WM_CTLCOLORSTATIC are among the few whose result a dialog procedure
        // returns directly, so Answer is not used for them.
        return reinterpret_cast<INT_PTR>(icon);
      case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == Item(kIdLink))
          return static_cast<INT_PTR>(link.OnControlColor(static_cast<std::intptr_t>(wParam)));
        return FALSE;
      case WM_DESTROY:
        // From here on HandOver returns 0 without sending.
        sentTo = nullptr;  // the engine's notices stop here
        // Puts WM_QUIT in the thread's queue, which makes GetMessageW return 0 and ends
        // RunMessageLoop.
        PostQuitMessage(0);
        return FALSE;
      case WM_NCDESTROY:
        // The last message the window gets. Clearing the handle keeps ~CDialogHost from destroying
        // the window twice and makes Notify return null.
        window = nullptr;
        destroyed = true;
        return FALSE;
      default:
        return FALSE;
    }
  }

  CUpdateEngine& engine;
  CUpdateDlg dialog;
  CCoolHyperLink link;
  HWND window = nullptr;
  // The window notices are sent to; cleared on the dialog's thread as the window goes,
  // read by the worker.
  std::atomic<HWND> sentTo{nullptr};
  bool destroyed = false;
  HICON icon = nullptr;
  HBITMAP headerBitmap = nullptr;
  HFONT titleFont = nullptr;
  int barPosition = 0;  // in steps, before the scale
  std::string title;
  std::string step;
};

CDialogHost::CDialogHost(CUpdateEngine& engine) : m_impl(std::make_unique<Impl>(engine)) {
  // The progress bar's window class must be registered before the dialog is made, or creating the
  // dialog from a template that uses it fails.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // WM_INITDIALOG is handled inside this call, so the Impl must be complete by now; its address
  // travels as the last parameter to Procedure. On failure window stays null and destroyed is set,
  // so RunMessageLoop returns at once.
  if (!CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogTemplate), nullptr, &Impl::Procedure,
                          reinterpret_cast<LPARAM>(m_impl.get()))) {
    m_impl->destroyed = true;
  }
}

CDialogHost::~CDialogHost() {
  // DestroyWindow calls Procedure again for WM_DESTROY and WM_NCDESTROY, so this must happen while
  // m_impl still exists.
  if (m_impl->window) DestroyWindow(m_impl->window);
}

IUpdateNotify* CDialogHost::Notify() { return m_impl->window ? &m_impl->dialog : nullptr; }

platform::IMessageBox* CDialogHost::QuestionBox() { return nullptr; }  // the system's boxes

void CDialogHost::RunMessageLoop() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (!m_impl->destroyed && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Handles Tab and the other dialog keys and dispatches the message itself, so a message it
    // took must not be dispatched a second time.
    if (m_impl->window && IsDialogMessageW(m_impl->window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
