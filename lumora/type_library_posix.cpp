// Linux backend of ILU's type information: there are no type libraries, so
// registration has nothing to add and IDispatch answers from a table of the two
// methods, with the rules of the system's dispatcher (names without regard to case,
// arguments last first, BSTR arguments, the [out, retval] text as the result).
#include <cstring>

#include "lumora/type_library.h"
#include "platform/text.h"

namespace lumora {
namespace {

struct Method {
  const char* name;
  DISPID id;
  UINT inputs;  // BSTR arguments; ImageUp also has its result
};
constexpr Method kMethods[] = {{"SetValue", kDispIdSetValue, 2}, {"ImageUp", kDispIdImageUp, 5}};

// A BSTR argument: a BSTR, a reference to one, or empty/null as a null text.
HRESULT ArgumentText(const VARIANT& argument, BSTR* text) {
  switch (argument.vt) {
    case VT_BSTR: *text = argument.bstrVal; return S_OK;
    case VT_BSTR | VT_BYREF: *text = argument.pbstrVal ? *argument.pbstrVal : nullptr; return S_OK;
    case VT_VARIANT | VT_BYREF:
      if (argument.pvarVal) return ArgumentText(*argument.pvarVal, text);
      return DISP_E_TYPEMISMATCH;
    case VT_EMPTY:
    case VT_NULL: *text = nullptr; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::string&) { return S_OK; }
HRESULT UnregisterTypeLibrary() { return S_OK; }

HRESULT DispatchTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;  // no type information to hand out here
  return S_OK;
}

HRESULT DispatchTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT DispatchIdsOfNames(LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT result = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const std::string name = platform::text::Utf16ToUtf8(names[0] ? std::u16string_view(names[0]) : std::u16string_view());
  for (const Method& method : kMethods)
    if (platform::text::EqualsIgnoreCase(name, method.name)) ids[0] = method.id;
  if (ids[0] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
  // Parameter names are not looked up.
  if (count > 1) result = DISP_E_UNKNOWNNAME;
  return result;
}

HRESULT DispatchInvoke(ILU* object, DISPID member, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO*, UINT* argumentError) {
  const Method* method = nullptr;
  for (const Method& candidate : kMethods)
    if (candidate.id == member) method = &candidate;
  if (!method || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != method->inputs) return DISP_E_BADPARAMCOUNT;
  BSTR texts[5] = {};
  for (UINT i = 0; i < method->inputs; ++i) {
    // rgvarg holds the last argument first.
    const HRESULT converted = ArgumentText(params->rgvarg[method->inputs - 1 - i], &texts[i]);
    if (FAILED(converted)) {
      if (argumentError) *argumentError = method->inputs - 1 - i;
      return converted;
    }
  }
  if (result) VariantInit(result);
  if (method->id == kDispIdSetValue) return object->SetValue(texts[0], texts[1]);
  BSTR reply = nullptr;
  const HRESULT called = object->ImageUp(texts[0], texts[1], texts[2], texts[3], texts[4], &reply);
  if (result && SUCCEEDED(called)) {
    result->vt = VT_BSTR;
    result->bstrVal = reply;
  } else {
    SysFreeString(reply);
  }
  return called;
}

}  // namespace lumora
