// Test-only: a small in-process COM server (library "zentu-test-com-server") that the
// COM tests register, create by ProgID or CLSID, aggregate and unload. One class,
// "Zentu.TestCounter", with one custom interface.
#pragma once

#include "platform/com.h"

namespace testing_support {

// {6F1D43B2-2C8A-4E55-9A07-3C1B0D7E5A11}
inline constexpr CLSID kTestCounterClsid = {0x6F1D43B2, 0x2C8A, 0x4E55, {0x9A, 0x07, 0x3C, 0x1B, 0x0D, 0x7E, 0x5A, 0x11}};
// {6F1D43B3-2C8A-4E55-9A07-3C1B0D7E5A11}
inline constexpr IID kTestCounterIid = {0x6F1D43B3, 0x2C8A, 0x4E55, {0x9A, 0x07, 0x3C, 0x1B, 0x0D, 0x7E, 0x5A, 0x11}};
inline constexpr const char* kTestCounterProgId = "Zentu.TestCounter.1";
inline constexpr const char* kTestCounterIndependentProgId = "Zentu.TestCounter";

struct ITestCounter : IUnknown {
  // Adds one to the object's count and gives the new count.
  virtual HRESULT STDMETHODCALLTYPE Increment(LONG* count) = 0;
};

}  // namespace testing_support
