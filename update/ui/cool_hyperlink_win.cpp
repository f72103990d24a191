// The link control over a real static control: subclassed with the common controls'
// window subclassing, painted by the parent's colour answer.
#include <windows.h>
#include <commctrl.h>

#include "platform/text.h"
#include "update/ui/cool_hyperlink.h"

namespace {

// wchar_t holds one UTF-16 unit on Windows, so the units are copied one for one and surrogate
// pairs stay intact.
std::wstring Wide(const std::string& utf8) {
  const std::u16string units = platform::text::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& wide) {
  return platform::text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring WindowText(HWND window) {
  // The reported length leaves out the terminator, hence the extra unit; the resize below then
  // cuts the string to what was really copied. An empty window text gives size 1, then 0.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The process-wide link cursor; the dialog's thread alone uses it.
HCURSOR g_linkCursor = nullptr;

// Together with the procedure's address this number identifies the subclass, so installing and
// removing must use the same one.
constexpr UINT_PTR kSubclassId = 1;

}  // namespace

// State and message handling of one link. Its address is handed to the window as reference data,
// so it must not move while subclassed; the owner keeps it on the heap and cannot be copied.
// Painting stays with the static control: the code here changes state, asks for a repaint, and
// gives the colour when the parent calls OnControlColor.
struct CCoolHyperLink::Impl {
  HWND window = nullptr;
  // The byte order is blue, green, red, so 0xFF0000 is pure blue and 0x0000FF below is pure red.
  Color linkColor = 0xFF0000;
  Color activeColor = 0x808000;
  Color visitedColor = 0x800080;
  Color hoverColor = 0x0000FF;
  bool pressed = false;
  bool hovering = false;
  bool visited = false;
  std::uint32_t style = kDefaultStyle;
  // Separate from the window text: SetLinkText changes what is shown but not the URL given to the
  // callback.
  std::wstring url;
  // Owned here: created by MakeFont, deleted when replaced or in the destructor. Null until
  // MakeFont has succeeded once.
  HFONT font = nullptr;
  bool notifyParent = false;
  std::function<void(const std::string&)> activation;

  // The subclass goes first, as its procedure would otherwise run on a destroyed object.
  ~Impl() {
    if (window) RemoveWindowSubclass(window, &Impl::Procedure, kSubclassId);
    if (font) DeleteObject(font);
  }

  Color HoverColor() const { return hoverColor == kSystemHighlight ? GetSysColor(COLOR_HIGHLIGHT) : hoverColor; }

  // Hover wins over everything else, then the active colour, then visited or plain. kDefaultStyle
  // contains kNoActiveColor (0x57 includes 0x40), so a pressed link keeps its visited or plain
  // colour until that bit is removed.
  Color TextColor() const {
    if (hovering && (style & kUseHover)) return HoverColor();
    if ((style & kNoActiveColor) || !pressed) return visited ? visitedColor : linkColor;
    return activeColor;
  }

  void Repaint() const {
    // Erasing is requested because the text is drawn with a transparent background; without it the
    // old pixels would stay underneath.
    if (window) InvalidateRect(window, nullptr, TRUE);
  }

  // A font like the given one, underlined by the style.
  void MakeFont(HFONT from) {
    LOGFONTW description{};
    // On any failure the method returns early and the control keeps the font it had.
    if (!from || !GetObjectW(from, sizeof description, &description)) return;
    description.lfUnderline = (style & kUnderline) ? TRUE : FALSE;
    HFONT made = CreateFontIndirectW(&description);
    if (!made) return;
    // The window gets the new font before the old one is deleted, so it does not hold a dead
    // handle. This order also allows from to be the current font, as ModifyLinkStyle passes it.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(made), FALSE);
    if (font) DeleteObject(font);
    font = made;
  }

  // Measures the text in the link's own font and shrinks or grows the window to it, keeping the
  // side or centre that the static style aligns to.
  void SizeToText() const {
    if (!window || !(style & kAutoSize) || !font) return;
    const std::wstring text = WindowText(window);
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // The font must be out of the device context before the context is released, since it may be
    // deleted later.
    SelectObject(dc, previous);
    ReleaseDC(window, dc);

    RECT windowRect{}, clientRect{};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    HWND parent = GetParent(window);
    // MoveWindow wants a child's position in the parent's client coordinates, while GetWindowRect
    // gives screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&windowRect), 2);
    // What the borders take, kept as it is.
    const int extraWidth = (windowRect.right - windowRect.left) - clientRect.right;
    const int extraHeight = (windowRect.bottom - windowRect.top) - clientRect.bottom;
    const LONG staticStyle = GetWindowLongW(window, GWL_STYLE);
    RECT target = clientRect;
    OffsetRect(&target, windowRect.left, windowRect.top);
    if (staticStyle & SS_CENTERIMAGE) {
      // Keeps the text vertically centred: a client height of 20 and a text height of 12 move the
      // top down by 4.
      const int shrink = (clientRect.bottom - extent.cy) / 2;
      target.top += shrink;
      target.bottom = target.top + extent.cy;
    } else {
      target.bottom = target.top + extent.cy;
    }
    const LONG alignment = staticStyle & SS_TYPEMASK;
    if (alignment == SS_CENTER) {
      const int shrink = (clientRect.right - extent.cx) / 2;
      target.left += shrink;
      target.right = target.left + extent.cx;
    } else if (alignment == SS_RIGHT) {
      // Right-aligned text keeps its right edge, so the left edge moves. The border width taken
      // off here comes back in the MoveWindow call.
      target.right = windowRect.right - extraWidth;
      target.left = target.right - extent.cx;
    } else {
      target.right = target.left + extent.cx;
    }
    MoveWindow(window, target.left, target.top, target.right - target.left + extraWidth,
               target.bottom - target.top + extraHeight, TRUE);
  }

  // The callback replaces the command, so the parent gets one or nothing. The command carries the
  // control number in the low word and 0 as notification code.
  void Activate() {
    if (activation) {
      activation(Narrow(url));
      return;
    }
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0), 0);
  }

  // Returning from a case ends the message here; breaking passes it on to the static control's own
  // handling.
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_NCHITTEST:
        return HTCLIENT;  // the whole control, though a static control, gets the mouse
      case WM_MOUSEMOVE: {
        // The first move only starts the hover. Capturing the mouse makes later moves outside the
        // control arrive here as well, which is how leaving is noticed.
        if (!hovering) {
          hovering = true;
          Repaint();
          SetCapture(window);
          return 0;
        }
        RECT client{};
        GetClientRect(window, &client);
        // With the mouse captured, coordinates left of or above the control are negative. The
        // casts keep the sign: -5 arrives as 0xFFFB and would read as 65531 without them.
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!PtInRect(&client, point)) {
          hovering = false;
          if (notifyParent) SendMessageW(GetParent(window), WM_MOUSELEAVE, 1, 0);
          ReleaseCapture();
          Repaint();
        }
        return 0;
      }
      case WM_SETCURSOR:
        // Without a link cursor the default handling picks the pointer.
        if (!g_linkCursor) break;
        SetCursor(g_linkCursor);
        if (notifyParent) SendMessageW(GetParent(window), WM_SETCURSOR, 0, 0);
        return TRUE;
      case WM_LBUTTONDOWN:
        // SetFocus delivers WM_SETFOCUS before it returns, so the focus case below has already run
        // when the next line is reached.
        if (style & kFocusOnClick) SetFocus(window);
        if (style & kActivateOnDown) Activate();
        pressed = true;
        return 0;
      case WM_LBUTTONUP:
        // A link that activates on button-down has done so already; the style test keeps one click
        // to one activation.
        if (pressed && !(style & kActivateOnDown)) Activate();
        return 0;
      case WM_GETDLGCODE: {
        // The dialog manager hands the space bar over; the rest stays its own.
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE) return DLGC_WANTMESSAGE;
        break;
      }
      case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
          Activate();
          return 0;
        }
        break;
      case WM_SETFOCUS:
        pressed = true;
        Repaint();
        break;
      case WM_KILLFOCUS:
        pressed = false;
        hovering = false;
        Repaint();
        break;
      default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK Procedure(HWND, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR data) {
    // The reference data is the Impl pointer given to SetWindowSubclass, which leads from the
    // plain callback back to the object.
    return reinterpret_cast<Impl*>(data)->Handle(message, wParam, lParam);
  }
};

CCoolHyperLink::CCoolHyperLink() : m_impl(std::make_unique<Impl>()) {}
CCoolHyperLink::~CCoolHyperLink() = default;

bool CCoolHyperLink::SubclassDlgItem(int id, std::intptr_t dialog) {
  Impl& impl = *m_impl;
  HWND window = GetDlgItem(reinterpret_cast<HWND>(dialog), id);
  if (!window || !SetWindowSubclass(window, &Impl::Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(&impl)))
    return false;
  impl.window = window;
  // A URL set before subclassing is kept; otherwise the control's text becomes the URL. The next
  // line works the other way and shows the URL in a control without text.
  if (impl.url.empty()) impl.url = WindowText(window);
  if (WindowText(window).empty()) ::SetWindowTextW(window, impl.url.c_str());
  HFONT current = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  // Without a font there is nothing to copy or measure with, so automatic sizing is switched off
  // for this link.
  if (!current) {
    impl.style &= ~kAutoSize;
  } else {
    impl.MakeFont(current);
    impl.SizeToText();
  }
  // Loaded once and shared by later links; a cursor set earlier through SetLinkCursor is kept.
  if (!(impl.style & kNoHandCursor) && !g_linkCursor) g_linkCursor = LoadCursorW(nullptr, IDC_HAND);
  return true;
}

void CCoolHyperLink::SetColors(Color link, Color active, Color visited, Color hover) {
  m_impl->linkColor = link;
  m_impl->activeColor = active;
  m_impl->visitedColor = visited;
  m_impl->hoverColor = hover;
  m_impl->Repaint();
}
// Each single setter passes the stored hover colour, not GetHoverColor, which would turn
// kSystemHighlight into today's fixed colour and stop it following the system.
void CCoolHyperLink::SetLinkColor(Color color) { SetColors(color, GetActiveColor(), GetVisitedColor(), m_impl->hoverColor); }
void CCoolHyperLink::SetActiveColor(Color color) { SetColors(GetLinkColor(), color, GetVisitedColor(), m_impl->hoverColor); }
void CCoolHyperLink::SetVisitedColor(Color color) { SetColors(GetLinkColor(), GetActiveColor(), color, m_impl->hoverColor); }
void CCoolHyperLink::SetHoverColor(Color color) { SetColors(GetLinkColor(), GetActiveColor(), GetVisitedColor(), color); }
CCoolHyperLink::Color CCoolHyperLink::GetLinkColor() const { return m_impl->linkColor; }
CCoolHyperLink::Color CCoolHyperLink::GetActiveColor() const { return m_impl->activeColor; }
CCoolHyperLink::Color CCoolHyperLink::GetVisitedColor() const { return m_impl->visitedColor; }
CCoolHyperLink::Color CCoolHyperLink::GetHoverColor() const { return m_impl->HoverColor(); }

void CCoolHyperLink::SetURL(const std::string& url) {
  m_impl->url = Wide(url);
  // The window text is untouched here; a hidden control is not re-sized.
  if (m_impl->window && IsWindowVisible(m_impl->window)) m_impl->SizeToText();
}

std::string CCoolHyperLink::GetURL() const { return Narrow(m_impl->url); }

void CCoolHyperLink::SetLinkText(const std::string& text) {
  HWND window = m_impl->window;
  if (!window) return;
  // A control that was hidden before the call stays hidden after it.
  const bool visible = IsWindowVisible(window) != 0;
  if (visible) ShowWindow(window, SW_HIDE);
  ::SetWindowTextW(window, Wide(text).c_str());
  m_impl->SizeToText();
  if (visible) ShowWindow(window, SW_SHOW);
}

void CCoolHyperLink::SetFont(std::intptr_t font) {
  if (!m_impl->window) return;
  m_impl->MakeFont(reinterpret_cast<HFONT>(font));
  m_impl->SizeToText();
}

bool CCoolHyperLink::ModifyLinkStyle(std::uint32_t remove, std::uint32_t add, bool redraw) {
  if (remove & add) return false;
  Impl& impl = *m_impl;
  const std::uint32_t before = impl.style;
  // Example: 0x57 with 0x40 removed and 0x08 added gives 0x17, then 0x1F.
  impl.style = (impl.style & ~remove) | add;
  if (redraw && impl.window) {
    // The exclusive or is nonzero only if the underline bit really changed. The underline is part
    // of the font, so a new font is made from the current one and the text measured again.
    if ((before ^ impl.style) & kUnderline) {
      impl.MakeFont(impl.font);
      impl.SizeToText();
    }
    if ((add & kAutoSize) && !(before & kAutoSize)) impl.SizeToText();
    if ((remove & kUseHover) && (before & kUseHover)) impl.Repaint();
  }
  return true;
}

std::uint32_t CCoolHyperLink::GetLinkStyle() const { return m_impl->style; }

void CCoolHyperLink::SetLinkCursor(std::intptr_t cursor) {
  if (g_linkCursor) DestroyCursor(g_linkCursor);
  g_linkCursor = reinterpret_cast<HCURSOR>(cursor);
}

void CCoolHyperLink::SetVisited(bool visited) {
  m_impl->visited = visited;
  m_impl->Repaint();
}
bool CCoolHyperLink::GetVisited() const { return m_impl->visited; }
void CCoolHyperLink::SetNotifyParent(bool notify) { m_impl->notifyParent = notify; }
void CCoolHyperLink::SetActivationCallback(std::function<void(const std::string&)> callback) {
  m_impl->activation = std::move(callback);
}

// For the parent's WM_CTLCOLORSTATIC handling, which must return this value for the colours to
// take effect. The brush is a stock object, so the caller need not delete it.
std::intptr_t CCoolHyperLink::OnControlColor(std::intptr_t deviceContext) {
  HDC dc = reinterpret_cast<HDC>(deviceContext);
  SetTextColor(dc, m_impl->TextColor());
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<std::intptr_t>(GetStockObject(HOLLOW_BRUSH));
}

CCoolHyperLink::Color CCoolHyperLink::CurrentTextColor() const { return m_impl->TextColor(); }
bool CCoolHyperLink::IsHovering() const { return m_impl->hovering; }
bool CCoolHyperLink::IsPressed() const { return m_impl->pressed; }
std::intptr_t CCoolHyperLink::Window() const { return reinterpret_cast<std::intptr_t>(m_impl->window); }
