// CCoolHyperLink: a static text control of a dialog turned into a link: coloured and
// underlined text, a hand cursor, hover and focus feedback, activation by the mouse or
// the space bar, and sizing to its text. Activated, it calls its activation callback
// with the URL, or else sends its parent a command with the control's number.
// Windows only (it subclasses a real window); the dialog's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CCoolHyperLink {
 public:
  using Color = std::uint32_t;  // 0x00BBGGRR, as COLORREF
  static constexpr Color kSystemHighlight = 0xFFFFFFFF;  // -1: the system's highlight colour

  // Style bits.
  static constexpr std::uint32_t kUnderline = 0x01;
  static constexpr std::uint32_t kUseHover = 0x02;
  static constexpr std::uint32_t kAutoSize = 0x04;
  static constexpr std::uint32_t kActivateOnDown = 0x08;
  static constexpr std::uint32_t kFocusOnClick = 0x10;
  static constexpr std::uint32_t kNoHandCursor = 0x20;
  static constexpr std::uint32_t kNoActiveColor = 0x40;
  static constexpr std::uint32_t kDefaultStyle = 0x57;

  CCoolHyperLink();
  ~CCoolHyperLink();
  CCoolHyperLink(const CCoolHyperLink&) = delete;
  CCoolHyperLink& operator=(const CCoolHyperLink&) = delete;

  // Takes over the dialog's static control (windows as numbers). False when there is
  // no such control.
  bool SubclassDlgItem(int id, std::intptr_t dialog);

  void SetColors(Color link, Color active, Color visited, Color hover);
  void SetLinkColor(Color color);
  void SetActiveColor(Color color);
  void SetVisitedColor(Color color);
  void SetHoverColor(Color color);  // kSystemHighlight: the system's highlight colour
  Color GetLinkColor() const;
  Color GetActiveColor() const;
  Color GetVisitedColor() const;
  Color GetHoverColor() const;

  void SetURL(const std::string& url);  // re-sizes a visible control
  std::string GetURL() const;
  void SetLinkText(const std::string& text);  // the window text: hidden while it changes, then re-sized
  void SetFont(std::intptr_t font);             // a copy of the font, then re-sized
  // False, changing nothing, when the two sets overlap.
  bool ModifyLinkStyle(std::uint32_t remove, std::uint32_t add, bool redraw = true);
  std::uint32_t GetLinkStyle() const;
  // Replaces the process-wide link cursor (the previous one is destroyed).
  static void SetLinkCursor(std::intptr_t cursor);
  void SetVisited(bool visited = true);
  bool GetVisited() const;
  void SetNotifyParent(bool notify);
  void SetActivationCallback(std::function<void(const std::string&)> callback);

  // The answer to the parent's colour request for this control: the text colour is
  // set on the device context (a number), the background made transparent; the result
  // is the hollow brush.
  std::intptr_t OnControlColor(std::intptr_t deviceContext);
  // The text colour by the current state.
  Color CurrentTextColor() const;
  bool IsHovering() const;
  bool IsPressed() const;
  std::intptr_t Window() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
