// The component's COM surface: the dual interface ILU, its class LU and type library,
// with their identifiers and names. The same declaration on both targets; on Windows
// the type library compiled from lumora.idl describes the same interface.
#pragma once

#include "platform/com.h"

namespace lumora {

// {D79621EC-318D-443F-8660-ECF1187231A9}, version 1.0
inline constexpr GUID kLibId = {0xD79621EC, 0x318D, 0x443F, {0x86, 0x60, 0xEC, 0xF1, 0x18, 0x72, 0x31, 0xA9}};
// {584EF800-1486-453F-88E7-906ED8220262}
inline constexpr IID kIidILU = {0x584EF800, 0x1486, 0x453F, {0x88, 0xE7, 0x90, 0x6E, 0xD8, 0x22, 0x02, 0x62}};
// {0545143D-6947-459C-9711-75935014EA8F}
inline constexpr CLSID kClsidLU = {0x0545143D, 0x6947, 0x459C, {0x97, 0x11, 0x75, 0x93, 0x50, 0x14, 0xEA, 0x8F}};

inline constexpr const char* kProgId = "Lumora.LU.1";
inline constexpr const char* kVersionIndependentProgId = "Lumora.LU";
inline constexpr const char* kClassDescription = "LU Class";

inline constexpr DISPID kDispIdSetValue = 1;
inline constexpr DISPID kDispIdImageUp = 2;

}  // namespace lumora

// Slots 7 and 8 after IDispatch's seven.
struct ILU : public IDispatch {
  // Adds the form field, or gives an existing key (exact comparison) the new value.
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR strKey, BSTR strValue) = 0;
  // Prepares the picture and posts it with every form field; strRet receives the reply
  // body (cut at "<br>") or the result code as decimal text. Returns S_OK always.
  virtual HRESULT STDMETHODCALLTYPE ImageUp(BSTR strServer, BSTR strPort, BSTR strPath, BSTR strImgFileName,
                                            BSTR strImgParaName, BSTR* strRet) = 0;
};
