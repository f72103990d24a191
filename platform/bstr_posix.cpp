// Linux backend of BSTR, VARIANT and COM task memory: the layouts of OLE Automation.
// A BSTR is one allocation: a 32-bit byte count, the UTF-16 text, and two zero bytes;
// the pointer handed out points at the text.
#include <cstdlib>
#include <cstring>

#include "platform/com.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr UINT kMaxBytes = 0x7FFFFFF0u;  // room for the prefix and terminator in 32 bits

BSTR AllocateBytes(const void* source, UINT byteLength) {
  if (byteLength > kMaxBytes) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const std::uint32_t length = byteLength;
  std::memcpy(block, &length, kPrefix);
  if (source)
    std::memcpy(block + kPrefix, source, byteLength);
  else
    std::memset(block + kPrefix, 0, byteLength);
  // Two zero bytes after the text; an odd byte length leaves one more for the last unit.
  block[kPrefix + byteLength] = 0;
  block[kPrefix + byteLength + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocateBytes(bytes, length); }

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<std::uint8_t*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<std::uint8_t*>(text) - kPrefix, kPrefix);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / static_cast<UINT>(sizeof(OLECHAR)); }

void VariantInit(VARIANTARG* variant) {
  std::memset(variant, 0, sizeof *variant);
  variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant) {
  if (!variant) return E_INVALIDARG;
  switch (variant->vt) {
    case VT_BSTR: SysFreeString(variant->bstrVal); break;
    case VT_UNKNOWN:
      if (variant->punkVal) variant->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (variant->pdispVal) variant->pdispVal->Release();
      break;
    default: break;
  }
  VariantInit(variant);
  return S_OK;
}

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size); }
void CoTaskMemFree(void* memory) { std::free(memory); }
