// COM helpers that read the same on both targets: an owner for BSTRs, conversions
// between BSTRs and the system's text (UTF-8 inside, the ANSI code page at the edges),
// GUIDs as registry text, and a reference-holding interface pointer.
//
// Every function is safe to call from any thread; a Bstr or ComPtr belongs to one
// thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com.h"

namespace platform::com {

// Owns one BSTR and frees it with SysFreeString.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR owned) : m_text(owned) {}
  ~Bstr() { SysFreeString(m_text); }
  Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(m_text);
      m_text = std::exchange(other.m_text, nullptr);
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return m_text; }
  // For an out-parameter: frees what is held and hands out the slot.
  BSTR* Receive() {
    SysFreeString(m_text);
    m_text = nullptr;
    return &m_text;
  }
  BSTR Release() { return std::exchange(m_text, nullptr); }

 private:
  BSTR m_text = nullptr;
};

// A new BSTR of UTF-8 text (null when memory is short).
BSTR AllocBstr(std::string_view utf8);
// The text of a BSTR as UTF-8; a null BSTR is empty. Stops at no embedded U+0000: the
// BSTR's own length counts.
std::string BstrToUtf8(BSTR text);
// The text of a BSTR in the ANSI code page; nullopt for a null BSTR. Characters the code
// page lacks become '?', as the OS converter does.
std::optional<std::string> BstrToAnsi(BSTR text);
// A new BSTR of text in the ANSI code page (invalid bytes become U+FFFD).
BSTR AnsiToBstr(std::string_view ansi);

// "{0545143D-6947-459C-9711-75935014EA8F}": upper case, braces, as the registry keeps CLSIDs.
std::string GuidToString(const GUID& guid);
// The same form, braces required, either case; nullopt when malformed.
std::optional<GUID> ParseGuid(std::string_view text);

// Holds one reference to an interface.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : m_pointer(other.m_pointer) {
    if (m_pointer) m_pointer->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }

  Interface* get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }
  void Reset() {
    if (m_pointer) std::exchange(m_pointer, nullptr)->Release();
  }
  // For an out-parameter that receives a reference (as void** or Interface**).
  void** ReceiveVoid() {
    Reset();
    return reinterpret_cast<void**>(&m_pointer);
  }
  Interface** Receive() {
    Reset();
    return &m_pointer;
  }

 private:
  Interface* m_pointer = nullptr;
};

}  // namespace platform::com
