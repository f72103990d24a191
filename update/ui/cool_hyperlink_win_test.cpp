// The link control on a real static control: control 1013 of the wizard's dialog
// template, in a dialog of this test.
#include <windows.h>

#include <gtest/gtest.h>

#include "update/ui/cool_hyperlink.h"
#include "update/ui/dialog_view.h"

namespace {

// Same byte order as COLORREF; the values repeat the control's default colours.
constexpr CCoolHyperLink::Color kBlue = 0xFF0000, kRed = 0x0000FF, kActive = 0x808000, kPurple = 0x800080;

// Creates the dialog, subclasses its link control and records the commands the dialog receives.
// Tests drive the control with SendMessageW, which returns after the message is handled, so state
// can be checked at once without a message loop.
class CoolHyperLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102), nullptr, &Procedure,
                                  reinterpret_cast<LPARAM>(this));
    ASSERT_NE(m_dialog, nullptr);
    // Taken before subclassing, because SubclassDlgItem already re-sizes the control.
    m_template = Rect(GetDlgItem(m_dialog, kIdLink));
    ASSERT_TRUE(m_link.SubclassDlgItem(kIdLink, reinterpret_cast<std::intptr_t>(m_dialog)));
    m_window = reinterpret_cast<HWND>(m_link.Window());
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the window is gone by the time m_link
    // is.
    if (m_dialog) DestroyWindow(m_dialog);
  }

  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      // Stores the fixture pointer passed at creation, since the procedure is static.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return TRUE;
    }
    // Null for messages that arrive before WM_INITDIALOG, hence the check below.
    auto* self = reinterpret_cast<CoolHyperLinkTest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Packs the control number and the notification code into one value. With code 0 the entry
    // equals the control number, so comparing with kIdLink checks both.
    if (self && message == WM_COMMAND) self->m_commands.push_back(LOWORD(wParam) | (HIWORD(wParam) << 16));
    return FALSE;
  }

  static RECT Rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }
  void Move(int x, int y) { SendMessageW(m_window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

  HWND m_dialog = nullptr;
  HWND m_window = nullptr;
  RECT m_template{};
  CCoolHyperLink m_link;
  std::vector<unsigned> m_commands;
};

TEST_F(CoolHyperLinkTest, TakesItsUrlFromTheTextAndSizesItselfToTheText) {
  EXPECT_EQ(m_link.GetURL(), "update.zentu.com");
  EXPECT_EQ(m_link.GetLinkStyle(), CCoolHyperLink::kDefaultStyle);
  // Left edge and top kept; as wide and high as the underlined text.
  const RECT sized = Rect(m_window);
  EXPECT_EQ(sized.left, m_template.left);
  EXPECT_EQ(sized.top, m_template.top);
  HDC dc = GetDC(m_window);
  // Measures in the font the control now uses, so the expected size comes from the same underlined
  // copy.
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_window, WM_GETFONT, 0, 0)));
  SIZE text{};
  GetTextExtentPoint32W(dc, L"update.zentu.com", 16, &text);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_window, WM_GETFONT, 0, 0)), sizeof font, &font);
  ReleaseDC(m_window, dc);
  // Equality also means no border is involved, as SizeToText would add its width to the text's.
  EXPECT_EQ(sized.right - sized.left, text.cx);
  EXPECT_EQ(sized.bottom - sized.top, text.cy);
  EXPECT_TRUE(font.lfUnderline);
  // A longer text grows it again.
  m_link.SetLinkText("http://update.zentu.com/welcome.html");
  // The window text alone changes here, and SetLinkText must measure again by itself.
  EXPECT_GT(Rect(m_window).right - Rect(m_window).left, text.cx);
}

TEST_F(CoolHyperLinkTest, ColoursFollowHoverFocusAndVisits) {
  HDC dc = GetDC(m_window);
  // Called directly, in place of the parent's colour message, so the effect on the device context
  // can be read back.
  EXPECT_EQ(m_link.OnControlColor(reinterpret_cast<std::intptr_t>(dc)),
            reinterpret_cast<std::intptr_t>(GetStockObject(HOLLOW_BRUSH)));
  EXPECT_EQ(GetTextColor(dc), kBlue);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  ReleaseDC(m_window, dc);

  // One move inside is enough to start the hover and take the mouse capture.
  Move(2, 2);  // onto the link
  EXPECT_TRUE(m_link.IsHovering());
  EXPECT_EQ(GetCapture(), m_window);
  EXPECT_EQ(m_link.CurrentTextColor(), kRed);
  // Negative coordinates check that the position is read as signed; read as unsigned they would
  // still be outside, but on the wrong side.
  Move(-5, -5);  // off it
  EXPECT_FALSE(m_link.IsHovering());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(m_link.CurrentTextColor(), kBlue);

  // Focus presses it; the default style never uses the active colour.
  SendMessageW(m_window, WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(m_link.IsPressed());
  EXPECT_EQ(m_link.CurrentTextColor(), kBlue);
  // With this bit gone, the pressed state still held from the focus message shows in the colour.
  ASSERT_TRUE(m_link.ModifyLinkStyle(CCoolHyperLink::kNoActiveColor, 0));
  EXPECT_EQ(m_link.CurrentTextColor(), kActive);
  SendMessageW(m_window, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(m_link.IsPressed());
  m_link.SetVisited();
  // Purple appears only because focus was lost first: a pressed link would now show the active
  // colour.
  EXPECT_EQ(m_link.CurrentTextColor(), kPurple);
  m_link.SetHoverColor(CCoolHyperLink::kSystemHighlight);
  // The getter gives the resolved system colour, not the marker value that was set.
  EXPECT_EQ(m_link.GetHoverColor(), GetSysColor(COLOR_HIGHLIGHT));
  // The same bit in both sets is refused.
  EXPECT_FALSE(m_link.ModifyLinkStyle(CCoolHyperLink::kUseHover, CCoolHyperLink::kUseHover));
}

TEST_F(CoolHyperLinkTest, ClickAndSpaceBarActivateOnceAndTheCursorIsTheHand) {
  SendMessageW(m_window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  EXPECT_EQ(GetFocus(), m_window);  // style 0x10
  EXPECT_TRUE(m_commands.empty());  // activated on release, not on press
  SendMessageW(m_window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  // A single entry shows that button-down and release together make one activation.
  EXPECT_EQ(m_commands, std::vector<unsigned>{kIdLink});
  SendMessageW(m_window, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(m_commands, (std::vector<unsigned>{kIdLink, kIdLink}));
  // Keys other than the space bar go to the default handling and activate nothing.
  SendMessageW(m_window, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(m_commands.size(), 2u);
  // The dialog manager passes the pending message through lParam, and the control claims it only
  // if it is a space key press.
  MSG space{m_window, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
  EXPECT_EQ(SendMessageW(m_window, WM_GETDLGCODE, VK_SPACE, reinterpret_cast<LPARAM>(&space)), DLGC_WANTMESSAGE);
  EXPECT_EQ(SendMessageW(m_window, WM_NCHITTEST, 0, 0), HTCLIENT);

  // A true result tells Windows the cursor is settled; the hand was loaded when the control was
  // subclassed.
  EXPECT_TRUE(SendMessageW(m_window, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  // With a callback the parent hears nothing; activation on button-down by style.
  std::vector<std::string> urls;
  m_link.SetActivationCallback([&urls](const std::string& url) { urls.push_back(url); });
  // The default style lacks this bit, so the clicks above were activated on release.
  ASSERT_TRUE(m_link.ModifyLinkStyle(0, CCoolHyperLink::kActivateOnDown));
  SendMessageW(m_window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(m_window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  // One URL for the whole click: the press activates and the release adds nothing.
  EXPECT_EQ(urls, std::vector<std::string>{"update.zentu.com"});
  // Still the two commands from the earlier click and space bar.
  EXPECT_EQ(m_commands.size(), 2u);
}

}  // namespace
