// CImageUpload, the object behind the class LU: the property bag of form fields,
// IObjectSafety (safe for untrusted callers and data: the client's own pages script
// it), IDispatch over ILU, and the frame of an ImageUp call (its worker thread, the
// wait, and the composition of the result).
//
// Threading model Apartment: one thread calls an object at a time. ImageUp blocks
// its caller until the upload has ended.
#pragma once

#include <string>

#include "lumora/ilu.h"
#include "lumora/multipart.h"
#include "platform/com_server.h"

namespace lumora {

class CImageUpload final : public platform::com::ComObject<ILU, IObjectSafety> {
 public:
  CImageUpload(platform::com::ServerModule& module, IUnknown* outer);

  static HRESULT Create(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object);

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
  // ILU
  HRESULT STDMETHODCALLTYPE SetValue(BSTR strKey, BSTR strValue) override;
  HRESULT STDMETHODCALLTYPE ImageUp(BSTR strServer, BSTR strPort, BSTR strPath, BSTR strImgFileName,
                                    BSTR strImgParaName, BSTR* strRet) override;
  // IObjectSafety
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

 protected:
  void* FindInterface(REFIID iid) override;

 private:
  DWORD m_safetyOptions = 0;
  FieldMap m_fields;  // ANSI key to ANSI value; grows for the object's life
};

// The text handed back for a reply body: the part before its first NUL, cut again
// before the first "<br>".
std::string CutAtBreak(const std::string& reply);

}  // namespace lumora
